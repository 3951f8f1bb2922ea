// Keys as they leave the platform layer: the stroke the key map matches (its modifiers and the
// key's name) and what the key did, with the window system's key code, modifier bits and the key's
// character in the current layout for the terminal, whose encoders take them.
#pragma once
#include <cstdint>
#include <string_view>

#include "base/key_stroke.h"

namespace platform {

enum class Key_Action : uint8_t { Press, Repeat, Release };

struct Key_Event {
  base::Key_Stroke stroke;  // the key's name is empty for a key the key map does not name
  Key_Action action = Key_Action::Press;
  bool alt_key = false;  // the key is Alt itself (the menu bar opens on Alt pressed alone)
  int key = -1;          // the window system's key code (GLFW_KEY_*)
  int mods = 0;          // its modifier bits: shift 1, control 2, alt 4, super 8, caps lock 16, num lock 32
  uint32_t layout = 0;   // the first character of the key's name in the keyboard layout, 0 when none
};

// The key map's name of a GLFW key: "a" to "z", "0" to "9", punctuation, "space", "enter" (Return
// and keypad Enter), "escape", "tab", "backspace", "delete", arrows, "pageup", "pagedown", "home",
// "end", "f1" to "f12"; empty for every other key.
std::string_view key_name(int glfw_key);
// A key as a stroke: control, alt, super ("cmd") and shift, and the key's name; lock keys are
// left out.
base::Key_Stroke key_stroke(int glfw_key, int glfw_mods);
Key_Event key_event(int glfw_key, int glfw_action, int glfw_mods);
// The same with the key's layout character, which the window system tells from the scancode.
Key_Event key_event(int glfw_key, int scancode, int glfw_action, int glfw_mods);

}
