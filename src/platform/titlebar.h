// The title band of Orvex's undecorated windows: the minimise, maximise and close buttons at its
// right end, dragging the band to move the window, the double-click action, zoom and full screen.
#pragma once
#include <cstdint>
#include <string>

#include "platform/window.h"

struct ImDrawList;

namespace platform {

constexpr float TITLEBAR_HEIGHT = 38;
constexpr int64_t DOUBLE_CLICK_NS = 500'000'000;

// What a double click in the band does: "None" nothing, "Minimize" minimises, anything else
// (also unset) zooms. Set by the application from its preferences.
extern std::string titlebar_double_click_action;

// Places the three window buttons at the right end of the band (again whenever the window's size
// changes); changes nothing in full screen.
void titlebar_layout(Platform_Window *window);
bool is_full_screen(const Platform_Window *window);
void set_full_screen(Platform_Window *window, bool on);
// Toggles between the window's own frame and the work area of its monitor.
void zoom(Platform_Window *window);
void minimize(Platform_Window *window);
// The close button and the window manager's close both ask the application.
void request_close(Platform_Window *window);
Window_Button window_button_at(const Platform_Window *window, float x, float y);
// A mouse event in the window: true when one of the window buttons took it. A left press in
// the band (no button of the frame hot, not in full screen) starts a drag or runs the
// double-click action, and sets `titlebar_clicked`.
bool titlebar_mouse(Platform_Window *window, int button, int action);
void titlebar_drag_motion(Platform_Window *window);
// The colours of the window buttons, in the GUI library's colour layout: the application takes
// them from its theme so that the buttons stand out from the band it draws them on.
struct Window_Button_Colours {
  uint32_t ink = 0;  // focused window
  uint32_t ink_unfocused = 0;
  uint32_t hover = 0, hover_ink = 0;  // minimise and maximise under the pointer (or pressed)
  uint32_t close_hover = 0, close_ink = 0;
};
// Draws the window buttons into the frame's draw list (nothing in full screen).
void draw_window_buttons(Platform_Window *window, ImDrawList *draw_list, const Window_Button_Colours &colours);

}
