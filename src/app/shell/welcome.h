// The welcome page, shown in the only, empty editor group of a window: the version with a link to
// the settings, four action tiles and the recently opened folders. It keeps no state.
#pragma once
#include <array>
#include <string_view>

#include "app/shell/window.h"

struct ImDrawList;

namespace app {

struct Welcome_Tile {
  std::string_view glyph;  // one character of the symbols font
  std::string_view title;
  std::string_view command;
};
extern const std::array<Welcome_Tile, 4> welcome_tiles;

constexpr size_t WELCOME_RECENT_MAX = 10;

// A text link at (x, y) of the current GUI window, in `rgb` (0xRRGGBB); while the pointer is on it
// (right and bottom edges excluded) it is drawn 40 % of the way towards the theme's text colour and
// underlined, and the pointer is a hand. True when it was clicked in this frame.
bool link(ImDrawList *list, std::string_view text, uint32_t rgb, float x, float y);
// The colour a link is drawn in.
uint32_t link_colour(uint32_t rgb, bool hovered);

struct Welcome_Layout {
  float column = 0;       // c: the column's width
  float left = 0;         // L
  float top = 0;          // T
  float height = 0;       // H: the whole block
  size_t rows = 0;        // recent folders shown
  float row = 0;          // r: a recent row's height
  float version_y = 0;    // the version line's top
  float tiles_y = 0;      // the first row of tiles
  float heading_y = 0;    // "Recent projects"
  float first_row_y = 0;  // the first recent folder's row
};
// The page's place in a group rectangle for the interface font size, the logo's height and the
// number of recent folders.
Welcome_Layout welcome_layout(float x, float y, float w, float h, float font_size, float logo_height,
                              size_t recent_count);

// The version line's text: "v%s", or the bare version of a development build ("dev").
std::string welcome_version(std::string_view version);

void draw_welcome(App_Window *window, float x, float y, float w, float h);

}
