// "gitconflict": a file with merge-conflict markers, its first block resolved to the incoming side
// and saved, then the checkout picker.
#include <string>

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/shell/window.h"
#include "editor/editor.h"

namespace app {

void git_conflict_script_step(App_Window *w, int64_t frame) {
  static Tab *tab = nullptr;
  auto conflicts = [&] { return tab && tab->document ? int(tab->document->git.conflicts.size()) : 0; };
  if (frame == 30) {
    // It saves a file of the open folder: never outside a fixture.
    if (!script_fixture_ok(w, "gitconflict"))
      return;
    open_path(w, fixture_path(w, "src/app/history.c"), false, {});
    tab = active_tab(w);
    run_command(w, "workbench.view.scm");
  } else if (frame == 90) {
    script_printf("conflicts: %d", conflicts());
    script_capture("conflict");
  } else if (frame == 120) {
    if (tab && conflicts() > 0) {
      int64_t start = tab->document->git.conflicts[0].whole.start;
      editor::set_single(tab->editor, start, start);
      w->workspace.target = tab;
      run_command(w, "merge-conflict.accept.incoming");
      w->workspace.target = nullptr;
    }
    if (tab)
      run_command(w, "workbench.action.files.save");
  } else if (frame == 180) {
    script_printf("conflicts after accept: %d", conflicts());
    script_capture("resolved");
    run_command(w, "git.checkout");
  } else if (frame == 240) {
    script_capture("branches");
  } else if (frame == 270) {
    script_quit();
  }
}

}
