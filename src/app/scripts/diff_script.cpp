// "diff": a working-tree and an index diff tab with their hunks and next change, then 120 keys typed
// into a large file under a live working-tree diff, with the slowest frame and how long the diff
// took to catch up after the last key. The hunks it prints are checked against what the diff
// fixture changed: two unstaged changes of git_log.c, one staged change of history.c, and the
// three lines typed into big.txt before its line 5001.
#include <string>

#include "app/commands/commands.h"
#include "app/git/diff_tab.h"
#include "app/git/doc_git.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/shell/window.h"
#include "editor/editor.h"
#include "editor/typing.h"
#include "git/diff_job.h"
#include "platform/clock.h"
#include "text/buffer.h"
#include "ui/view.h"

namespace app {

namespace {

constexpr int64_t DIFF_TIMEOUT_NS = 60'000'000'000;
constexpr int64_t DIFF_KEYS = 120;

// The working-tree diff the tab shows: the document's unstaged diff it adopted, or none yet.
const git::Diff_Job *shown_unstaged(const Tab *tab) {
  if (!tab || !tab->diff || !tab->document || !tab->diff->adopted_serial)
    return nullptr;
  const Doc_Git &g = tab->document->git;
  return g.unstaged && g.unstaged_serial == tab->diff->adopted_serial ? g.unstaged : nullptr;
}

}

void diff_script_step(App_Window *w, int64_t frame) {
  static int64_t step = 0, wait = 0, typed = 0, since = 0;
  static Tab *tab = nullptr;
  if (frame == 0)
    since = platform::monotonic_ns();
  if (step >= 0 && script_timed_out("diff", since, DIFF_TIMEOUT_NS, step)) {
    step = -1;
    return;
  }
  if (step < 0)
    return;
  if (wait > 0) {
    wait--;
    return;
  }
  auto printed = [&] { wait = 30; };
  switch (step) {
  case 0:
    if (frame < 20 || !w->git.repo)
      return;
    tab = open_diff(w, fixture_path(w, "src/app/git_log.c"), Diff_Kind::Working_Tree, false);
    script_waiting("the working-tree diff of src/app/git_log.c");
    break;
  case 1: {
    const git::Diff_Job *d = shown_unstaged(tab);
    if (!d)
      return;
    script_printf("worktree: %d hunks %s", int(d->hunks.size()), hunks_text(d).c_str());
    if (!script_expect("diff", "unstaged hunks of src/app/git_log.c", "2", std::to_string(d->hunks.size())))
      return;
    printed();
    break;
  }
  case 2:
    script_capture("worktree");
    printed();
    break;
  case 3:
    run_command(w, "workbench.action.compareEditor.nextChange");
    run_command(w, "workbench.action.compareEditor.nextChange");
    break;
  case 4:
    script_capture("next");
    printed();
    break;
  case 5:
    tab = open_diff(w, fixture_path(w, "src/app/history.c"), Diff_Kind::Index, false);
    script_waiting("the index diff of src/app/history.c");
    break;
  case 6:
    if (!tab || !tab->diff || !tab->diff->current)
      return;
    script_printf("index: %d hunks %s", int(tab->diff->current->hunks.size()), hunks_text(tab->diff->current).c_str());
    if (!script_expect("diff", "staged hunks of src/app/history.c", "1",
                       std::to_string(tab->diff->current->hunks.size())))
      return;
    printed();
    break;
  case 7:
    script_capture("index");
    printed();
    break;
  case 8:
    tab = open_diff(w, fixture_path(w, "big.txt"), Diff_Kind::Working_Tree, false);
    script_waiting("the working-tree diff of big.txt");
    break;
  case 9:
    if (!shown_unstaged(tab) || !tab->editor.buffer)
      return;
    editor::set_single(tab->editor, editor::line_start(tab->editor, 5000), editor::line_start(tab->editor, 5000));
    script_frame_max = 0;
    tab->view.reveal = true;
    since = platform::monotonic_ns();
    step++;
    return;
  case 10:
    w->workspace.target = tab;
    editor::type_text(tab->editor, typed % 40 == 39 ? "\n" : "x");
    w->workspace.target = nullptr;
    if (++typed < DIFF_KEYS)
      return;
    since = platform::monotonic_ns();
    script_waiting("the diff of the typed text");
    step++;
    return;
  case 11: {
    const git::Diff_Job *d = shown_unstaged(tab);
    if (!d || d->version != tab->document->buffer->version)
      return;
    script_printf(
        "typing: %d keys, slowest frame %.2f ms, diff caught up %.0f ms after the last (%d hunks, %.2f ms to diff)",
        int(DIFF_KEYS), script_ms(script_frame_max), script_ms(platform::monotonic_ns() - since), int(d->hunks.size()),
        script_ms(d->elapsed));
    // Three lines of 39 "x" inserted where line 5001 began.
    if (!script_expect("diff", "hunks after the typing", "[{5000 0 5000 3}]", hunks_text(d)))
      return;
    printed();
    break;
  }
  case 12:
    script_capture("typed");
    printed();
    break;
  case 13: script_quit(); return;
  }
  step++;
}

}
