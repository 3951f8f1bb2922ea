// Key and character input of an application window: the route of every key press through the
// terminal, the shortcut recorder, focused text fields, modal editing and the key map, typed
// characters for the focused terminal or editor, and the "when" context of key bindings.
#pragma once
#include <cstdint>

#include "keymap/keymap.h"

namespace platform {
struct Platform_Window;
}

namespace app {

struct App_Window;

// A key press as a stroke: control 2, alt 4, super ("cmd") 1, shift 8, and the key's name.
keymap::Key_Stroke make_stroke(int glfw_key, int glfw_mods);
// The key procedure of every window; true when the key was handled.
bool on_key(platform::Platform_Window *window, int key, int action, int mods);
// The character procedure of every window.
void on_char(platform::Platform_Window *window, uint32_t code_point);
// Delivers one character to the focused terminal or editor.
void type_char(App_Window *window, uint32_t code_point);
// The "when" context, built fresh for each key press and each menu or palette query.
keymap::Context key_context(App_Window *window);

}
