/*
 * Splits a hex colour into channels, inverts them, mixes them through fixed weights and writes
 * them back as hex. Each row of weights adds up to 1, so greys stay grey: white becomes 0.07 in
 * every channel and comes out as "#121212".
 */
#include "excalidraw/dark_color.h"

#include <cmath>

#include "base/ascii.h"

namespace excalidraw {

namespace {

int hex_pair(std::string_view d, size_t at) {
  const int hi = base::hex_value(d[at]), lo = base::hex_value(d[at + 1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// The mix can leave the range 0 to 1, so it is clamped before it becomes two digits.
void put_channel(std::string &out, double v) {
  if (!(v >= 0))  // NaN too
    v = 0;
  if (v > 1)
    v = 1;
  const int n = int(std::round(v * 255));
  constexpr char DIGITS[] = "0123456789abcdef";
  out += DIGITS[n >> 4];
  out += DIGITS[n & 15];
}

}

std::string dark_color(std::string_view color) {
  if (color.empty() || color[0] != '#')
    return std::string(color);
  std::string d(color.substr(1));
  if (d.size() == 3 || d.size() == 4) {
    std::string doubled;
    for (char c : d) doubled += {c, c};
    d = doubled;
  }
  if (d.size() != 6 && d.size() != 8)
    return std::string(color);
  const int r = hex_pair(d, 0), g = hex_pair(d, 2), b = hex_pair(d, 4);
  if (r < 0 || g < 0 || b < 0)
    return std::string(color);
  const double R = r * -0.86 / 255 + 0.93;
  const double G = 0.93 - g * 0.86 / 255;
  const double B = 0.93 - b * 0.86 / 255;
  std::string out = "#";
  put_channel(out, (1.43 * G + -0.574 * R) + 0.144 * B);
  put_channel(out, (0.426 * R + 0.43 * G) + 0.144 * B);
  put_channel(out, (0.426 * R + 1.43 * G) + -0.856 * B);
  // Alpha digits are copied without being checked or lowercased; a six-digit colour adds nothing
  // here.
  out += d.substr(6);
  return out;
}

}
