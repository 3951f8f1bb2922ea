/*
 * Turns keys, mouse actions, focus changes and pastes into the bytes a program reads. encode_key
 * writes the kitty CSI u form itself when the flags call for it; otherwise plain text goes out as
 * it is, some Control chords come from a table, and the rest is asked of libvterm. libvterm's
 * answer is collected by redirecting its output into a string through `captured`. Key and mouse
 * results are then copied into the caller's buffer by `into`, while focus reports and pastes are
 * returned as strings.
 */
#include "vt/keys.h"

#include "base/utf8.h"
#include "vt/terminal_impl.h"

#include <algorithm>
#include <cstring>

namespace vt {
namespace {

// What libvterm writes while `body` runs, instead of sending it to the shell.
template <typename Body> std::string captured(Terminal &t, Body body) {
  // The flush comes before the redirection, so that what it writes does not end up in `out`. Calls
  // must not nest: the inner one would clear `capture` and the outer one would lose what follows.
  std::string out;
  Terminal_Impl &m = *t.impl;
  flush(m);
  m.capture = &out;
  body(m);
  m.capture = nullptr;
  return out;
}

// A sequence longer than the buffer is dropped whole, since half an escape sequence would be read
// as something else; the caller cannot tell this from a key that sends nothing.
std::string_view into(const std::string &bytes, char *out, size_t capacity) {
  if (bytes.empty() || bytes.size() > capacity)
    return {};
  std::memcpy(out, bytes.data(), bytes.size());
  return std::string_view(out, bytes.size());
}

VTermModifier vterm_mods(uint16_t mods) {
  int m = 0;
  if (mods & MOD_SHIFT)
    m |= VTERM_MOD_SHIFT;
  if (mods & MOD_ALT)
    m |= VTERM_MOD_ALT;
  if (mods & MOD_CONTROL)
    m |= VTERM_MOD_CTRL;
  return VTermModifier(m);
}

// The keys libvterm encodes by itself; VTERM_KEY_NONE for the others.
VTermKey vterm_key(Key key) {
  const int k = int(key);
  if (k >= int(Key::F1) && k <= int(Key::F25))
    return VTermKey(VTERM_KEY_FUNCTION(k - int(Key::F1) + 1));
  if (k >= int(Key::NUMPAD_0) && k <= int(Key::NUMPAD_9))
    return VTermKey(VTERM_KEY_KP_0 + (k - int(Key::NUMPAD_0)));
  switch (key) {
  case Key::ENTER: return VTERM_KEY_ENTER;
  case Key::TAB: return VTERM_KEY_TAB;
  case Key::BACKSPACE: return VTERM_KEY_BACKSPACE;
  case Key::ESCAPE: return VTERM_KEY_ESCAPE;
  case Key::ARROW_UP: return VTERM_KEY_UP;
  case Key::ARROW_DOWN: return VTERM_KEY_DOWN;
  case Key::ARROW_LEFT: return VTERM_KEY_LEFT;
  case Key::ARROW_RIGHT: return VTERM_KEY_RIGHT;
  case Key::INSERT: return VTERM_KEY_INS;
  case Key::DELETE: return VTERM_KEY_DEL;
  case Key::HOME: return VTERM_KEY_HOME;
  case Key::END: return VTERM_KEY_END;
  case Key::PAGE_UP: return VTERM_KEY_PAGEUP;
  case Key::PAGE_DOWN: return VTERM_KEY_PAGEDOWN;
  case Key::NUMPAD_ENTER: return VTERM_KEY_KP_ENTER;
  case Key::NUMPAD_ADD: return VTERM_KEY_KP_PLUS;
  case Key::NUMPAD_SUBTRACT: return VTERM_KEY_KP_MINUS;
  case Key::NUMPAD_MULTIPLY: return VTERM_KEY_KP_MULT;
  case Key::NUMPAD_DIVIDE: return VTERM_KEY_KP_DIVIDE;
  case Key::NUMPAD_DECIMAL: return VTERM_KEY_KP_PERIOD;
  case Key::NUMPAD_EQUAL: return VTERM_KEY_KP_EQUAL;
  default: return VTERM_KEY_NONE;
  }
}

// The kitty protocol's code of the keys it sends as CSI code u; 0 for the others.
uint32_t kitty_functional(Key key) {
  switch (key) {
  case Key::ESCAPE: return 27;
  case Key::ENTER: return 13;
  case Key::TAB: return 9;
  case Key::BACKSPACE: return 127;
  default: return 0;
  }
}

// The protocol's bits are in another order than the MOD_ ones: Alt is 4 there and 2 here, Control
// 2 there and 4 here. Shift with Control gives 5, which kitty_sequence sends as 6.
uint32_t kitty_mods(uint16_t mods) {
  uint32_t m = 0;
  if (mods & MOD_SHIFT)
    m |= 1;
  if (mods & MOD_ALT)
    m |= 2;
  if (mods & MOD_CONTROL)
    m |= 4;
  if (mods & MOD_SUPER)
    m |= 8;
  if (mods & MOD_CAPS_LOCK)
    m |= 64;
  if (mods & MOD_NUM_LOCK)
    m |= 128;
  return m;
}

// CSI code[:shifted] ; mods[:event] ; text u, each part only when it says something.
std::string kitty_sequence(uint8_t flags, uint32_t code, uint32_t shifted, uint16_t mods, Key_Action action,
                           std::string_view text) {
  std::string out = "\x1b[" + std::to_string(code);
  if ((flags & KITTY_ALTERNATE_KEYS) && shifted && shifted != code)
    out += ":" + std::to_string(shifted);
  const uint32_t m = kitty_mods(mods) + 1;
  const int event = (flags & KITTY_EVENT_TYPES) ? (action == Key_Action::Repeat    ? 2
                                                   : action == Key_Action::Release ? 3
                                                                                   : 1)
                                                : 1;
  const bool with_text = (flags & KITTY_ASSOCIATED_TEXT) && !text.empty() && action != Key_Action::Release &&
                         !(mods & (MOD_CONTROL | MOD_SUPER));
  // The fields are positional, so the modifiers are written even when they say nothing if an event
  // or text follows: a repeated "a" without modifiers becomes ESC [ 97 ; 1 : 2 u when event types
  // are on.
  if (m > 1 || event > 1 || with_text) {
    out += ";" + std::to_string(m);
    if (event > 1)
      out += ":" + std::to_string(event);
  }
  if (with_text) {
    out += ";";
    bool first = true;
    for (size_t at = 0; at < text.size();) {
      const base::Utf8_Char c = base::decode_utf8(text, at);
      at += size_t(c.len);
      if (!first)
        out += ":";
      out += std::to_string(uint32_t(c.c));
      first = false;
    }
  }
  return out + "u";
}

// Without the kitty flags, Control with these characters sends the control byte xterm sends,
// where libvterm would send CSI u, which shells do not read.
int legacy_control(uint32_t c) {
  // 0 is a real result here (the NUL byte of "2" and "@"), so a character without an entry gives
  // -1 and the caller must test for >= 0.
  switch (c) {
  case 'i': return 0x09;
  case 'j': return 0x0A;
  case 'm': return 0x0D;
  case '[':
  case '3': return 0x1B;
  case '2':
  case '@': return 0x00;
  case '4':
  case '\\': return 0x1C;
  case '5':
  case ']': return 0x1D;
  case '6':
  case '^': return 0x1E;
  case '7':
  case '/':
  case '-':
  case '_': return 0x1F;
  case '8': return 0x7F;
  default: return -1;
  }
}

}

uint8_t kitty_flags(const Terminal &t) { return t.impl->kitty[kitty_screen(*t.impl)]; }

std::string_view encode_key(Terminal &t, Key key, uint16_t mods, std::string_view text, char *out, size_t capacity,
                            Key_Action action, uint32_t unshifted) {
  // Keeps the six bits from Shift to Num Lock (1 + 2 + 4 + 8 + 16 + 32 = 0x3F) and drops the
  // right-hand Alt mark, 256.
  mods &= 0x3F;
  if (mods & MOD_SUPER)
    return {};
  if (unshifted == 0 && !text.empty()) {
    // Only ASCII letters can be turned back without knowing the keyboard layout: "A" with Shift
    // gives 65 + 32 = 97, while "!" stays 33.
    unshifted = uint32_t(base::decode_utf8(text, 0).c);
    if ((mods & MOD_SHIFT) && unshifted >= 'A' && unshifted <= 'Z')
      unshifted += 'a' - 'A';
  }
  const uint8_t flags = kitty_flags(t);
  // A key libvterm has a name for is not a text key even when it comes with text, so a keypad
  // digit goes to vterm_keyboard_key below, where the keypad mode counts.
  const bool text_key = unshifted != 0 && vterm_key(key) == VTERM_KEY_NONE;
  const bool modified = mods & (MOD_CONTROL | MOD_ALT);
  const uint32_t functional = kitty_functional(key);

  if (flags) {
    // Shift alone does not make a text key an escape code, as its text already shows it. Escape
    // takes the CSI u form under any flag, while Enter, Tab and Backspace go on to libvterm until
    // KITTY_ALL_AS_ESCAPES is set.
    const bool csi_u = text_key ? (flags & KITTY_ALL_AS_ESCAPES) || modified
                                : functional && (key == Key::ESCAPE || (flags & KITTY_ALL_AS_ESCAPES));
    if (action == Key_Action::Release && !((flags & KITTY_EVENT_TYPES) && csi_u))
      return {};
    if (csi_u) {
      uint32_t shifted = 0;
      if (text_key && (mods & MOD_SHIFT) && !text.empty()) {
        shifted = uint32_t(base::decode_utf8(text, 0).c);
      }
      return into(kitty_sequence(flags, text_key ? unshifted : functional, shifted, mods, action,
                                 text_key ? text : std::string_view()),
                  out, capacity);
    }
  }
  if (action == Key_Action::Release)
    return {};

  if (text_key) {
    if (!modified)
      return into(std::string(text), out, capacity);
    if ((mods & MOD_CONTROL) && !flags) {
      const int byte = legacy_control(unshifted);
      if (byte >= 0) {
        std::string bytes;
        // Alt puts an escape before the control byte, so Control, Alt and "[" together send 0x1B
        // 0x1B.
        if (mods & MOD_ALT)
          bytes += '\x1b';
        bytes += char(byte);
        return into(bytes, out, capacity);
      }
    }
    return into(captured(t, [&](Terminal_Impl &m) { vterm_keyboard_unichar(m.vt, unshifted, vterm_mods(mods)); }), out,
                capacity);
  }
  const VTermKey vk = vterm_key(key);
  if (vk == VTERM_KEY_NONE)
    return {};
  return into(captured(t, [&](Terminal_Impl &m) { vterm_keyboard_key(m.vt, vk, vterm_mods(mods)); }), out, capacity);
}

std::string_view encode_mouse(Terminal &t, Mouse_Action action, Mouse_Button button, uint16_t mods, bool, char *out,
                              size_t capacity, double x, double y) {
  // libvterm reports presses whatever the mode: only a program that asked gets them.
  if (t.modes.mouse == Mouse_Mode::None)
    return {};
  // The inner limits avoid a division by zero and a clamp with its bounds reversed; a position
  // outside the grid counts for its nearest edge cell. With cells 8 pixels wide, x = 20 is column
  // 2.
  const int col = std::clamp(int(x / std::max<uint32_t>(t.cell_width, 1)), 0, std::max(int(t.cols) - 1, 0));
  const int row = std::clamp(int(y / std::max<uint32_t>(t.cell_height, 1)), 0, std::max(int(t.rows) - 1, 0));
  const VTermModifier m = vterm_mods(mods);
  std::string bytes;
  if (action == Mouse_Action::Motion) {
    bytes = captured(t, [&](Terminal_Impl &im) { vterm_mouse_move(im.vt, row, col, m); });
  } else {
    // The move only places the pointer: a motion report it makes is not what was asked for.
    captured(t, [&](Terminal_Impl &im) { vterm_mouse_move(im.vt, row, col, m); });
    if (button == Mouse_Button::None)
      return {};
    // libvterm numbers the buttons as X does: 2 is the middle one, 3 the right one.
    const int number = button == Mouse_Button::Right ? 3 : button == Mouse_Button::Middle ? 2 : int(button);
    bytes =
        captured(t, [&](Terminal_Impl &im) { vterm_mouse_button(im.vt, number, action == Mouse_Action::Press, m); });
  }
  return into(bytes, out, capacity);
}

std::string focus_encode(Terminal &t, bool gained) {
  if (!t.modes.focus_events)
    return {};
  return captured(t, [&](Terminal_Impl &m) {
    if (gained)
      vterm_state_focus_in(m.state);
    else
      vterm_state_focus_out(m.state);
  });
}

bool paste_is_safe(std::string_view text) {
  // The cast matters where char is signed: the bytes of UTF-8 sequences would be negative and
  // count as below 0x20. A line feed fails the test, and an empty text passes it.
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == 0x7F || (b < 0x20 && b != '\t');
  });
}

std::string paste_encode(std::string_view text, bool bracketed) {
  std::string out;
  out.reserve(text.size() + 12);
  if (bracketed)
    out += "\x1b[200~";
  // "a", CR LF, "b", LF, "c" becomes "a", CR, "b", CR, "c"; a CR on its own is copied unchanged.
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      continue;  // the line feed that follows sends the one CR
    if (c == '\n')
      out += '\r';
    else if (c == '\x1b' && bracketed)
      continue;
    else
      out += c;
  }
  if (bracketed)
    out += "\x1b[201~";
  return out;
}

}
