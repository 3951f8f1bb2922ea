/*
 * Turns one frame of pointer state, focus changes and pastes into bytes for the program or into
 * changes of selection and viewport. terminal_mouse takes the lock and picks a path: tracked
 * reports to a program that follows the mouse, otherwise select runs and then wheel. Both paths
 * keep state between frames in the view and share last_col, last_row and wheel_acc, so frames must
 * arrive in order. A paste goes through terminal_input_sent before its bytes are emitted.
 */
#include "ui/terminal_input.h"

#include "platform/clock.h"
#include "vt/selection.h"

#include <cmath>

namespace ui {
namespace {

// Same order as the clicked, released and down arrays, where index 1 is the right button and 2 the
// middle one.
constexpr vt::Mouse_Button BUTTONS[3] = {vt::Mouse_Button::Left, vt::Mouse_Button::Right, vt::Mouse_Button::Middle};

void report(vt::Session &s, vt::Mouse_Action action, vt::Mouse_Button button, uint16_t mods, bool any,
            const Terminal_Pointer &in) {
  char out[64];
  const std::string_view bytes = vt::encode_mouse(*s.terminal, action, button, mods, any, out, sizeof out, in.x, in.y);
  vt::session_write(s, bytes);
}

void tracked(Terminal_View &view, vt::Session &s, const Terminal_Pointer &in) {
  for (int b = 0; b < 3; b++) {
    // The press comes before the release, so a click that starts and ends within one frame sends
    // both. report_button remembers the press for the frames that follow.
    if (in.clicked[b] && in.hovered) {
      report(s, vt::Mouse_Action::Press, BUTTONS[b], in.mods, true, in);
      view.report_button = BUTTONS[b];
    }
    if (in.released[b] && view.report_button == BUTTONS[b]) {
      report(s, vt::Mouse_Action::Release, BUTTONS[b], in.mods, false, in);
      view.report_button = vt::Mouse_Button::None;
    }
  }
  // Computed after the releases above, so motion in the frame of a release carries no button. A
  // held button keeps the motion reports going outside the text area.
  const bool held = view.report_button != vt::Mouse_Button::None;
  if ((in.hovered || held) && (in.col != view.last_col || in.row != view.last_row)) {
    report(s, vt::Mouse_Action::Motion, view.report_button, in.mods, held, in);
    view.last_col = in.col;
    view.last_row = in.row;
  }
  // Fractions of a wheel step add up across frames: three frames of 0.4 make 1.2, which sends one
  // press and leaves 0.2.
  view.wheel_acc += in.wheel;
  for (; view.wheel_acc >= 1; view.wheel_acc -= 1)
    report(s, vt::Mouse_Action::Press, vt::Mouse_Button::Four, in.mods, false, in);
  for (; view.wheel_acc <= -1; view.wheel_acc += 1)
    report(s, vt::Mouse_Action::Press, vt::Mouse_Button::Five, in.mods, false, in);
}

// True when a gesture ended.
bool select(Terminal_View &view, vt::Terminal &t, const Terminal_Pointer &in) {
  const bool rectangle = in.mods & vt::MOD_ALT;
  if (in.clicked[0] && in.hovered) {
    view.selecting = true;
    if (in.mods & vt::MOD_SHIFT)
      vt::select_extend(t, in.col, in.row);
    else
      vt::select_press(t, in.col, in.row, in.now_ns, in.x, in.y);
    // Storing the pressed cell keeps a mouse that has not moved from counting as a drag in the
    // next frame.
    view.last_col = in.col;
    view.last_row = in.row;
  } else if (view.selecting && in.down[0]) {
    if (in.col != view.last_col || in.row != view.last_row) {
      if (view.autoscroll != vt::Autoscroll::None)
        vt::select_autoscroll_tick(t, in.col, in.row, rectangle, in.x, in.y);
      else
        vt::select_drag(t, in.col, in.row, rectangle, in.x, in.y);
      view.last_col = in.col;
      view.last_row = in.row;
    } else if (view.autoscroll != vt::Autoscroll::None) {
      // Scrolling must go on while the mouse rests in one cell, so this ticks without any
      // movement.
      vt::select_autoscroll_tick(t, in.col, in.row, rectangle, in.x, in.y);
    }
  }
  bool ended = false;
  // A button that is up also ends the gesture when its release was not seen. A press and release
  // within one frame end it in the next frame, because clicked holds it back here.
  if (view.selecting && (in.released[0] || !in.down[0]) && !in.clicked[0]) {
    view.selecting = false;
    vt::select_release(t, in.col, in.row);
    ended = true;
  }
  view.autoscroll = t.gesture.autoscroll;
  return ended;
}

void wheel(Terminal_View &view, vt::Session &s, const Terminal_Pointer &in) {
  vt::Terminal &t = *s.terminal;
  if (in.wheel == 0)
    return;
  if (t.modes.alt_screen && t.modes.alternate_scroll) {
    view.wheel_acc += 3 * in.wheel;
    char out[32];
    for (; view.wheel_acc >= 1; view.wheel_acc -= 1)
      vt::session_write(s, vt::encode_key(t, vt::Key::ARROW_UP, 0, {}, out, sizeof out, vt::Key_Action::Press));
    for (; view.wheel_acc <= -1; view.wheel_acc += 1)
      vt::session_write(s, vt::encode_key(t, vt::Key::ARROW_DOWN, 0, {}, out, sizeof out, vt::Key_Action::Press));
    return;
  }
  const float lh = view.line_height > 0 ? view.line_height : 1;
  // With lines of 20, scroll_px 5 and one wheel unit, offset is 5 - 60 = -55, lines is
  // floor(-2.75) = -3, and -55 + 60 = 5 remains as scroll_px.
  const float offset = view.scroll_px + in.wheel * lh * -3;
  const int64_t lines = int64_t(std::floor(offset / lh));
  const size_t before = vt::viewport_offset(t);
  vt::scroll_viewport(t, lines);
  const int64_t moved = int64_t(before) - int64_t(vt::viewport_offset(t));
  // The part of a line is dropped when the viewport moved less than asked, as at the top of the
  // history, and at the bottom.
  view.scroll_px = moved != lines || vt::viewport_active(t) ? 0 : offset - float(lines) * lh;
}

}

void terminal_input_sent(Terminal_View &view, vt::Terminal &t, int64_t now_ns) {
  view.last_input = now_ns;
  view.scroll_px = 0;
  vt::scroll_viewport_to_bottom(t);
  vt::clear_selection(t);
}

Pointer_Result terminal_mouse(Terminal_View &view, vt::Session &s, const Terminal_Pointer &in) {
  Pointer_Result result;
  if (in.scrollbar_busy)
    return result;
  vt::Terminal_Lock lock(s);
  vt::Terminal &t = *s.terminal;
  // Shift takes the mouse back from a program that tracks it, so text can still be selected.
  if (t.modes.mouse != vt::Mouse_Mode::None && !(in.mods & vt::MOD_SHIFT)) {
    tracked(view, s, in);
    return result;
  }
  if (in.clicked[0] && in.hovered && (in.mods & vt::MOD_CONTROL) && in.on_link) {
    result.open_link = true;
    return result;
  }
  result.selection_made = select(view, t, in);
  result.context_menu = in.clicked[1] && in.hovered;
  result.paste_primary = in.clicked[2] && in.hovered;
  wheel(view, s, in);
  return result;
}

void terminal_focus(Terminal_View &view, vt::Session &s, bool focused, int64_t now_ns) {
  if (focused == view.focused)
    return;
  view.focused = focused;
  view.last_input = now_ns;
  vt::Terminal_Lock lock(s);
  vt::emit(*s.terminal, vt::focus_encode(*s.terminal, focused));
}

bool terminal_paste(Terminal_View &view, vt::Session &s, std::string_view text, bool allow_unsafe) {
  vt::Terminal_Lock lock(s);
  vt::Terminal &t = *s.terminal;
  const bool bracketed = t.modes.bracketed_paste;
  // The same `bracketed` value decides the check and the encoding. A refusal comes before
  // terminal_input_sent, so viewport and selection stay as they were.
  if (!allow_unsafe && !bracketed && !vt::paste_is_safe(text))
    return false;
  terminal_input_sent(view, t, platform::now_ns());
  vt::emit(t, vt::paste_encode(text, bracketed));
  return true;
}

std::string terminal_copy(vt::Session &s) {
  vt::Terminal_Lock lock(s);
  return vt::selection_text(*s.terminal);
}

}
