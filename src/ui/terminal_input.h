// What the mouse, the wheel, focus changes and pastes do to a terminal: reports to a program that
// tracks the mouse, else selection, scrolling and the alternate screen's arrows; focus reports;
// pastes checked and encoded; the selection copied. Each takes the session's terminal lock itself.
#pragma once
#include "ui/terminal_view.h"
#include "vt/session.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

// The mouse over a terminal in one frame, as the view measured it.
struct Terminal_Pointer {
  bool hovered = false;                                  // over the text area
  bool scrollbar_busy = false;                           // over the scroll bar's strip, or its thumb is being dragged
  int64_t col = 0, row = 0;                              // the mouse's cell (may lie outside the grid)
  double x = 0, y = 0;                                   // its position in the grid in device pixels
  bool clicked[3] = {}, released[3] = {}, down[3] = {};  // left, right, middle
  float wheel = 0;                                       // units, positive away from the user
  uint16_t mods = 0;                                     // vt::MOD_SHIFT, MOD_CONTROL, MOD_ALT, MOD_SUPER
  bool on_link = false;                                  // the cell holds a link that Ctrl+click opens
  int64_t now_ns = 0;
};

struct Pointer_Result {
  bool open_link = false;       // Ctrl+click on a link
  bool context_menu = false;    // a right click the program did not take
  bool paste_primary = false;   // a middle click the program did not take
  bool selection_made = false;  // a selecting gesture of the left button ended
};

Pointer_Result terminal_mouse(Terminal_View &view, vt::Session &session, const Terminal_Pointer &in);

// Reports a change of focus (when the program asked for reports) and restarts the cursor's blink.
void terminal_focus(Terminal_View &view, vt::Session &session, bool focused, int64_t now_ns);

// False (nothing sent) when the text holds a line break, an escape or another control byte but TAB
// and the program has not turned bracketed paste on, unless `allow_unsafe`; else sends it.
bool terminal_paste(Terminal_View &view, vt::Session &session, std::string_view text, bool allow_unsafe);

// The selected text, empty when nothing is selected.
std::string terminal_copy(vt::Session &session);

// What every key, character and paste sent to the shell does first: the viewport goes to the
// bottom and the selection goes. The terminal lock is held.
void terminal_input_sent(Terminal_View &view, vt::Terminal &terminal, int64_t now_ns);

}
