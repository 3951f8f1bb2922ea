// Modal editing in a window: the glue between the modal engine (package `vim`) and the window's
// tabs. It makes a tab's modal state on first use while the window's "vim.enabled" flag is on,
// routes the focused editor's key presses and typed characters into the engine, lends the engine
// a host (clipboard, shown lines, text width, syntax) for each key, carries out what a key asks of
// the application (saving, closing, opening, splitting, scrolling, messages), and gives the view
// what it shows of the modal state: the status text, the caret shape and carets, the prompt row and
// the matches of the last search. Everything runs on the main thread.
#pragma once
#include "keymap/keymap.h"
#include "vim/vim.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

struct App_Window;
struct Tab;

// The tab's modal state, made on first use; null while the window's flag is off or without a tab.
vim::State *vim_of(App_Window *window, Tab *tab);
// A key press in the focused text editor, before the window's key map; true when the engine took
// it. A plain character key is taken in every mode but Insert and Replace, its character then
// arriving through `vim_on_char`.
bool vim_on_key(App_Window *window, Tab *tab, const keymap::Key_Stroke &stroke, const keymap::Context &context);
// Whether a chord with a modifier would start or continue one of the engine's commands in the tab
// as it stands (Ctrl+V or Ctrl+Q in Normal mode), so that the key map never sees it there.
bool vim_takes_chord(App_Window *window, Tab *tab, const keymap::Key_Stroke &stroke, const keymap::Context &context);
// A typed character; true when the engine took it.
bool vim_on_char(App_Window *window, Tab *tab, uint32_t code_point);
// Feeds one key and carries out its outcome; answers the outcome.
vim::Outcome vim_feed_key(App_Window *window, Tab *tab, vim::Key key);
// Replaces the window's prompt text unless it already is this text; empty: no prompt row.
void vim_set_prompt(App_Window *window, std::string_view text);

// The status-bar text of the active editor's modal state: a message of the last 6 s, else the
// mode's label with the recording register and the pending keys, else "-- NORMAL --"; empty
// without a modal state.
std::string vim_status(App_Window *window);
// Before the tab's view is drawn: the caret shape and carets of the mode, and in the focused pane
// the matches of the last search in the shown text.
void vim_view(App_Window *window, Tab *tab, bool focused);
// After the view is drawn: a mouse click or an editor command that moved the cursors brings the
// mode in line.
void vim_after_draw(Tab *tab);
// The prompt row over the bottom of the pane rectangle, while a prompt is open.
void draw_vim_prompt(App_Window *window, float x, float y, float width, float height);

// The window's flag follows the setting; turning it off ends the modal state of every tab.
void vim_set_enabled(App_Window *window, bool enabled);
// A tab freed or rebound to another document: its modal state and match cache go (its listener
// leaves the buffer).
void vim_tab_freed(Tab *tab);

}
