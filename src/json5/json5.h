// The reader for the JSON5 files users edit by hand (settings, key bindings). It never fails as a
// whole: every problem becomes a diagnostic, reading resynchronises after it, and every value and
// key keeps its byte span so callers can point at it or replace exactly its bytes.
#pragma once
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string_view>
#include <vector>

#include "base/arena.h"
#include "json5/diagnostic.h"

namespace json5 {

enum class Json5_Kind : uint8_t { Invalid = 0, Null = 1, Bool = 2, Number = 3, String = 4, Array = 5, Object = 6 };

struct Json5_Member;

// One value of the tree. The payload is shared between the kinds to keep a large document small;
// the accessors answer zero or empty for a field that does not belong to the value's kind.
struct Json5_Value {
  Json5_Kind kind = Json5_Kind::Invalid;
  int64_t start = 0;  // first byte of the value, a leading sign included
  int64_t end = 0;    // just past the last byte (past the closing quote or bracket)

  bool boolean() const { return kind == Json5_Kind::Bool && payload.boolean; }
  double number() const { return kind == Json5_Kind::Number ? payload.number : 0.0; }
  std::string_view string() const {  // unescaped text
    return kind == Json5_Kind::String ? std::string_view(payload.text.data, size_t(payload.text.size))
                                      : std::string_view();
  }
  base::List<Json5_Value> elements() const {
    return kind == Json5_Kind::Array ? payload.elements : base::List<Json5_Value>{};
  }
  base::List<Json5_Member> members() const {
    return kind == Json5_Kind::Object ? payload.members : base::List<Json5_Member>{};
  }

  static Json5_Value invalid(int64_t start, int64_t end) { return make(Json5_Kind::Invalid, start, end); }
  static Json5_Value null(int64_t start, int64_t end) { return make(Json5_Kind::Null, start, end); }
  static Json5_Value of_bool(int64_t start, int64_t end, bool b) {
    Json5_Value v = make(Json5_Kind::Bool, start, end);
    v.payload.boolean = b;
    return v;
  }
  static Json5_Value of_number(int64_t start, int64_t end, double d) {
    Json5_Value v = make(Json5_Kind::Number, start, end);
    v.payload.number = d;
    return v;
  }
  static Json5_Value of_string(int64_t start, int64_t end, std::string_view s) {
    Json5_Value v = make(Json5_Kind::String, start, end);
    v.payload.text = {s.data(), int64_t(s.size())};
    return v;
  }
  static Json5_Value of_array(int64_t start, int64_t end, base::List<Json5_Value> elements) {
    Json5_Value v = make(Json5_Kind::Array, start, end);
    v.payload.elements = elements;
    return v;
  }
  static Json5_Value of_object(int64_t start, int64_t end, base::List<Json5_Member> members) {
    Json5_Value v = make(Json5_Kind::Object, start, end);
    v.payload.members = members;
    return v;
  }

 private:
  struct Text {
    const char *data;
    int64_t size;
  };
  union Payload {
    bool boolean;
    double number;
    Text text;
    base::List<Json5_Value> elements;
    base::List<Json5_Member> members;
  } payload{.text = {nullptr, 0}};

  static Json5_Value make(Json5_Kind kind, int64_t start, int64_t end) {
    Json5_Value v;
    v.kind = kind;
    v.start = start;
    v.end = end;
    return v;
  }
};

struct Json5_Member {
  std::string_view key;   // unescaped
  int64_t key_start = 0;  // span of the key token, quotes included
  int64_t key_end = 0;
  Json5_Value value;
};

// One parse: the root value and the diagnostics in the order found. The arena owns every value,
// string, list and message; destroying the document releases it in one step.
struct Json5_Document {
  std::unique_ptr<base::Arena> arena;
  Json5_Value root;
  std::vector<Config_Diagnostic> diagnostics;

  bool has_errors() const;
};

// Reads one JSON5 value from the whole text. The text may hold any bytes and is not kept.
Json5_Document parse(std::string_view text);

// The String elements of the root array of `text`, in order, copied into `mem`; anything that is
// not an array gives an empty list. List-valued settings are held as JSON5 text and read back here.
std::pmr::vector<std::string_view> string_list(std::string_view text, std::pmr::memory_resource &mem);

// The member of an object with the given key (byte for byte), or null.
const Json5_Member *find_member(const Json5_Value &object, std::string_view key);

}
