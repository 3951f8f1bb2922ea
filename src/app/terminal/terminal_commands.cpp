// The terminal's commands that are here so far: copy, paste and select all. The panel's other commands are
// registered as not built until the panel exists.
#include "app/commands/command_groups.h"
#include "app/commands/commands.h"
#include "app/shell/window.h"
#include "app/terminal/terminal.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "ui/terminal_input.h"
#include "vt/selection.h"

#include <algorithm>
#include <string>

namespace app {

void terminal_copy_selection(App_Window *w) {
  Terminal *term = active_terminal(w);
  if (!term || !term->session)
    return;
  const std::string text = ui::terminal_copy(*term->session);
  if (!text.empty())
    platform::clipboard_set(w->platform, text);
}

void terminal_paste_clipboard(App_Window *w) {
  Terminal *term = active_terminal(w);
  if (!term || !term->session)
    return;
  const std::string text = platform::clipboard_get(w->platform);
  if (text.empty() || ui::terminal_paste(term->view, *term->session, text, false))
    return;
  const long lines = long(std::count(text.begin(), text.end(), '\n')) + 1;
  const std::string question = "Paste " + std::to_string(lines) + " lines into the terminal?";
  if (platform::confirm(question,
                        "The program running in the terminal will see each line as typed, which may run commands.",
                        "Paste", "Cancel", false))
    ui::terminal_paste(term->view, *term->session, text, true);
}

void register_terminal_commands() {
  register_not_built({"workbench.action.terminal.toggleTerminal", "workbench.action.terminal.new",
                      "workbench.action.terminal.kill", "workbench.action.terminal.focusNext",
                      "workbench.action.terminal.focusPrevious",
                      "workbench.action.terminal.focusFind", "workbench.action.terminal.findNext",
                      "workbench.action.terminal.findPrevious", "workbench.action.terminal.hideFind"});
  commands["workbench.action.terminal.copySelection"] = terminal_copy_selection;
  commands["workbench.action.terminal.paste"] = terminal_paste_clipboard;
  commands["workbench.action.terminal.selectAll"] = [](App_Window *w) {
    if (Terminal *term = active_terminal(w); term && term->session) {
      vt::Terminal_Lock lock(*term->session);
      vt::select_all(*term->session->terminal);
    }
  };
}

}
