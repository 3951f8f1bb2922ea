// The Terminal tab of the bottom panel: the strip of the window's terminals over the active one,
// or a "New Terminal" button while there is none. The panel calls it with the body below its own
// tab strip and draws nothing else there.
#pragma once

namespace app {

struct App_Window;

// Draws the tab's body at (x, top), `width` by `height` pixels, directly into the current window
// (no child region, so the terminal's own input handling sees the pointer and keys).
void draw_terminal_panel(App_Window *window, float x, float top, float width, float height);

}
