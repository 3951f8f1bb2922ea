// One line of an .editorconfig file: a section header, a property, or nothing (blank lines,
// comments, anything else).
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace editorconfig {

struct Line {
  bool section = false;
  std::string_view glob;   // a section: everything between the brackets, untrimmed
  std::string key;         // a property: lower-cased
  std::string_view value;  // a property: trimmed, case kept
};

// The views point into `line`. There are no comments after a value: "indent_size = 4 # four"
// has the value "4 # four".
std::optional<Line> parse_line(std::string_view line);

std::string_view trim(std::string_view s);
std::string lower(std::string_view s);

}
