// A problem found in a settings or key-bindings file, tied to a byte span of that file.
#pragma once
#include <cstdint>
#include <string_view>

namespace config {

enum class Severity : uint8_t { Error = 0, Warning = 1 };

struct Config_Diagnostic {
  Severity severity = Severity::Error;
  int64_t start = 0; // byte offsets into the file's text, end exclusive
  int64_t end = 0;
  std::string_view message; // lower-case phrase without a closing full stop; owned by the reader's arena
};

}
