// "gitconflict": a file with merge-conflict markers, its first block resolved to the incoming side
// and saved, then the checkout picker. It checks what it prints: a file with conflict blocks, one
// fewer after the accept.
#include <string>

#include "app/commands/commands.h"
#include "app/git/git_state.h"
#include "app/documents/open.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/shell/window.h"
#include "editor/editor.h"
#include "platform/clock.h"

namespace app {

constexpr int64_t CONFLICT_WAIT_NS = 20'000'000'000;

void git_conflict_script_step(App_Window *w, int64_t frame) {
  static Tab *tab = nullptr;
  // The frames of the later steps count from `at`, when the wait before them ended.
  static int64_t found = -1, after_accept = -1, at = 0, since = 0, status_at = -1;
  auto conflicts = [&] { return tab && tab->document ? int64_t(tab->document->git.conflicts.size()) : 0; };
  // Git's status marks the file conflicted before its blocks are read: a count waits for it, or
  // for 20 s.
  auto waited = [&] { return platform::monotonic_ns() - since >= CONFLICT_WAIT_NS; };
  if (frame == 30) {
    // It saves a file of the open folder: never outside a fixture.
    if (!script_fixture_ok(w, "gitconflict"))
      return;
    open_path(w, fixture_path(w, "src/app/history.c"), false, {});
    tab = active_tab(w);
    run_command(w, "workbench.view.scm");
    since = platform::monotonic_ns();
  } else if (frame >= 90 && found < 0) {
    // A file git does not mark conflicted has none: known ten frames after the status came.
    if (w->git.status && !w->git.marks_build && status_at < 0)
      status_at = frame;
    if (conflicts() == 0 && !(status_at >= 0 && frame >= status_at + 10) && !waited())
      return;
    found = conflicts();
    at = frame;
    script_printf("conflicts: %d", int(found));
    if (found == 0 && !script_expect("gitconflict", "conflict blocks in src/app/history.c", "at least 1", "0"))
      return;
    script_capture("conflict");
  } else if (found > 0 && after_accept < 0 && frame == at + 30) {
    int64_t start = tab->document->git.conflicts[0].whole.start;
    editor::set_single(tab->editor, start, start);
    w->workspace.target = tab;
    run_command(w, "merge-conflict.accept.incoming");
    w->workspace.target = nullptr;
    run_command(w, "workbench.action.files.save");
    since = platform::monotonic_ns();
  } else if (found > 0 && frame >= at + 90 && after_accept < 0) {
    if (conflicts() != found - 1 && !waited())
      return;
    after_accept = conflicts();
    at = frame;
    script_printf("conflicts after accept: %d", int(after_accept));
    if (!script_expect("gitconflict", "conflict blocks after the first was accepted", std::to_string(found - 1),
                       std::to_string(after_accept)))
      return;
    script_capture("resolved");
    run_command(w, "git.checkout");
  } else if (after_accept >= 0 && frame == at + 60) {
    script_capture("branches");
  } else if (after_accept >= 0 && frame == at + 90) {
    script_quit();
  }
}

}
