// "workspace": two folders of the explorer expanded and listed, a preview tab, then a split with
// a pinned tab.
#include <cstdio>
#include <string>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/project/explorer_tree.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/shell/window.h"
#include "project/project.h"

namespace app {

void workspace_script_step(App_Window *w, int64_t frame) {
  if (frame == 30) {
    Sidebar &sb = w->sidebar;
    if (sb.project) {
      for (const char *name : {".claude", "src"}) {
        project::Node_Id node = project::find_rel(*sb.project, name);
        if (node >= 0 && !sb.expanded[node])
          toggle_dir(sb, node);
      }
      rebuild_rows(sb);
      open_path(w, fixture_path(w, ".editorconfig"), true, {});
      w->focus = Focus::Sidebar;
    }
  } else if (frame == 90) {
    script_capture("workspace");
  } else if (frame == 120) {
    run_command(w, "workbench.action.splitEditor");
    open_path(w, fixture_path(w, "src/main.c"), false, {});
    run_command(w, "workbench.action.pinEditor");
  } else if (frame == 180) {
    script_capture("split");
  } else if (frame == 220) {
    script_quit();
  }
}

}
