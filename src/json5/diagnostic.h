// A problem found in a settings or key-bindings file, tied to a byte span of that file.
#pragma once
#include <cstdint>
#include <string_view>

namespace json5 {

enum class Severity : uint8_t { Error = 0, Warning = 1 };

// The kind of a JSON5 reading problem, for readers that report one failure by name (theme and
// icon-theme files); `at` of the diagnostic is the offset of the token that failed.
enum class Json5_Error : uint8_t {
  None = 0,
  EOF_,
  Illegal_Character,
  Invalid_Number,
  String_Not_Terminated,
  Invalid_String,
  Invalid_Rune,
  Unexpected_Token,
  Expected_String_For_Object_Key,
  Duplicate_Object_Key,
  Expected_Colon_After_Key,
  Invalid_Allocator,
  Out_Of_Memory,
};

struct Config_Diagnostic {
  Severity severity = Severity::Error;
  int64_t start = 0;  // byte offsets into the file's text, end exclusive
  int64_t end = 0;
  std::string_view message;               // lower-case phrase without a closing full stop; owned by the reader's arena
  Json5_Error error = Json5_Error::None;  // set by the JSON5 reader
  int64_t at = 0;                         // offset of the failing token (the JSON5 reader's)
};

}
