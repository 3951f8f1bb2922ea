/*
 * Turns mouse events into window actions and draws the controls that go with them. A press enters
 * through titlebar_mouse, which either remembers a window button until the release or records
 * where pointer and window were; titlebar_drag_motion then moves the window from those records.
 * Hit testing and drawing both take their places from button_rects, so what is drawn is what
 * answers. The state lives in Platform_Window: the frames saved for full screen and zoom, the
 * press in progress and the last press in the band.
 */
#include "platform/titlebar.h"

#include "platform/clock.h"
#include "platform/work_area.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <imgui.h>

#include <cmath>

namespace platform {

std::string titlebar_double_click_action;

namespace {

// The window controls sit at the right end of the band, as on Linux desktops: minimise, maximise,
// close, with close at the edge. Indexed by Window_Button - 1 (close, minimise, zoom).
constexpr float BUTTON_W = 30, BUTTON_H = 24, BUTTON_GAP = 2, BUTTON_MARGIN = 6;
// In a window 800 wide, close starts at 800 - 6 - 30 = 764, zoom at 732 and minimise at 700. The
// order has to match the values of Window_Button, since window_button_at casts the index plus one.
constexpr int BUTTON_SLOT[3] = {0, 2, 1};  // slots counted from the right edge

// Uses root coordinates because those relative to the window shift as the window moves under the
// pointer. XQueryPointer demands the other outputs, which are ignored; it fails when the pointer
// is on another X screen, and x and y then stay untouched.
bool root_pointer(double &x, double &y) {
  Display *display = glfwGetX11Display();
  if (!display)
    return false;
  Window root, child;
  int rx, ry, wx, wy;
  unsigned int mask;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask))
    return false;
  x = rx;
  y = ry;
  return true;
}

// Looks up the monitor at the centre of the frame, so for a window lying across two monitors its
// middle decides.
GLFWmonitor *monitor_of(const Platform_Window *w) {
  Window_Frame f = window_frame(w);
  return monitor_at(f.x + f.w / 2, f.y + f.h / 2);
}

void save_frame(const Platform_Window *w, int out[4]) {
  glfwGetWindowPos(w->handle, &out[0], &out[1]);
  glfwGetWindowSize(w->handle, &out[2], &out[3]);
}

void run_button(Platform_Window *w, Window_Button b) {
  switch (b) {
  case Window_Button::Close: request_close(w); break;
  case Window_Button::Minimize: minimize(w); break;
  case Window_Button::Zoom: zoom(w); break;
  case Window_Button::No_Button: break;
  }
}

}

namespace {

// The buttons' places for the window's current width: the size callback of a window that is not
// mapped yet may never come, so every use asks for the width afresh.
void button_rects(const Platform_Window *w, Rect out[3]) {
  int width = 0, height = 0;
  glfwGetWindowSize(w->handle, &width, &height);
  float y = (TITLEBAR_HEIGHT - BUTTON_H) * 0.5f;
  for (int i = 0; i < 3; i++) {
    float x = float(width) - BUTTON_MARGIN - float(BUTTON_SLOT[i] + 1) * BUTTON_W - float(BUTTON_SLOT[i]) * BUTTON_GAP;
    out[i] = {x, y, BUTTON_W, BUTTON_H};
  }
}

}

void titlebar_layout(Platform_Window *w) {
  if (is_full_screen(w) || !w->handle)
    return;
  button_rects(w, w->buttons);
}

bool is_full_screen(const Platform_Window *w) { return w->handle && glfwGetWindowMonitor(w->handle) != nullptr; }

