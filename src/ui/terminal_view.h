// The view of one terminal: what it keeps between frames to route input (keys waiting for their
// text, the wheel's remainder, the reported mouse button, the selection gesture's state, the focus)
// and to draw the grid. UI thread only.
#pragma once
#include "ui/scrollbar.h"
#include "vt/keys.h"
#include "vt/terminal.h"

#include <cstdint>

namespace ui {

// A key whose text comes from the character procedure, encoded together with it.
struct Pending_Key {
  vt::Key key = vt::Key::UNIDENTIFIED;
  uint16_t mods = 0;
  vt::Key_Action action = vt::Key_Action::Press;
  bool present = false;
};

struct Terminal_View {
  // Geometry, in points and device pixels.
  float font_size = 13;
  float cell_width = 8;
  float line_height = 16;
  uint16_t grid_cols = 0, grid_rows = 0;
  uint32_t cell_px_width = 0, cell_px_height = 0;
  float origin_x = 0, origin_y = 0;

  // `terminal.integrated.macOptionIsMeta` as it was when the terminal was made. On Linux Alt always
  // acts as Meta: it is kept, and changes nothing.
  uint8_t option_as_meta = 0;

  // Keys.
  bool suppress_char = false;  // drop the next typed character (Alt sent the key already)
  Pending_Key pending_key;
  bool left_option_down = false, right_option_down = false;
  int64_t last_input = 0;  // monotonic ns of the last key, paste or focus change

  // Mouse and wheel.
  float wheel_acc = 0;
  float scroll_px = 0;  // the part of a line the viewport is scrolled past whole lines
  vt::Mouse_Button report_button = vt::Mouse_Button::None;
  int64_t last_col = -1, last_row = -1;
  bool selecting = false;
  vt::Autoscroll autoscroll = vt::Autoscroll::None;
  Scrollbar_State scrollbar;

  bool focused = false;
};

}
