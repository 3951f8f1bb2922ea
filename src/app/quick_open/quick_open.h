// The window's quick-open popup as the frame runs it, and the pickers it hosts.
#pragma once
#include <string_view>

namespace app {

struct App_Window;

// Draws and runs the popup when it is open: the hosted picker of its kind builds the rows and acts
// on the choice.
void quick_open_frame(App_Window *window);
// After the window's frame is on screen: runs the command chosen in the palette once a frame
// without the palette has been shown; a pop-up menu it opens comes at the palette's place.
void quick_open_after_frame(App_Window *window);
// Opens quick open afresh on a text (cut to 511 bytes, whole characters); its first byte picks
// the mode.
void show_quick(App_Window *window, std::string_view text);
// Frees what the popup keeps between openings; the window is closing.
void quick_open_destroy(App_Window *window);
// The popup's top edge: below the title bar, or 4 below the content's top in full screen.
float quick_top(bool full_screen);
// A theme picker previews its selection until it ends: an opening over it puts the configured
// theme of its kind back first.
void end_theme_preview(App_Window *window);
// Opens the popup afresh as the window switcher: the open windows, the chosen one brought to the
// front.
void switch_window(App_Window *window);

}
