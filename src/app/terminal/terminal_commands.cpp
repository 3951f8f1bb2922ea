// The terminal panel's twelve commands: toggling and making terminals, closing and cycling them, copy,
// paste and select all, and the find bar's.
#include "app/commands/command_groups.h"
#include "app/commands/commands.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "app/terminal/terminal.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "ui/terminal_input.h"
#include "vt/selection.h"

#include <algorithm>
#include <string>

namespace app {

// Puts the terminal commands into the command table and holds the functions behind them, which
// work on the window's active terminal and its panel. Copy and paste do nothing without a session,
// and both ways of pasting end in one function that may ask first. Toggling, making and opening a
// terminal meet in show_terminals, which makes the panel visible, picks its tab and moves the
// keyboard; it runs only once there is a terminal to show.
void terminal_copy_selection(App_Window *w) {
  Terminal *term = active_terminal(w);
  if (!term || !term->session)
    return;
  const std::string text = ui::terminal_copy(*term->session);
  if (!text.empty())
    platform::clipboard_set(w->platform, text);
}

void terminal_paste_clipboard(App_Window *w) { terminal_paste_text(w, platform::clipboard_get(w->platform)); }

void terminal_paste_text(App_Window *w, const std::string &text) {
  Terminal *term = active_terminal(w);
  if (!term || !term->session)
    return;
  // The first try passes false and comes back true when the text was sent; a false result means
  // the user has to agree first.
  if (text.empty() || ui::terminal_paste(term->view, *term->session, text, false))
    return;
  // Counts line breaks plus one: "a\nb" gives 2, and so does "a\n".
  const long lines = long(std::count(text.begin(), text.end(), '\n')) + 1;
  const std::string question = "Paste " + std::to_string(lines) + " lines into the terminal?";
  // Only a yes repeats the paste, now with true, which sends the text without asking again.
  if (platform::confirm(question,
                        "The program running in the terminal will see each line as typed, which may run commands.",
                        "Paste", "Cancel", false))
    ui::terminal_paste(term->view, *term->session, text, true);
}

namespace {

bool panel_shows_terminals(const App_Window *w) { return w->panel.visible && w->panel.tab == Panel_Tab::Terminal; }

void show_terminals(App_Window *w) {
  w->panel.visible = true;
  w->panel.tab = Panel_Tab::Terminal;
  w->focus = Focus::Terminal;
  // Called after the focus has been set, as in toggle_terminal.
  keyboard_moves(w);
}

}

bool terminal_open_in(App_Window *w, std::string_view folder) {
  if (!terminal_new(w, folder))
    return false;
  show_terminals(w);
  return true;
}

namespace {

void toggle_terminal(App_Window *w) {
  // Hides the panel only when the terminal is both shown and focused. If the panel is hidden, on
  // another tab, or the editor has the keyboard, the command brings the terminal forward instead.
  if (panel_shows_terminals(w) && w->focus == Focus::Terminal) {
    w->panel.visible = false;
    w->focus = Focus::Editor;
    keyboard_moves(w);
    return;
  }
  // The first toggle makes a terminal; when that fails, the panel and the focus stay as they were.
  if (w->terminals.empty() && !terminal_new(w, ""))
    return;
  show_terminals(w);
}

void new_terminal(App_Window *w) {
  terminal_new(w, "");
  if (w->terminals.empty() && !terminal_new(w, ""))
    return;
  show_terminals(w);
}

// Wraps around at both ends. The count is added because % keeps the sign in C++: with 3 terminals,
// stepping -1 from 0 gives -1, then 2.
void focus_by(App_Window *w, int step) {
  const int count = int(w->terminals.size());
  if (count > 0)
    w->active_terminal = ((w->active_terminal + step) % count + count) % count;
}

}

void register_terminal_commands() {
  commands["workbench.action.terminal.toggleTerminal"] = toggle_terminal;
  commands["workbench.action.terminal.new"] = new_terminal;
  commands["workbench.action.terminal.kill"] = [](App_Window *w) {
    if (!w->terminals.empty())
      terminal_close(w, w->active_terminal);
  };
  commands["workbench.action.terminal.focusNext"] = [](App_Window *w) { focus_by(w, 1); };
  commands["workbench.action.terminal.focusPrevious"] = [](App_Window *w) { focus_by(w, -1); };
  commands["workbench.action.terminal.copySelection"] = terminal_copy_selection;
  commands["workbench.action.terminal.paste"] = terminal_paste_clipboard;
  commands["workbench.action.terminal.selectAll"] = [](App_Window *w) {
    if (Terminal *term = active_terminal(w); term && term->session) {
      // The emulator is shared with the session's threads, so its selection is changed only under
      // the lock.
      vt::Terminal_Lock lock(*term->session);
      vt::select_all(*term->session->terminal);
      // Changing the selection draws nothing by itself; this asks the window for a frame that
      // shows it.
      if (w->platform)
        w->platform->wants_frame = true;
    }
  };
  commands["workbench.action.terminal.focusFind"] = terminal_show_find;
  commands["workbench.action.terminal.findNext"] = [](App_Window *w) { terminal_find_step(w, true); };
  commands["workbench.action.terminal.findPrevious"] = [](App_Window *w) { terminal_find_step(w, false); };
  commands["workbench.action.terminal.hideFind"] = [](App_Window *w) {
    terminal_hide_find(w);
    // Without a terminal the focus stays where it is, since nothing there could take the keys.
    if (!w->terminals.empty())
      w->focus = Focus::Terminal;
  };
}

}
