// The shortcuts editor: a table over the window's content of every binding in force and of every
// titled command without one, filtered by a search text. The selected row's chord can be recorded
// anew or removed; each change is written into the user's keybindings.json and takes effect
// through the window's reload of its key bindings. Main thread only.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "keymap/keymap.h"

namespace app {

struct App_Window;

// One line of the table, rebuilt every frame.
struct Shortcut_Row {
  std::string_view command;  // borrowed from the key map or the title table
  std::string_view title;    // its palette title, or the id when it has none
  int64_t binding = -1;      // index in the window's key map; -1 for a command without a binding
  std::string label;         // the chord as the key map labels it; empty without a binding
  std::string_view when;     // the binding's clause text
  bool user = false;         // no built-in binding has the same command, key text and clause text
  // Other bindings of the key map that may answer the same chord (kept by the editor's state).
  std::span<const int64_t> conflicts;
};

// The command "workbench.action.openGlobalKeybindings": an empty search, the first row, the
// search field focused.
void shortcuts_open(App_Window *window);
// The filtered rows, sorted by title, then label (bytes). Fills the window's built-in key map
// first when it is empty.
std::vector<Shortcut_Row> build_rows(App_Window *window);
// Replaces (with a chord text) or removes (without) the row's binding in the user's file, then
// reloads the window's key bindings. A file with errors is not written: the user is told and the
// file opened. Answers whether the file was written.
bool edit_keybindings(App_Window *window, const Shortcut_Row &row, std::optional<std::string_view> chord);
// The recorder, handed every key press with a key name while recording; true when handled.
bool shortcuts_on_key(App_Window *window, const keymap::Key_Stroke &stroke);
// The chord text of the recorded strokes: "ctrl+", "alt+", "shift+", "cmd+", then the key; two
// strokes joined by a blank.
std::string recorded_keys(const App_Window *window);
// The tooltip of a row's conflicts: "Also bound to this key:" and a line per conflicting binding.
std::string conflict_tip(const App_Window *window, const Shortcut_Row &row);
// Removes the selected row's binding (nothing for a row without one).
void shortcuts_remove_selected(App_Window *window);
// While the editor is open and not recording, the keys it takes before the GUI sees them: Enter
// (and keypad Enter) starts recording and Ctrl+Shift+Backspace removes the selected row's
// binding. The focused search field would otherwise take them too: Enter would end its editing,
// and the removal chord would edit its text, putting the selection back on the first row before
// the binding of the selected one is removed. True when taken.
bool shortcuts_editor_key(App_Window *window, const keymap::Key_Stroke &stroke);
// Draws the editor and runs its keys, each frame while it is open.
void shortcuts_frame(App_Window *window);
// Frees the recorded strokes and the built-in key map; the window is closing.
void shortcuts_destroy(App_Window *window);

}