void set_full_screen(Platform_Window *w, bool on) {
  if (!w->handle || on == is_full_screen(w))
    return;
  if (on) {
    GLFWmonitor *monitor = monitor_of(w);
    if (!monitor)
      return;
    // Saved before the switch, since afterwards position and size are those of the full screen;
    // the way back reads this frame.
    save_frame(w, w->before_full_screen);
    // The monitor's current mode is handed back to it, so going full screen does not change the
    // resolution.
    const GLFWvidmode *mode = glfwGetVideoMode(monitor);
    glfwSetWindowMonitor(w->handle, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
  } else {
    const int *f = w->before_full_screen;
    glfwSetWindowMonitor(w->handle, nullptr, f[0], f[1], f[2], f[3], GLFW_DONT_CARE);
  }
  // A drag begun earlier would go on from a start position that no longer applies.
  w->dragging = false;
  titlebar_layout(w);
  stamp_activity(w);
}

void zoom(Platform_Window *w) {
  if (!w->handle || is_full_screen(w))
    return;
  if (w->zoomed) {
    const int *f = w->unzoomed;
    glfwSetWindowPos(w->handle, f[0], f[1]);
    glfwSetWindowSize(w->handle, f[2], f[3]);
    w->zoomed = false;
  } else {
    GLFWmonitor *monitor = monitor_of(w);
    if (!monitor)
      return;
    // Taken only once a monitor is known, so a zoom that finds none leaves the saved frame and the
    // flag as they were.
    save_frame(w, w->unzoomed);
    int x, y, width, height;
    glfwGetMonitorWorkarea(monitor, &x, &y, &width, &height);
    glfwSetWindowPos(w->handle, x, y);
    glfwSetWindowSize(w->handle, width, height);
    w->zoomed = true;
  }
  stamp_activity(w);
}

void minimize(Platform_Window *w) {
  if (w->handle)
    glfwIconifyWindow(w->handle);
}

void request_close(Platform_Window *w) {
  if (w->closed)
    return;
  if (w->close) {
    // Set first, so that code run by the callback finds this window as the current one.
    current = w;
    w->close(w);
  } else if (w->handle) {
    // Without a callback only GLFW's flag is raised; the window itself stays open here.
    glfwSetWindowShouldClose(w->handle, GLFW_TRUE);
  }
}

Window_Button window_button_at(const Platform_Window *w, float x, float y) {
  if (is_full_screen(w) || w->titlebar_height <= 0)
    return Window_Button::No_Button;
  // Computed into a local array and not read from w->buttons, which may date from another width.
  Rect rects[3];
  button_rects(w, rects);
  for (int i = 0; i < 3; i++)
    if (rects[i].contains(x, y))
      return Window_Button(i + 1);
  return Window_Button::No_Button;
}

bool titlebar_mouse(Platform_Window *w, int button, int action) {
  if (button != GLFW_MOUSE_BUTTON_LEFT || !w->handle)
    return false;
  double x = 0, y = 0;
  glfwGetCursorPos(w->handle, &x, &y);
  if (action == GLFW_RELEASE) {
    w->dragging = false;
    if (w->pressed_button == Window_Button::No_Button)
      return false;
    Window_Button b = w->pressed_button;
    // Cleared before the action runs, so the press is over whatever the action does to the window.
    // The release counts as taken even when it falls outside the button and nothing runs.
    w->pressed_button = Window_Button::No_Button;
    // Like a native button: it acts when released over itself.
    if (window_button_at(w, float(x), float(y)) == b)
      run_button(w, b);
    return true;
  }
  if (action != GLFW_PRESS)
    return false;
  if (is_full_screen(w) || y >= w->titlebar_height)
    return false;
  if (Window_Button b = window_button_at(w, float(x), float(y)); b != Window_Button::No_Button) {
    w->pressed_button = b;
    return true;
  }
  // The pointer is over something else that answers in the band, so the press is left to it and
  // starts no drag.
  if (w->titlebar_hot)
    return false;
  int64_t now = now_ns();
  // Two presses 400 ms apart and 3 units across make a double click; at 5 units, or after more
  // than half a second, the later one is a new first press.
  bool second = w->last_band_press != 0 && now - w->last_band_press <= DOUBLE_CLICK_NS &&
                std::fabs(x - w->last_band_press_at[0]) <= 4 && std::fabs(y - w->last_band_press_at[1]) <= 4;
  if (second) {
    // Zero means no earlier press, so a quick third click begins a new pair instead of acting
    // again.
    w->last_band_press = 0;
    w->dragging = false;
    const std::string &a = titlebar_double_click_action;
    if (a == "Minimize")
      minimize(w);
    else if (a != "None")
      zoom(w);
  } else {
    w->last_band_press = now;
    w->last_band_press_at[0] = x;
    w->last_band_press_at[1] = y;
    // The window follows the pointer until the button is released; the window manager's own
    // move protocol is not needed, so this works with any window manager and with none.
    if (root_pointer(w->drag_start_root[0], w->drag_start_root[1])) {
      glfwGetWindowPos(w->handle, &w->drag_start_pos[0], &w->drag_start_pos[1]);
      w->dragging = true;
    }
  }
  // Single and double presses both come here. The result is false because only the window buttons
  // consume an event.
  w->titlebar_clicked = true;
  return false;
}

void titlebar_drag_motion(Platform_Window *w) {
  if (!w->dragging || !w->handle)
    return;
  // The button's state is checked here too, so a drag ends even if titlebar_mouse was not called
  // for the release.
  if (glfwGetMouseButton(w->handle, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS || is_full_screen(w)) {
    w->dragging = false;
    return;
  }
  double x, y;
  if (!root_pointer(x, y))
    return;
  // Measured from the start of the drag and not from the last motion, so rounding cannot add up: a
  // window at 100 whose pointer went from 500 to 537 goes to 137.
  int nx = w->drag_start_pos[0] + int(std::lround(x - w->drag_start_root[0]));
  int ny = w->drag_start_pos[1] + int(std::lround(y - w->drag_start_root[1]));
  int cx, cy;
  glfwGetWindowPos(w->handle, &cx, &cy);
  if (nx != cx || ny != cy) {
    glfwSetWindowPos(w->handle, nx, ny);
    // A moved window no longer fills the work area, so the next zoom fills it again and saves a
    // new frame. A press without movement does not get here and keeps the flag.
    if (w->zoomed)
      w->zoomed = false;
  }
}

void draw_window_buttons(Platform_Window *w, ImDrawList *dl, const Window_Button_Colours &colours) {
  if (is_full_screen(w) || !w->handle)
    return;
  double mx = -1, my = -1;
  glfwGetCursorPos(w->handle, &mx, &my);
  bool focused = glfwGetWindowAttrib(w->handle, GLFW_FOCUSED) != 0;
  titlebar_layout(w);
  for (int i = 0; i < 3; i++) {
    const Rect &r = w->buttons[i];
    bool hover = r.contains(float(mx), float(my));
    // Pressed looks as hovering does: a lighter fill would take the ink's contrast away.
    if (hover)
      dl->AddRectFilled(ImVec2(r.x, r.y), ImVec2(r.x + r.w, r.y + r.h), i == 0 ? colours.close_hover : colours.hover,
                        5);
    // Hover is tested before focus, so a button under the pointer takes its hover ink in an
    // unfocused window as well.
    ImU32 ink = hover && i == 0 ? colours.close_ink
                : hover         ? colours.hover_ink
                : focused       ? colours.ink
                                : colours.ink_unfocused;
    // Whole coordinates keep the thin strokes even; close in a window 800 wide is centred at (779,
    // 19).
    ImVec2 c(std::round(r.x + r.w * 0.5f), std::round(r.y + r.h * 0.5f));
    float s = 5;
    if (i == 0) {
      dl->AddLine(ImVec2(c.x - s, c.y - s), ImVec2(c.x + s, c.y + s), ink, 1.4f);
      dl->AddLine(ImVec2(c.x - s, c.y + s), ImVec2(c.x + s, c.y - s), ink, 1.4f);
    } else if (i == 1) {
      dl->AddLine(ImVec2(c.x - s, c.y + 0.5f), ImVec2(c.x + s, c.y + 0.5f), ink, 1.4f);
    } else if (w->zoomed) {
      // Restore: two overlapping frames.
      dl->AddRect(ImVec2(c.x - s, c.y - s + 2), ImVec2(c.x + s - 2, c.y + s), ink, 1, 0, 1.2f);
      dl->AddLine(ImVec2(c.x - s + 2, c.y - s), ImVec2(c.x + s, c.y - s), ink, 1.2f);
      dl->AddLine(ImVec2(c.x + s, c.y - s), ImVec2(c.x + s, c.y + s - 2), ink, 1.2f);
    } else {
      dl->AddRect(ImVec2(c.x - s, c.y - s), ImVec2(c.x + s, c.y + s), ink, 1, 0, 1.2f);
    }
  }
}

}
