// The bottom panel's place in the window, below the editor groups: problems, output, references,
// terminals and the git log will draw into it. None of its tabs exists yet, so it stays hidden.
#pragma once
#include "app/shell/window.h"

namespace app {

struct Panel_Frame {
  float height = 0;  // what the panel takes from the bottom of the area; 0 while hidden
  bool divider_hot = false;
};

// Draws the panel at the bottom of the area (x, top, width, available height).
Panel_Frame draw_panel(App_Window *window, float x, float top, float width, float available);

}
