/*
 * Chooses the monitor under a frame's centre and shrinks and shifts the frame into that monitor's
 * work area before GLFW applies it, asking GLFW afresh on each call.
 */
#include "platform/work_area.h"

#include "platform/window.h"

#include <GLFW/glfw3.h>

#include <algorithm>

namespace platform {

Window_Frame fit_into(Window_Frame f, Window_Frame area) {
  if (area.w <= 0 || area.h <= 0)
    return f;
  // Size goes first: std::clamp needs its upper bound no lower than its lower one, which holds
  // once the frame is no larger than the area. In an area 1920 wide at x 0, a frame 400 wide at x
  // 1800 moves to 1520.
  f.w = std::min(f.w, area.w);
  f.h = std::min(f.h, area.h);
  f.x = std::clamp(f.x, area.x, area.x + area.w - f.w);
  f.y = std::clamp(f.y, area.y, area.y + area.h - f.h);
  return f;
}

GLFWmonitor *monitor_at(int x, int y) {
  int count = 0;
  GLFWmonitor **monitors = glfwGetMonitors(&count);
  for (int i = 0; i < count; i++) {
    const GLFWvidmode *mode = glfwGetVideoMode(monitors[i]);
    int mx, my;
    glfwGetMonitorPos(monitors[i], &mx, &my);
    // The far edges are excluded, so a point on the seam of two adjacent monitors belongs to one.
    if (mode && x >= mx && x < mx + mode->width && y >= my && y < my + mode->height)
      return monitors[i];
  }
  return glfwGetPrimaryMonitor();
}

bool work_area_for(Window_Frame f, Window_Frame &area) {
  GLFWmonitor *monitor = monitor_at(f.x + f.w / 2, f.y + f.h / 2);
  if (!monitor)
    return false;
  glfwGetMonitorWorkarea(monitor, &area.x, &area.y, &area.w, &area.h);
  return area.w > 0 && area.h > 0;
}

Window_Frame window_frame(const Platform_Window *w) {
  Window_Frame f;
  if (w && w->handle && !display_lost) {
    glfwGetWindowPos(w->handle, &f.x, &f.y);
    glfwGetWindowSize(w->handle, &f.w, &f.h);
  }
  return f;
}

void set_frame(Platform_Window *w, Window_Frame f) {
  if (!w || !w->handle)
    return;
  Window_Frame area;
  if (work_area_for(f, area))
    f = fit_into(f, area);
  glfwSetWindowPos(w->handle, f.x, f.y);
  glfwSetWindowSize(w->handle, f.w, f.h);
}

}
