// "commit": HEAD's commit tab, the times its header and its changes took, scrolled, then its card
// shown by hovering the tab.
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

const git::Commit *commit_of(const Tab *tab) {
  return tab && tab->commit && tab->commit->job ? tab->commit->job->params.commit : nullptr;
}

}

void commit_script_step(App_Window *w, int64_t frame) {
  static int64_t step = 0, wait = 0, hovered = 0, ready_at = 0, loaded_at = 0;
  static Tab *tab = nullptr;
  if (wait > 0) {
    wait--;
    return;
  }
  switch (step) {
  case 0: {
    if (frame < 20 || !w->git.repo)
      return;
    for (Split_Node *leaf : leaves(w->workspace))
      for (int64_t i = int64_t(leaf->group->tabs.size()) - 1; i >= 0; i--)
        if (leaf->group->tabs[size_t(i)]->commit)
          close_tab(w->workspace, leaf, i);
    open_commit_in(w->workspace, w->workspace.active, "HEAD", false);
    w->focus = Focus::Editor;
    tab = active_tab(w);
    break;
  }
  case 1: {
    const git::Commit *c = commit_of(tab);
    if (!c || !tab->commit)
      return;
    const int64_t since_open = platform::monotonic_ns() - tab->commit->opened_at;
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
    wait = 30;
    break;
  }
  case 2:
    script_capture("top");
    wait = 30;
    break;
  case 3:
    tab->commit->scroll += 40 * (tab->view.row_height > 0 ? tab->view.row_height : w->workspace.font_size * 1.5f);
    wait = 30;
    break;
  case 4:
    script_capture("scrolled");
    wait = 30;
    break;
  case 5: {
    const float *pane = w->workspace.active->group->pane;
    commit_card_hover(w, "tab " + std::to_string(reinterpret_cast<uintptr_t>(tab)), commit_of(tab), 0, pane[0], pane[1] - 35,
                      pane[0] + 320, pane[1]);
    if (++hovered == 90)
      script_capture("card");
    if (hovered < 120)
      return;
    break;
  }
  case 6:
    script_quit();
    return;
  }
  step++;
}

}
