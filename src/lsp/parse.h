// Protocol records and the parsers that make them from parsed JSON values. Every parser is total:
// a missing member, a null or a value of the wrong kind gives the field's default (empty string,
// 0, false, empty list), and a list parser makes one record per element, also for elements that
// are not objects. Every string and list of a result is a fresh copy allocated from the memory
// given (a reply's arena), so a parsed reply owns all its memory and nothing points back into
// the JSON value; parsers never free.
//
// "Present" below means: the key exists and its value is not null. Numbers are read with
// `json_integer`: integers unchanged, floats truncated, floats out of range missing.
#pragma once
#include "base/arena.h"
#include "lsp/edits.h"
#include "lsp/json.h"

#include <cstdint>
#include <memory_resource>
#include <string_view>

namespace lsp {

using Strings = base::List<std::string_view>;

// uri as sent, not decoded; range is what to select, full_range the whole target (equal for a
// plain Location).
struct Location {
  std::string_view uri;
  Range range;
  Range full_range;
};

// arguments: the compact JSON text of "arguments", empty when the key is missing.
struct Command {
  std::string_view title;
  std::string_view command;
  std::string_view arguments;
};

enum class Markup_Kind : uint8_t { Plain = 0, Markdown = 1 };
struct Markup {
  Markup_Kind kind = Markup_Kind::Plain;
  std::string_view value;
};

struct Hover {
  Markup contents;
  Range range;
  bool has_range = false;
};

enum class Diagnostic_Severity : uint8_t { None = 0, Error = 1, Warning = 2, Information = 3, Hint = 4 };
// Bits of Diagnostic::tags.
enum Diagnostic_Tag : uint8_t { Unnecessary = 1 << 0, Deprecated = 1 << 1 };

struct Diagnostic_Related {
  Location location;
  std::string_view message;
};

struct Diagnostic {
  Range range;
  Diagnostic_Severity severity = Diagnostic_Severity::None;
  std::string_view code;
  bool code_is_number = false;  // sent as a number, held as its decimal text
  std::string_view code_description;
  std::string_view source;
  std::string_view message;
  uint8_t tags = 0;
  base::List<Diagnostic_Related> related;
  std::string_view data;  // compact JSON text, empty when missing
};

enum class Completion_Item_Kind : uint8_t {
  None = 0,
  Text,
  Method,
  Function,
  Constructor,
  Field,
  Variable,
  Class,
  Interface,
  Module,
  Property,
  Unit,
  Value,
  Enum,
  Keyword,
  Snippet,
  Color,
  File,
  Reference,
  Folder,
  Enum_Member,
  Constant,
  Struct,
  Event,
  Operator,
  Type_Parameter
};
enum class Insert_Text_Format : uint8_t { Plain = 0, Snippet = 1 };

// A plain text edit has insert equal to replace.
struct Completion_Edit {
  bool present = false;
  std::string_view new_text;
  Range insert;
  Range replace;
};

struct Completion_Item {
  std::string_view label;
  std::string_view label_detail;
  std::string_view label_description;
  Completion_Item_Kind kind = Completion_Item_Kind::None;
  std::string_view detail;
  Markup documentation;
  bool deprecated = false;
  bool preselect = false;
  std::string_view sort_text;
  std::string_view filter_text;
  std::string_view insert_text;
  Insert_Text_Format insert_text_format = Insert_Text_Format::Plain;
  Completion_Edit edit;
  base::List<Text_Edit> additional_text_edits;
  Strings commit_characters;
  Command command;
  bool has_command = false;
  std::string_view data;  // sent back unchanged when the item is resolved
};

struct Completion_List {
  bool is_incomplete = false;
  base::List<Completion_Item> items;
};

// The raw values of a list's "itemDefaults" (null pointers when not given), borrowed from the
// parsed message while its items are parsed.
struct Completion_Defaults {
  const Json *commit_characters = nullptr;
  const Json *edit_range = nullptr;
  const Json *insert_text_format = nullptr;
  const Json *data = nullptr;
};

// start and end: bytes of the parameter inside its signature's label, -1 when not found.
struct Parameter {
  std::string_view label;
  int64_t start = -1;
  int64_t end = -1;
  Markup documentation;
};

struct Signature {
  std::string_view label;
  Markup documentation;
  base::List<Parameter> parameters;
  int64_t active_parameter = -1;  // -1 when the signature names none
};

struct Signature_Help {
  base::List<Signature> signatures;
  int64_t active_signature = 0;
  int64_t active_parameter = 0;
};

using Memory = std::pmr::memory_resource;

// The value written back as compact JSON text, copied into `memory`.
std::string_view json_text(const Json *v, Memory &memory);
std::string_view copy_json_string(const Json *v, Memory &memory);

// "line" and "character"; missing is 0, negative becomes 0.
Position parse_position(const Json *v);
// Taken as sent (an end before its start is left alone); a non-object gives the zero range.
Range parse_range(const Json *v);
// A Location or a LocationLink.
Location parse_location(const Json *v, Memory &memory);
base::List<Text_Edit> parse_text_edits(const Json *v, Memory &memory);
Command parse_command(const Json *v, Memory &memory);
// A string unchanged, else a fenced code block of "language" and "value".
std::string_view marked_string(const Json *v, Memory &memory);
// A MarkupContent, a MarkedString, an array of MarkedString or a string.
Markup parse_markup(const Json *v, Memory &memory);
Hover parse_hover(const Json *v, Memory &memory);
base::List<Diagnostic> parse_diagnostics(const Json *v, Memory &memory);
// One string per element, empty for elements that are not strings.
Strings parse_strings(const Json *v, Memory &memory);
Completion_List parse_completion_list(const Json *v, Memory &memory);
Completion_Item parse_completion_item(const Json *v, const Completion_Defaults &defaults, Memory &memory);
// Parameter label offsets are in the server's units.
Signature_Help parse_signature_help(const Json *v, Encoding encoding, Memory &memory);

}
