// Keeping windows on screen: a frame larger than its monitor's work area (the screen less panels
// and docks) is shrunk to it, and a frame reaching past its edges is moved back inside.
#pragma once
#include "platform/window.h"

struct GLFWmonitor;

namespace platform {

// A window frame or a work area in screen coordinates, origin at the top left.
struct Window_Frame {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Window_Frame &) const = default;
};

// The frame shrunk to at most the area's size and moved the least distance that puts it inside.
Window_Frame fit_into(Window_Frame frame, Window_Frame area);
// The monitor whose screen holds the point, else the primary one; none without monitors.
GLFWmonitor *monitor_at(int x, int y);
// The work area of the monitor holding the frame's centre; false without monitors.
bool work_area_for(Window_Frame frame, Window_Frame &area);
Window_Frame window_frame(const Platform_Window *window);
// Moves and sizes the window to the frame, fitted into the work area it lands on.
void set_frame(Platform_Window *window, Window_Frame frame);

}
