/*
 * Trims a line and tests it in a fixed order, comment, section, then property, so "[a=b]" is a
 * section with glob "a=b".
 */
#include "editorconfig/parse.h"

#include "base/ascii.h"

namespace editorconfig {

std::string_view trim(std::string_view s) { return base::trim_ascii_space(s); }

std::string lower(std::string_view s) { return base::ascii_lower(s); }

std::optional<Line> parse_line(std::string_view raw) {
  std::string_view s = trim(raw);
  if (s.empty() || s[0] == '#' || s[0] == ';')
    return std::nullopt;
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
    Line line;
    line.section = true;
    line.glob = s.substr(1, s.size() - 2);
    return line;
  }
  // The first "=" splits: "a = b=c" gives "a" and "b=c". As `s` is trimmed, only `eq == 0` would
  // leave an empty key.
  size_t eq = s.find('=');
  if (eq == std::string_view::npos || eq == 0)
    return std::nullopt;
  Line line;
  line.key = lower(trim(s.substr(0, eq)));
  line.value = trim(s.substr(eq + 1));
  return line;
}

}
