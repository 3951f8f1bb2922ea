// "session": two runs on one folder. The edit run (ORVEX_SESSION_PHASE=edit) leaves two tabs in two
// groups, unsaved lines and a terminal, and is stopped from outside; the check run
// (ORVEX_SESSION_PHASE=check) prints what the restored session holds and undoes once. Both check
// what they print against what the edit run made: three tabs in two groups, history.c in front
// with its caret seven bytes into line 11 and its two unsaved lines, one terminal; the undo takes
// the second line away.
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

int64_t caret(const Tab *tab) {
  return tab->editor.selections.empty() ? 0 : tab->editor.selections[size_t(tab->editor.primary)].head;
}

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
    const bool dirty = tab && tab->document && document_modified(tab->document);
    script_printf("before: %d tabs, cursor %d, dirty %s", int(tab_count(w)), tab ? int(caret(tab)) : 0,
                  script_bool(dirty));
    // README.md, its copy made by the split and history.c.
    if (!script_expect("session", "tabs before the stop", "3", std::to_string(tab_count(w))) ||
        !script_expect("session", "history.c changed before the stop", "true", script_bool(dirty)))
      return;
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
    bool unsaved =
        text.find("unsaved line one") != std::string::npos && text.find("unsaved line two") != std::string::npos;
    char line[512];
    auto restored = [&](int64_t tabs, int64_t panes, const std::string &name, int64_t cursor, bool dirty, bool lines,
                        int64_t terminals) {
      std::snprintf(line, sizeof line,
                    "restored: %d tabs in %d panes, active %s, cursor %d, dirty %s, unsaved lines %s, terminals %d",
                    int(tabs), int(panes), name.c_str(), int(cursor), script_bool(dirty), script_bool(lines),
                    int(terminals));
      return std::string(line);
    };
    const std::string seen =
        restored(tab_count(w), int64_t(leaves(w->workspace).size()), restored_name(tab), caret(tab),
                 tab->document && document_modified(tab->document), unsaved, int64_t(w->terminals.size()));
    script_print(seen);
    // The edit run put the caret 7 bytes into the line where it typed (line 11, before the lines
    // typed into it): that line begins where it did.
    const std::string expected = restored(3, 2, "history.c", editor::line_start(tab->editor, 10) + 7, true, true, 1);
    if (!script_expect("session", "the restored session", expected, seen))
      return;
    script_capture("restored");
    run_command(w, "undo");
    const bool after = script_tab_text(tab).find("unsaved line two") != std::string::npos;
    script_printf("after undo: unsaved lines %s", script_bool(after));
    script_expect("session", "the second unsaved line after one undo", "gone", after ? "there" : "gone");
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
