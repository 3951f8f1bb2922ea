/*
 * Turns the numbers of a GLFW key callback into a Key_Event. key_name gives the key's name,
 * key_stroke joins it with the modifiers, and the shorter key_event adds the action and the raw
 * codes; the longer one builds on that and adds the layout's character. Names are views of string
 * literals, so they stay valid for the whole run.
 */
#include "platform/keys.h"

#include "base/utf8.h"

#include <GLFW/glfw3.h>

namespace platform {

std::string_view key_name(int key) {
  static const char *const LETTERS[26] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                          "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
  static const char *const DIGITS[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  static const char *const FUNCTION[12] = {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12"};
  // GLFW numbers each of these three groups consecutively, so a subtraction gives the index:
  // GLFW_KEY_C - GLFW_KEY_A is 2, which is "c".
  if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z)
    return LETTERS[key - GLFW_KEY_A];
  if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9)
    return DIGITS[key - GLFW_KEY_0];
  if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F12)
    return FUNCTION[key - GLFW_KEY_F1];
  switch (key) {
  case GLFW_KEY_APOSTROPHE: return "'";
  case GLFW_KEY_COMMA: return ",";
  case GLFW_KEY_MINUS: return "-";
  case GLFW_KEY_PERIOD: return ".";
  case GLFW_KEY_SLASH: return "/";
  case GLFW_KEY_SEMICOLON: return ";";
  case GLFW_KEY_EQUAL: return "=";
  case GLFW_KEY_LEFT_BRACKET: return "[";
  case GLFW_KEY_BACKSLASH: return "\\";
  case GLFW_KEY_RIGHT_BRACKET: return "]";
  case GLFW_KEY_GRAVE_ACCENT: return "`";
  case GLFW_KEY_SPACE: return "space";
  case GLFW_KEY_ESCAPE: return "escape";
  case GLFW_KEY_ENTER:
  case GLFW_KEY_KP_ENTER: return "enter";
  case GLFW_KEY_TAB: return "tab";
  case GLFW_KEY_BACKSPACE: return "backspace";
  case GLFW_KEY_DELETE: return "delete";
  case GLFW_KEY_INSERT: return "insert";
  case GLFW_KEY_KP_ADD: return "numpad_add";
  case GLFW_KEY_KP_SUBTRACT: return "numpad_subtract";
  case GLFW_KEY_RIGHT: return "right";
  case GLFW_KEY_LEFT: return "left";
  case GLFW_KEY_DOWN: return "down";
  case GLFW_KEY_UP: return "up";
  case GLFW_KEY_PAGE_UP: return "pageup";
  case GLFW_KEY_PAGE_DOWN: return "pagedown";
  case GLFW_KEY_HOME: return "home";
  case GLFW_KEY_END: return "end";
  default: return {};
  }
}

// Control and shift with GLFW_KEY_P become MOD_CTRL | MOD_SHIFT and "p". Bits not tested here are
// dropped, so caps lock does not alter a stroke.
base::Key_Stroke key_stroke(int key, int mods) {
  base::Key_Stroke s;
  if (mods & GLFW_MOD_CONTROL)
    s.mods |= base::MOD_CTRL;
  if (mods & GLFW_MOD_ALT)
    s.mods |= base::MOD_ALT;
  if (mods & GLFW_MOD_SUPER)
    s.mods |= base::MOD_CMD;
  if (mods & GLFW_MOD_SHIFT)
    s.mods |= base::MOD_SHIFT;
  s.key = key_name(key);
  return s;
}

Key_Event key_event(int key, int action, int mods) {
  // An action that is neither release nor repeat counts as a press.
  Key_Action a = action == GLFW_RELEASE  ? Key_Action::Release
                 : action == GLFW_REPEAT ? Key_Action::Repeat
                                         : Key_Action::Press;
  Key_Event e{key_stroke(key, mods), a, key == GLFW_KEY_LEFT_ALT || key == GLFW_KEY_RIGHT_ALT};
  e.key = key;
  e.mods = mods;
  return e;
}

Key_Event key_event(int key, int scancode, int action, int mods) {
  Key_Event e = key_event(key, action, mods);
  // GLFW gives null for keys that print nothing, and layout then stays 0. On a French layout
  // GLFW_KEY_Q yields 'a' here while the stroke's name remains "q".
  if (const char *name = glfwGetKeyName(key, scancode)) {
    const std::string_view text(name);
    if (!text.empty())
      e.layout = uint32_t(base::decode_utf8(text, 0).c);
  }
  return e;
}

}
