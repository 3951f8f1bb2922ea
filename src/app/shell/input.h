// Key and character input of an application window: the route of every key press through the
// terminal, the shortcut recorder, focused text fields, modal editing and the key map, typed
// characters for the focused terminal or editor, and the "when" context of key bindings.
#pragma once
#include <cstdint>

#include "keymap/keymap.h"
#include "platform/keys.h"

namespace platform {
struct Platform_Window;
}

namespace app {

struct App_Window;
enum class Keyboard_Field : uint8_t;

// Who takes the keyboard: the one answer the key route, the character route and the "when"
// context follow.
enum class Keyboard_Owner : uint8_t {
  Menu_Bar,     // a menu of the menu bar is about to open (an open one takes the keys itself)
  Dialog,       // the add-database dialog, which reads the keyboard itself
  Modal_Field,  // quick open, the shortcuts editor, the explorer's name input or a rename field
  Terminal,     // the focused terminal
  Field,        // a view's text field: find, the search view, a search editor, SQL, the commit message
  Editor,       // the text of the focused editor
  None,         // keys go to the key map alone; typed characters go nowhere
};
Keyboard_Owner keyboard_owner(App_Window *window);
// A text field takes the keyboard (`holds`) or lets it go, when it gains or loses focus and again
// in each frame that draws it. The field that took it last has it, but a modal field keeps it from
// the others; a field letting go of a keyboard another field holds changes nothing.
void hold_keyboard(App_Window *window, Keyboard_Field field, bool holds);
// Whether the field has the keyboard.
bool holds_keyboard(const App_Window *window, Keyboard_Field field);
// Whether the stroke would reach the window's key map from where the keyboard is (under an open
// menu, from where it was before): false when the focused editor's modal engine takes it.
bool chord_reaches_key_map(App_Window *window, const keymap::Key_Stroke &stroke, const keymap::Context &context);
// A command gives the keyboard to another place (a side bar view, the terminal or its find field,
// the editor): quick open and the picker it hosts, which had the keyboard, close as Escape closes
// them.
void keyboard_moves(App_Window *window);
// At the start of a frame, before its widgets: a command that moved the focus since the last frame
// (Ctrl+`, a view's shortcut) takes the keyboard from the text field that had it, which would
// otherwise go on taking the characters typed for the terminal or editor.
void keyboard_frame_begin(App_Window *window);
// At the end of a frame: the focus its clicks left, which moves of the next frames are seen against.
void keyboard_frame_end(App_Window *window);

// The key procedure of every window; true when the key was handled.
bool on_key(platform::Platform_Window *window, const platform::Key_Event &event);
// The character procedure of every window.
void on_char(platform::Platform_Window *window, uint32_t code_point);
// Delivers one character to the focused terminal or editor.
void type_char(App_Window *window, uint32_t code_point);
// The "when" context, built fresh for each key press and each menu or palette query.
keymap::Context key_context(App_Window *window);

}
