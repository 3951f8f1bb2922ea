// Protocol JSON: reading parsed values and writing compact text. Incoming messages are parsed by
// RapidJSON; the procedures here see its values as eight kinds (a missing member is `Absent`, a
// number that does not fit a signed 64-bit integer is a `Float`). Outgoing JSON is never built as
// a value tree: it is appended as text without blanks to a growable byte buffer, strings escaped
// only for control bytes, the double quote and the backslash, byte by byte, so that a text may be
// escaped in arbitrary chunks with the same result as in one piece.
#pragma once
#include "lsp/edits.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lsp {

using Json = rapidjson::Value;

enum class Json_Kind : uint8_t { Absent, Null, Integer, Float, Boolean, String, Array, Object };

// Nesting the message reader accepts; nothing written or read here goes deeper.
constexpr int JSON_DEPTH_MAX = 512;

// Parses one JSON text into `doc` (allocated from the document's own allocator) and refuses nesting
// deeper than JSON_DEPTH_MAX before descending into it, so that the stack a parse takes is bounded
// whatever the message. Numbers are read exactly: an integer that fits a signed 64-bit integer is one,
// every other number is the nearest double (a magnitude below the smallest is zero; one above
// the largest is not JSON), so a value written back is the value the peer sent. RapidJSON's own
// number reading is not used: its default rounds, and its full-precision mode reads "0e300" as
// garbage. False when the text is not JSON; `doc` is then null.
bool parse_json(rapidjson::Document &doc, std::string_view text);
// The same values, read where they lie: strings are unescaped inside `text` and the values' strings
// point into it, so `text` must stay unchanged for as long as `doc` is read. Nothing is copied. A NUL
// byte ends the text, as the end of the bytes does for parse_json.
bool parse_json_in_place(rapidjson::Document &doc, std::string &text);

// A null pointer is the value of a missing member.
Json_Kind json_kind(const Json *v);
// The member `key` of an object; absent when the key is missing or `v` is not an object.
const Json *get(const Json *v, std::string_view key);
// The key exists and its value is not null.
inline bool present(const Json *v) { return v && !v->IsNull(); }

// A number as a signed 64-bit integer: an integer unchanged, a float truncated toward zero. Any
// other kind, and a float outside the range of the integers, is nothing.
std::optional<int64_t> json_integer(const Json *v);
// The bytes of a string value; empty for every other kind.
std::string_view json_string(const Json *v);
inline bool json_bool(const Json *v) { return v && v->IsBool() && v->GetBool(); }

using Json_Buffer = std::pmr::string;

void write_json_escaped(Json_Buffer &out, std::string_view text);
void write_json_string(Json_Buffer &out, std::string_view text);
// In decimal.
void write_integer(Json_Buffer &out, int64_t n);
// Absent and null values are written as `null`; members in the object's own order. A value nested
// deeper than JSON_DEPTH_MAX is written as `null`.
void write_value(Json_Buffer &out, const Json *v);
void write_position(Json_Buffer &out, int64_t line, int64_t character);
inline void write_position(Json_Buffer &out, Position p) { write_position(out, p.line, p.character); }
void write_range(Json_Buffer &out, Range r);

}
