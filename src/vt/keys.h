// Keys and the encoders that turn what the user does into the bytes a program reads: keys with
// their text, mouse reports, focus reports and pastes. The bytes follow the terminal's modes as the
// program set them (cursor-key and keypad modes, the kitty keyboard flags, mouse tracking and its
// format, focus events, bracketed paste). Every call is made with the session's terminal lock held.
#pragma once
#include "vt/terminal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vt {

// Physical keys; the values are the ones the input code's key table uses.
enum class Key : int32_t {
  UNIDENTIFIED = 0,
  BACKQUOTE = 1,
  BACKSLASH = 2,
  BRACKET_LEFT = 3,
  BRACKET_RIGHT = 4,
  COMMA = 5,
  DIGIT_0 = 6,  // DIGIT_1 … DIGIT_9 follow
  DIGIT_9 = 15,
  EQUAL = 16,
  INTL_BACKSLASH = 17,
  A = 20,  // B … Z follow
  Z = 45,
  MINUS = 46,
  PERIOD = 47,
  QUOTE = 48,
  SEMICOLON = 49,
  SLASH = 50,
  ALT_LEFT = 51,
  ALT_RIGHT = 52,
  BACKSPACE = 53,
  CAPS_LOCK = 54,
  CONTEXT_MENU = 55,
  CONTROL_LEFT = 56,
  CONTROL_RIGHT = 57,
  ENTER = 58,
  META_LEFT = 59,
  META_RIGHT = 60,
  SHIFT_LEFT = 61,
  SHIFT_RIGHT = 62,
  SPACE = 63,
  TAB = 64,
  DELETE = 68,
  END = 69,
  HOME = 71,
  INSERT = 72,
  PAGE_DOWN = 73,
  PAGE_UP = 74,
  ARROW_DOWN = 75,
  ARROW_LEFT = 76,
  ARROW_RIGHT = 77,
  ARROW_UP = 78,
  NUM_LOCK = 79,
  NUMPAD_0 = 80,  // NUMPAD_1 … NUMPAD_9 follow
  NUMPAD_9 = 89,
  NUMPAD_ADD = 90,
  NUMPAD_DECIMAL = 95,
  NUMPAD_DIVIDE = 96,
  NUMPAD_ENTER = 97,
  NUMPAD_EQUAL = 98,
  NUMPAD_MULTIPLY = 104,
  NUMPAD_SUBTRACT = 107,
  ESCAPE = 120,
  F1 = 121,  // F2 … F25 follow
  F25 = 145,
  PASTE = 175,
};

enum class Key_Action : uint8_t { Release = 0, Press = 1, Repeat = 2 };

// Modifier bits as the window system gives them, plus the right-hand Alt mark.
inline constexpr uint16_t MOD_SHIFT = 1, MOD_CONTROL = 2, MOD_ALT = 4, MOD_SUPER = 8, MOD_CAPS_LOCK = 16,
                          MOD_NUM_LOCK = 32, MOD_RIGHT_ALT = 256;

// The kitty keyboard protocol's flags (CSI > u and friends); libvterm has none of it.
inline constexpr uint8_t KITTY_DISAMBIGUATE = 1, KITTY_EVENT_TYPES = 2, KITTY_ALTERNATE_KEYS = 4,
                         KITTY_ALL_AS_ESCAPES = 8, KITTY_ASSOCIATED_TEXT = 16;
uint8_t kitty_flags(const Terminal &t);

// The bytes of a key with its text (UTF-8, empty for keys that type none), a prefix of `out`;
// empty when the key sends nothing. `unshifted` 0 takes the text's first code point. Alt sends an
// escape first (Linux terminals' Meta); Super is never encoded.
std::string_view encode_key(Terminal &t, Key key, uint16_t mods, std::string_view text, char *out, size_t capacity,
                            Key_Action action, uint32_t unshifted = 0);

enum class Mouse_Action : uint8_t { Press = 0, Release = 1, Motion = 2 };
enum class Mouse_Button : uint8_t { None = 0, Left = 1, Right = 2, Middle = 3, Four = 4, Five = 5 };

// A mouse report at pixel position x, y of the grid (cells of `cell_width` × `cell_height`), a
// prefix of `out`; empty unless the program turned mouse tracking on. Motion is reported only when
// the cell changed since the last report, and with no button held only in any-motion mode.
std::string_view encode_mouse(Terminal &t, Mouse_Action action, Mouse_Button button, uint16_t mods, bool any_pressed,
                              char *out, size_t capacity, double x, double y);

// The focus report (CSI I, CSI O), empty unless the program asked for them (1004).
std::string focus_encode(Terminal &t, bool gained);

// Whether text can be typed into a program that cannot tell a paste from typing: no byte 0x7F and
// no byte below 0x20 but TAB.
bool paste_is_safe(std::string_view text);
// The bytes of a paste: line feeds (and CR LF pairs) as CR, as terminals send them; with
// `bracketed`, inside the paste markers with every ESC taken out, so that the text cannot end the
// bracket early.
std::string paste_encode(std::string_view text, bool bracketed);

}
