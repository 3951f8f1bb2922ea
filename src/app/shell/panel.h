// The bottom panel below the editor groups: a strip of tab labels over the active tab's body.
// Only the Git Log tab has a body so far; the other tabs' labels are there and their bodies come
// with their features.
#pragma once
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

// "workbench.action.togglePanel".
void toggle_panel(App_Window *window);

}
