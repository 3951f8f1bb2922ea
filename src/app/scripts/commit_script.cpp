// "commit": HEAD's commit tab, the times its header and its changes took, scrolled, then its card
// shown by hovering the tab. The counts it prints are checked against the texts it loaded: each
// file's insertions less its deletions are the lines its new text has more than its old one.
#include <cstdio>
#include <string>

#include "app/git/commit_card.h"
#include "app/git/commit_tab.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "git/commit.h"
#include "git/job.h"
#include "platform/clock.h"

namespace app {

namespace {

constexpr int64_t COMMIT_TIMEOUT_NS = 60'000'000'000;

// Borrowed from the tab's job, and null while any link of the chain is unset, so callers ask again
// each frame instead of keeping it.
const git::Commit *commit_of(const Tab *tab) {
  return tab && tab->commit && tab->commit->job ? tab->commit->job->params.commit : nullptr;
}

// Lines of a text as git counts them: a last line without a line feed is one.
int64_t lines_of(std::string_view text) {
  // "a\nb" has one line feed plus an unterminated end, so 2; "a\n" gives 1 and an empty text 0.
  int64_t n = 0;
  for (char c : text) n += c == '\n';
  return n + (!text.empty() && text.back() != '\n');
}

}

// Called once a frame. A `break` moves on to the next step, a `return` repeats the same one in the
// next frame, and step -1 is the resting state after a failed check.
void commit_script_step(App_Window *w, int64_t frame) {
  static int64_t step = 0, wait = 0, hovered = 0, ready_at = 0, loaded_at = 0;
  static Tab *tab = nullptr;
  static int64_t since = 0;
  if (frame == 0)
    since = platform::monotonic_ns();
  // Tested before the pauses below, so the limit covers the whole run counted from frame 0, waits
  // included.
  if (step >= 0 && script_timed_out("commit", since, COMMIT_TIMEOUT_NS, step))
    return;
  if (wait > 0) {
    wait--;
    return;
  }
  switch (step) {
  case -1: return;
  case 0: {
    if (frame < 20 || !w->git.repo)
      return;
    // Indexes run downwards because closing a tab shifts the ones after it.
    for (Split_Node *leaf : leaves(w->workspace))
      for (int64_t i = int64_t(leaf->group->tabs.size()) - 1; i >= 0; i--)
        if (leaf->group->tabs[size_t(i)]->commit)
          close_tab(w->workspace, leaf, i);
    open_commit_in(w->workspace, w->workspace.active, "HEAD", false);
    script_waiting("HEAD's commit and its files");
    w->focus = Focus::Editor;
    tab = active_tab(w);
    break;
  }
  case 1: {
    const git::Commit *c = commit_of(tab);
    if (!c || !tab->commit)
      return;
    const int64_t since_open = platform::monotonic_ns() - tab->commit->opened_at;
    // Zero means not seen yet, so each time is kept from the first frame that notices it.
    if (!ready_at && c->ready)
      ready_at = since_open;
    const bool loaded = c->ready && c->loaded >= int64_t(c->files.size());
    if (!loaded_at && loaded)
      loaded_at = since_open;
    const int64_t first_screen = tab->commit->loaded_after;
    if (first_screen > 0 && loaded_at)
      script_printf("commit: ready %.1f ms, loaded %.1f ms", script_ms(ready_at), script_ms(loaded_at));
    if (first_screen <= 0 || !loaded)
      return;
    int64_t insertions = 0, deletions = 0;
    for (const git::Commit_File &f : c->files) insertions += f.added, deletions += f.deleted;
    script_printf("commit: first screen in %.1f ms; %d files changed, %d insertions(+), %d deletions(-)",
                  script_ms(first_screen), int(c->files.size()), int(insertions), int(deletions));
    // An empty commit counts as loaded as soon as it is ready, and would otherwise pass the loop
    // below without one comparison.
    if (c->files.empty() && !script_expect("commit", "files changed by HEAD", "at least 1", "0")) {
      step = -1;
      return;
    }
    // With 5 insertions and 3 deletions, a file going from 10 lines to 12 passes: 12 - 10 = 5 - 3.
    for (const git::Commit_File &f : c->files)
      if (!f.binary &&
          !script_expect("commit", "the lines " + std::string(f.path) + " gains (insertions less deletions)",
                         std::to_string(lines_of(f.new_text) - lines_of(f.old_text)),
                         std::to_string(f.added - f.deleted))) {
        step = -1;
        return;
      }
    wait = 30;
    break;
  }
  case 2:
    script_capture("top");
    wait = 30;
    break;
  case 3:
    // Forty rows down; until the view has a row height, a font size of 16 gives 24 a row, so 960.
    tab->commit->scroll += 40 * (tab->view.row_height > 0 ? tab->view.row_height : w->workspace.font_size * 1.5f);
    wait = 30;
    break;
  case 4:
    script_capture("scrolled");
    wait = 30;
    break;
  case 5: {
    const float *pane = w->workspace.active->group->pane;
    // The hover is repeated every frame over a 320 by 35 area just above the pane's top left
    // corner; the capture comes on the 90th call and the step ends on the 120th.
    commit_card_hover(w, "tab " + std::to_string(reinterpret_cast<uintptr_t>(tab)), commit_of(tab), 0, pane[0],
                      pane[1] - 35, pane[0] + 320, pane[1]);
    if (++hovered == 90)
      script_capture("card");
    if (hovered < 120)
      return;
    break;
  }
  case 6: script_quit(); return;
  }
  step++;
}

}
