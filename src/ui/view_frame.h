// The steps of an editor view's frame before painting, each callable on its own so that tests can
// drive them without a GUI: geometry, wheel and trackpad scrolling with an elastic edge, keeping
// the primary caret in view, clamping the scroll position, laying out the visible rows, and the
// mouse. `draw_editor` (paint.h) runs them in this order with the GUI library's input.
#pragma once
#include "ui/view.h"

#include <cstdint>

namespace ui {

// Vertical scrollbar thickness, and the narrowest view that has one.
constexpr float SCROLLBAR = 14;
constexpr float SCROLLBAR_MIN_VIEW = 42;

struct Frame_Geometry {
  bool vertical_bar = false;
  bool horizontal_bar = false;
  float w_inner = 0;  // the view's width without the vertical scrollbar
};
// Sets the cell width, gutter, text area and wrap column for a view rectangle; notes a caret
// change (blink restart and reveal) at `now`.
Frame_Geometry view_geometry(View &view, float x, float y, float w, float h, float density, int64_t now);

// One frame's wheel input over the view.
struct Wheel_Input {
  float wheel = 0, wheel_h = 0;  // GUI wheel units; positive: up, left
  bool phased = false;           // a trackpad event (gesture or momentum phase)
  bool touching = false;         // fingers are on the trackpad
  float dt = 0;                  // the frame's time step, seconds
  int64_t now = 0;               // raw monotonic ns
  bool shift = false;            // Shift held: a wheel without a sideways axis scrolls sideways
};
// The wheel and the elastic edge: scrolls the view; true when the spring wants another frame.
bool view_wheel(View &view, const Wheel_Input &in);
// The elastic offset for a raw pull past the edge: approaches three rows for large pulls.
float rubber(const View &view, float r);

// Brings the primary caret into view when `reveal` is set, then clears it.
void view_reveal(View &view);
// A scroll position past the maximum becomes the maximum (not for embedded views).
void view_clamp(View &view);
// Lays out the visible rows and filler bands from the scroll position.
void view_layout(View &view, float density);

// After a change of the text (not of the selections alone): measures the widest laid-out row
// and brings back a horizontal scroll past it (one that only a longer text allowed), keeping the
// room after the primary caret that `view_reveal` leaves. Runs after `view_layout`; true when the
// scroll moved (the rows of a very long line are then laid out again).
bool view_clamp_x(View &view);

// One frame's mouse input over the view (screen pixels).
struct Mouse_Input {
  float x = 0, y = 0;
  bool inside = false;   // the GUI window is hovered and the mouse is in the view
  bool clicked[3] = {};  // left, right, middle pressed this frame
  int click_count = 1;   // of the left press
  bool down[3] = {};     // buttons held
  bool alt = false, shift = false;
};
// Clicks, drags with auto-scroll, and the context click; true while a drag wants more frames.
bool view_mouse(View &view, const Mouse_Input &in);

}
