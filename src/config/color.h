// Colour settings: #rgb, #rgba, #rrggbb, #rrggbbaa, rgb(r,g,b) and rgba(r,g,b,a).
#pragma once
#include <cstdint>
#include <string_view>

namespace config {

struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool ok = false;
};

// Reads a colour, ignoring white space around it; `ok` is false when the text is not a colour.
Color parse_color(std::string_view text);

}
