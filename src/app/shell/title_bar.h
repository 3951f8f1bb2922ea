// The title bar every window draws itself (the window has no decorations of its own): the sidebar
// and history buttons from its left edge, the folder name in the middle, the window controls at
// its right end; and the regions below it: sidebar, bottom panel and editor layout with their
// dividers. Also the native window's title.
#pragma once
#include <string>
#include <string_view>

#include "app/shell/window.h"
#include "ui/format.h"

namespace app {

constexpr float TITLE_BAR_HEIGHT = 38;
constexpr float TITLE_BUTTON = 24;
constexpr float TITLE_FIRST_BUTTON_X = 8;  // the bar's own buttons start at its left edge
constexpr float SIDEBAR_MIN = 170;
// The menu bar follows the three buttons (24 wide, 14 and 6 apart) after a gap.
constexpr float TITLE_MENU_BAR_X = TITLE_FIRST_BUTTON_X + 3 * TITLE_BUTTON + 14 + 6 + 12;

enum class Titlebar_Action : uint8_t { None, Toggle_Sidebar, Back, Forward };

// The frame's geometry, in points.
struct Regions {
  float title = 0;    // T: 38, or 0 in full screen
  float content = 0;  // C: display height less the title bar and the status bar
  float sidebar = 0;  // S: 0 while the sidebar is hidden
};
// The sidebar's drawn width for a stored width: min(max(w, 170), max(0.6 × W, 170)).
float sidebar_width(float stored, float display_width);
Regions regions(const App_Window *window, float display_width, float display_height);

// Where the folder name goes: the name shortened to fit between the buttons' end and the window
// controls, centred in the window unless that would reach into the buttons.
struct Title_Place {
  std::string text;
  float x = 0;
};
// `left` is the x after the last button + 16; `right` the x where the window controls begin less 16.
Title_Place title_place(std::string_view name, float display_width, float left, float right,
                        const ui::Measure &measure);

// "TAB — FOLDER", "TAB", "FOLDER" or "Orvex".
std::string window_title(App_Window *window);

// Draws the title bar and runs the chosen button's command.
void draw_title_bar(App_Window *window);
// Draws the sidebar, the bottom panel, the editor layout and the dividers below the title bar.
void draw_regions(App_Window *window, bool focused);

}
