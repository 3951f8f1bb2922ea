// A terminal of the window's bottom panel: its session (the shell and the emulator) and its view.
// The panel that makes, shows and closes terminals builds on this; what is here is what keys,
// typed characters and the copy and paste commands need.
#pragma once
#include "ui/terminal_view.h"
#include "vt/session.h"

#include <cstdint>

#include "keymap/keymap.h"
#include "platform/keys.h"

namespace app {

struct App_Window;

struct Terminal {
  vt::Session *session = nullptr;
  ui::Terminal_View view;
};

// The window's active terminal, nil when it has none.
Terminal *active_terminal(App_Window *window);

// A key while the terminal has the keyboard: true when the terminal took it. Keys that run
// Super (Command) shortcuts, a pending chord's second stroke, the panel's own commands (toggle
// the terminal or the panel, a new terminal, quick open, the command palette) and Ctrl+Shift
// strokes bound to a terminal command are left to the key map.
bool terminal_on_key(App_Window *window, const platform::Key_Event &event, const keymap::Context &context);
// A typed character for the focused terminal.
void terminal_type_char(App_Window *window, uint32_t code_point);
// Whether the focused, active terminal has a selection.
bool terminal_has_selection(App_Window *window);

// The copy and paste commands: copy leaves the clipboard alone when nothing is selected; paste
// asks before sending a text that a program without bracketed paste would run line by line.
void terminal_copy_selection(App_Window *window);
void terminal_paste_clipboard(App_Window *window);

}
