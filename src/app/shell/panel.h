// The bottom panel below the editor groups: a strip of tab labels over the active tab's body, its
// height dragged on its top edge, and the commands that show it on a tab.
#pragma once
#include <optional>
#include <string_view>

#include "app/shell/window.h"

namespace app {

inline constexpr const char *PANEL_TITLES[] = {"PROBLEMS", "OUTPUT", "REFERENCES", "TERMINAL", "GIT LOG"};
inline constexpr float PANEL_DEFAULT_HEIGHT = 240;
inline constexpr float PANEL_MIN_HEIGHT = 90;
inline constexpr float PANEL_STRIP_HEIGHT = 30;

struct Panel_Frame {
  float height = 0;  // what the panel takes from the bottom of the area; 0 while hidden
  bool divider_hot = false;
};

// The height the panel takes of the available height: the stored one, at least 90 pixels and at
// most 80 % of what is available (never below 90).
float panel_height(float stored, float available);

// Draws the panel at the bottom of the area (x, top, width, available height).
Panel_Frame draw_panel(App_Window *window, float x, float top, float width, float available);

// "workbench.action.togglePanel": shown or hidden; a height never set becomes 240.
void toggle_panel(App_Window *window);
// "workbench.actions.view.problems" and "workbench.action.output.toggleOutput": the panel shown on
// that tab (an Output tab already showing stays).
void show_problems(App_Window *window);
void show_output(App_Window *window);

// The tabs' names in the window's session ("Problems", "Output", "References", "Terminal",
// "Git_Log"), and the tab of a name (none for any other text).
std::string_view panel_tab_name(Panel_Tab tab);
std::optional<Panel_Tab> panel_tab_named(std::string_view name);

}
