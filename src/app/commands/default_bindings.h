// The built-in key bindings, added to every key map before the user's key-bindings file.
#pragma once
#include <cstddef>
#include <string_view>

#include "keymap/keymap.h"

namespace app {

struct Default_Binding {
  const char *command;
  const char *mac_chord;    // the chord of the macOS table, kept beside ours for reference
  const char *linux_chord;  // the chord bound here
  const char *when;         // empty: always
};

constexpr size_t DEFAULT_BINDING_COUNT = 250;
extern const Default_Binding DEFAULT_BINDINGS[DEFAULT_BINDING_COUNT];
// Keys the macOS menu bar handled through its items' key equivalents (quit).
constexpr size_t MENU_KEY_BINDING_COUNT = 1;
extern const Default_Binding MENU_KEY_BINDINGS[MENU_KEY_BINDING_COUNT];

// Keys Linux users bring from other editors (Ctrl+Y redoing, Ctrl+Shift+I formatting the document)
// and from file managers (Enter opens, Shift+Delete deletes for good), beside the table's own.
// Being later, such a key is the one menus and the palette show for its command.
constexpr size_t LINUX_KEY_BINDING_COUNT = 4;
extern const Default_Binding LINUX_KEY_BINDINGS[LINUX_KEY_BINDING_COUNT];
// Keys of older X11 programs kept beside the table's own chord (Ctrl+Insert, Shift+Insert and
// Shift+Delete for the clipboard, Ctrl++ and the keypad's plus and minus for the zoom). Bound before
// the table, so menus and the palette show its chord ("Ctrl+C", not "Ctrl+INSERT").
constexpr size_t LINUX_EXTRA_KEY_BINDING_COUNT = 6;
extern const Default_Binding LINUX_EXTRA_KEY_BINDINGS[LINUX_EXTRA_KEY_BINDING_COUNT];

// Adds the older programs' keys, the built-in rows, then the menu keys and the Linux keys, in order
// after whatever the key map holds. A row
// that does not bind is an internal error and stops the program naming its chord.
void default_bindings(keymap::Keymap &map);
// A window's key map: the built-in bindings with the user's key-bindings file applied over them
// (its diagnostics are shown on the open file by the configuration reload, not here).
void build_keymap(keymap::Keymap &map, std::string_view keybindings_text);

}
