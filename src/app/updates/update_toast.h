// The update toast: the offer of an update found by the update driver (platform/updates.h), drawn
// over one window's bottom-left corner just above the status bar, and then its download progress.
// It keeps no state of its own; which window shows it is decided anew each frame.
#pragma once
#include <cstdint>

struct ImDrawList;

namespace platform {
struct Platform_Window;
}

namespace app {

struct App_Window;

// One button of the toast at (x, y): t + 18 points wide when primary, t + 12 otherwise (t the
// label's width), 20 high. True when it was clicked this frame.
bool toast_button(ImDrawList *list, const char *label, bool primary, float x, float y);
// The window that shows the toast: the focused window, else the last one focused while it is
// open, else the newest; none without windows.
platform::Platform_Window *update_toast_host();
// The toast's width in a window `display_width` points wide.
float update_toast_width(float display_width);
// The filled part of a progress bar `bar` points wide: none while the length is unknown or nothing
// arrived, else the share received and at least 8 points.
float update_progress_fill(uint64_t received, uint64_t expected, float bar);
// The frame's last overlay: draws the toast when this window is its host and an update is offered
// or installing.
void update_toast_frame(App_Window *window);
// "update.checkForUpdate": a check the user asked for, or the alert that updates are off.
void check_for_updates(App_Window *window);

}
