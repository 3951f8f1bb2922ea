// "session": two runs on one folder. The edit run (ORVEX_SESSION_PHASE=edit) leaves two tabs in two
// groups, unsaved lines and a terminal, and is stopped from outside; the check run
// (ORVEX_SESSION_PHASE=check) prints what the restored session holds and undoes once.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "editor/editor.h"
#include "editor/typing.h"

namespace app {

namespace {

int64_t tab_count(const App_Window *w) {
  int64_t n = 0;
  for (Split_Node *leaf : leaves(w->workspace)) n += int64_t(leaf->group->tabs.size());
  return n;
}

int64_t caret(const Tab *tab) { return tab->editor.selections.empty() ? 0 : tab->editor.selections[size_t(tab->editor.primary)].head; }

// The last path element of the tab's document; "." for an empty one, "Untitled" without a path.
std::string restored_name(const Tab *tab) {
  const std::string &path = tab->document ? tab->document->path : std::string();
  if (path.empty())
    return "Untitled";
  std::string name = path.substr(path.rfind('/') + 1);
  return name.empty() ? "." : name;
}

void edit_step(App_Window *w, int64_t frame) {
  if (frame == 20) {
    open_path(w, fixture_path(w, "README.md"), false, {});
    run_command(w, "workbench.action.splitEditor");
    open_path(w, fixture_path(w, "src/app/history.c"), false, {});
    if (Tab *tab = active_tab(w); tab && tab->editor.buffer) {
      int64_t start = editor::line_start(tab->editor, 10);
      editor::set_single(tab->editor, start, start);
      w->workspace.target = tab;
      editor::type_text(tab->editor, "// unsaved line one\n");
      editor::type_text(tab->editor, "// unsaved line two\n");
      w->workspace.target = nullptr;
      editor::set_single(tab->editor, start + 7, start + 7);
    }
    run_command(w, "workbench.action.terminal.new");
  } else if (frame == 380) {
    Tab *tab = active_tab(w);
    script_printf("before: %d tabs, cursor %d, dirty %s", int(tab_count(w)), tab ? int(caret(tab)) : 0,
                  script_bool(tab && tab->document && document_modified(tab->document)));
    script_print("ready");
  }
}

void check_step(App_Window *w, int64_t frame) {
  if (frame == 60) {
    Tab *tab = active_tab(w);
    if (!tab || !tab->editor.buffer) {
      script_print("restored: nothing");
      script_quit();
      return;
    }
    std::string text = script_tab_text(tab);
    bool unsaved = text.find("unsaved line one") != std::string::npos && text.find("unsaved line two") != std::string::npos;
    script_printf("restored: %d tabs in %d panes, active %s, cursor %d, dirty %s, unsaved lines %s, terminals %d",
                  int(tab_count(w)), int(leaves(w->workspace).size()), restored_name(tab).c_str(), int(caret(tab)),
                  script_bool(tab->document && document_modified(tab->document)), script_bool(unsaved), int(w->terminals.size()));
    script_capture("restored");
    run_command(w, "undo");
    script_printf("after undo: unsaved lines %s", script_bool(script_tab_text(tab).find("unsaved line two") != std::string::npos));
  } else if (frame == 100) {
    script_quit();
  }
}

}

void session_script_step(App_Window *w, int64_t frame) {
  const char *phase = std::getenv("ORVEX_SESSION_PHASE");
  std::string_view p = phase ? phase : "";
  if (p == "edit")
    edit_step(w, frame);
  else if (p == "check")
    check_step(w, frame);
}

}
