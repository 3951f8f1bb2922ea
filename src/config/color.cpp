/*
 * Turns the text of a colour setting into four bytes along two separate paths: hex digits are
 * checked and widened, while the function forms are split at commas, read as decimals and
 * range-checked before rounding. Each failure returns the default Color, whose `ok` is false.
 */
#include "config/color.h"

#include "base/ascii.h"

#include <charconv>
#include <cmath>

namespace config {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  // Setting bit 0x20 folds ASCII capitals into small letters: 'B' and 'b' both give 11.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
    return (c | 0x20) - 'a' + 10;
  return -1;
}

// A whole decimal number: optional sign, digits with an optional fraction, optional exponent.
bool read_decimal(std::string_view s, double &value) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    i++;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++, digits++;
  if (i < s.size() && s[i] == '.') {
    i++;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++, digits++;
  }
  if (digits == 0)
    return false;
  if (i < s.size() && (s[i] | 0x20) == 'e') {
    i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
      i++;
    size_t exp = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
    if (i == exp)
      return false;
  }
  if (i != s.size())
    return false;
  // from_chars takes a leading minus but no plus.
  if (s.front() == '+')
    s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), value);
  return r.ec == std::errc() || r.ec == std::errc::result_out_of_range;
}

// The value must already be within 0 to 255, as casting a double that does not fit is undefined.
uint8_t channel(double v) { return uint8_t(std::round(v)); }  // halves away from zero

}

Color parse_color(std::string_view text) {
  std::string_view s = base::trim_ascii_space(text);
  Color c;
  if (s.empty())
    return c;
  if (s.front() == '#') {
    size_t n = s.size() - 1;
    if (n != 3 && n != 4 && n != 6 && n != 8)
      return c;
    int v[8];
    for (size_t i = 0; i < n; i++)
      if ((v[i] = hex_digit(s[i + 1])) < 0)
        return c;
    uint8_t ch[4] = {0, 0, 0, 255};
    // A short digit is doubled, which is a product with 17: "#f80" gives 255, 136, 0 and keeps the
    // preset alpha of 255.
    for (size_t k = 0; k < (n <= 4 ? n : n / 2); k++)
      ch[k] = n <= 4 ? uint8_t(v[k] * 17) : uint8_t(v[2 * k] * 16 + v[2 * k + 1]);
    return {ch[0], ch[1], ch[2], ch[3], true};
  }
  size_t parts, prefix;
  if (s.starts_with("rgba(") && s.size() > 4)
    parts = 4, prefix = 5;
  else if (s.starts_with("rgb("))
    parts = 3, prefix = 4;
  else
    return c;
  if (s.back() != ')' || s.size() <= prefix)
    return c;
  std::string_view inner = s.substr(prefix, s.size() - 1 - prefix);
  double v[4] = {0, 0, 0, 1};
  size_t k = 0;
  for (;;) {
    size_t comma = inner.find(',');
    std::string_view part = base::trim_ascii_space(inner.substr(0, comma));
    // The count is tested first, so that a part too many is never written past `v`. An empty part,
    // as in "rgb(1,,2)", has no digits and fails too.
    if (k >= parts || !read_decimal(part, v[k]))
      return c;
    k++;
    if (comma == std::string_view::npos)
      break;
    inner.remove_prefix(comma + 1);
  }
  if (k != parts)
    return c;
  for (size_t i = 0; i < 3; i++)
    if (!(v[i] >= 0 && v[i] <= 255))
      return c;
  if (!(v[3] >= 0 && v[3] <= 1))
    return c;
  // Alpha is written as a fraction: 0.5 becomes 127.5 and rounds to 128.
  return {channel(v[0]), channel(v[1]), channel(v[2]), channel(v[3] * 255), true};
}

}
