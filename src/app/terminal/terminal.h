// The terminals of a window's bottom panel: each one's session (the shell and the emulator), view,
// title and last reported folder; making them with the user's settings, the events they report,
// closing them, their font and cursor settings, the find bar over the active one, and the keys and
// typed characters that reach them.
#pragma once
#include "ui/terminal_view.h"
#include "vt/session.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/schema.h"
#include "keymap/keymap.h"
#include "platform/keys.h"
#include "session/session_file.h"

namespace app {

struct App_Window;

struct Terminal {
  int64_t id = 0;  // from the window's terminal counter
  vt::Session *session = nullptr;
  ui::Terminal_View view;
  std::string title;       // on the tab and in the session; the shell's name until a program sets one
  std::string cwd;         // the folder the shell last reported, empty until it does
  std::string folder;      // the folder it was opened in (empty: the window's, else HOME)
  int64_t started_at = 0;  // when its shell started, monotonic ns
  bool ended = false;      // its shell ended at once and no other was left: kept to show why
};

// A shell that ends this soon after its start, before anything was sent to it, did not start.
constexpr int64_t SHELL_AT_ONCE_NS = 5'000'000'000;

// Opens a terminal in `folder` (empty: the window's folder, else HOME), appends it and makes it
// active. Nil when it could not be started: the user is told why ("Could not start a terminal"
// with the error's name) and the list is left as it was.
Terminal *terminal_new(App_Window *window, std::string_view folder);
// A terminal opened at a folder (the explorer's "Open in Integrated Terminal"): on success the
// panel shows the terminals and the new one has the keyboard.
bool terminal_open_in(App_Window *window, std::string_view folder);
// Closes terminal `index`; the active index stays in the list. Closing the last one closes the
// find bar, gives the editor the keyboard when the terminal had it and hides the panel when it
// showed the terminals.
void terminal_close(App_Window *window, int index);
// Ends the terminal's session (hanging up its shell) and frees it.
void terminal_free(Terminal *terminal);
// Frees every terminal of the window: window close and quit.
void terminals_destroy(App_Window *window);
// Handles one event of terminal `index`; true when it closed the terminal. A shell that exited at
// once keeps its terminal: the reason is written on it and the next shell started there.
bool terminal_event(App_Window *window, int index, const vt::Event &event);
// The events of every terminal the panel did not draw this frame, last terminal first; the
// terminal font followed when the editor's font changed.
void terminals_frame(App_Window *window, const Terminal *drawn);
// The terminal the panel draws this frame (it takes that one's events itself), null when none.
const Terminal *drawn_terminal(const App_Window *window);
// Works out the terminal font from the settings and the editor font and sets it on every view
// when it changed.
void terminal_apply_font(App_Window *window);
// The cursor's default shape and blink from the settings. Terminal lock held.
void terminal_cursor(Terminal &terminal, const config::Settings &settings);
// After the window's settings were read again: fonts, cursors and the views' copies.
void terminals_apply_settings(App_Window *window);
// Reopens a session's terminals, each in its folder with its title, and the active one.
void terminals_restore(App_Window *window, const std::vector<session::Terminal> &saved, int64_t active);
// Test hook: how a session's threads are started (null: pthread_create).
extern vt::Create_Thread terminal_create_thread;

// The find bar: opened on the active terminal, its query applied, stepped, closed.
void terminal_show_find(App_Window *window);
void terminal_hide_find(App_Window *window);
// The bar's frame over the active terminal, drawn at the top right of (x, y, width).
void terminal_find_frame(App_Window *window, float x, float y, float width);
void terminal_find_query_changed(App_Window *window);
void terminal_find_step(App_Window *window, bool forward);

// What the panel does with a link a terminal gives: web and mail links go to the desktop's
// opener, file links open here (a folder is revealed in the explorer), anything else is refused
// with "Not opened: %s".
void terminal_open_link(App_Window *window, std::string_view url);
// "%d characters: %.80s" for a clipboard text: characters counted, cut on a character boundary.
std::string clipboard_preview(std::string_view text);

// The window's active terminal, null when it has none.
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
// A text pasted into the active terminal by the same rule (a middle click pastes the primary
// selection).
void terminal_paste_text(App_Window *window, const std::string &text);

}
