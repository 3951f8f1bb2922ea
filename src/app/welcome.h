// The welcome page, shown in the only, empty editor group of a window: the version with a link to
// the settings, four action tiles and the recently opened folders. It keeps no state.
#pragma once
#include <array>
#include <string_view>

#include "app/window.h"

namespace app {

struct Welcome_Tile {
  std::string_view glyph;  // one character of the symbols font
  std::string_view title;
  std::string_view command;
};
extern const std::array<Welcome_Tile, 4> welcome_tiles;

constexpr size_t WELCOME_RECENT_MAX = 10;

struct Welcome_Layout {
  float column = 0;  // c: the column's width
  float left = 0;    // L
  float top = 0;     // T
  float height = 0;  // H: the whole block
  size_t rows = 0;   // recent folders shown
  float row = 0;     // r: a recent row's height
};
// The page's place in a group rectangle for the interface font size, the logo's height and the
// number of recent folders.
Welcome_Layout welcome_layout(float x, float y, float w, float h, float font_size, float logo_height,
                              size_t recent_count);

// The version line's text: "v%s", or the bare version of a development build ("dev").
std::string welcome_version(std::string_view version);

void draw_welcome(App_Window *window, float x, float y, float w, float h);

}
