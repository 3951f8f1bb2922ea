// Keys as they leave the platform layer: the key map's own stroke (its modifiers and the key's
// name) and what the key did. No window-system key code or modifier bit goes further.
#pragma once
#include "keymap/keymap.h"

#include <cstdint>
#include <string_view>

namespace platform {

enum class Key_Action : uint8_t { Press, Repeat, Release };

struct Key_Event {
  keymap::Key_Stroke stroke;  // the key's name is empty for a key the key map does not name
  Key_Action action = Key_Action::Press;
  bool alt_key = false;  // the key is Alt itself (the menu bar opens on Alt pressed alone)
};

// The key map's name of a GLFW key: "a" to "z", "0" to "9", punctuation, "space", "enter" (Return
// and keypad Enter), "escape", "tab", "backspace", "delete", arrows, "pageup", "pagedown", "home",
// "end", "f1" to "f12"; empty for every other key.
std::string_view key_name(int glfw_key);
// A key as a stroke: control, alt, super ("cmd") and shift, and the key's name; lock keys are
// left out.
keymap::Key_Stroke key_stroke(int glfw_key, int glfw_mods);
Key_Event key_event(int glfw_key, int glfw_action, int glfw_mods);

}
