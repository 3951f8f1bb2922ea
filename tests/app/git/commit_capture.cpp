// A screenshot program for tools/capture (not a test): the commit tab.
//   ORVEX_BIN=build/release/tests/app_commit_capture tools/capture OUTDIR
// It prints "capture: commit-tab" (a commit with a renamed and changed file, a binary file, a
// deleted file and a long file changed at two places, its unchanged stretches folded; the pointer
// on a header), then "capture: commit-tab-opened" (the stretch between the two changes opened and
// the first section folded).
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <filesystem>
#include <string>

#include "app/git/commit_tab.h"
#include "app/project/folder_open.h"
#include "app/shell/window.h"
#include "git/commit.h"
#include "git/git_fixture.h"
#include "git/job.h"
#include "platform/window.h"

namespace {

using capture_steps::capture;
using git_fixture::Home;

void wait_for(app::App_Window *w, const char *what, const std::function<bool()> &condition) {
  fixture::wait_until(what, [&] {
    platform::stamp_activity(w->platform);
    platform::wake(w->platform);
    return condition();
  });
}

void pointer(app::App_Window *w, float x, float y, bool click) {
  fixture::xdo("mousemove --window " + std::to_string(w->platform->x11_window) + " " + std::to_string(int(x)) + " " +
               std::to_string(int(y)) + (click ? " click 1" : ""));
}

}

int main() {
  app::App_Window *w = capture_steps::open_window(1280, 800);
  if (!w)
    return 1;
  Home home;
  std::string repo = std::filesystem::canonical(home.repo("demo")).string();
  Home::sh(repo,
           "mkdir -p src/app && seq -f 'int line_%g = 0;' 1 40 > src/app/table.cpp && "
           "printf 'PNG\\0\\1\\2' > logo.png && echo old > notes.txt && "
           "printf 'first\\nsecond\\nthird\\nfourth\\nfifth\\nsixth\\nseventh\\neighth\\n' > src/old_name.md && "
           "git add -A && git commit -qm root && "
           "sed -i 's/^int line_5 = 0;$/int line_5 = 5;  \\/\\/ changed/; s/^int line_22 = 0;$/long line_22 = 0;/' "
           "src/app/table.cpp && sed -i '30a int added_after_30 = 1;' src/app/table.cpp && "
           "printf 'PNG\\0\\3' > logo.png && git rm -q notes.txt && git mv src/old_name.md src/new_name.md && "
           "sed -i 's/^fifth$/FIFTH/' src/new_name.md && git add -A && "
           "git commit -qm 'Tidy the table and rename the notes'");
  w->open_wait = 60'000'000'000;
  app::open_folder(w, repo, {});
  wait_for(w, "the repository", [&] { return w->git.repo && w->git.blob_reader; });
  app::Tab *tab = app::open_commit_in(w->workspace, w->workspace.active, "HEAD", false);
  wait_for(w, "every section in view", [&] { return tab->commit->loaded_after != 0; });
  const float x = w->content[0], y = w->content[1];
  pointer(w, x + 300, y + 14, false);
  capture(w, "commit-tab");

  // The table is the last section, after the binary file, the deleted one and the renamed one;
  // its first folded row is its first run, its second the one after the first change.
  const app::Commit_Tab &ct = *tab->commit;
  const git::Commit &c = *ct.job->params.commit;
  const float rh = tab->view.row_height;
  float top = y;
  size_t table = 0;
  for (size_t k = 0; k < c.files.size(); k++) {
    if (c.files[k].path == "src/app/table.cpp") {
      table = k;
      break;
    }
    top += app::commit_section_height(ct.sections[k], true, c.files[k].binary, rh);
  }
  const std::vector<app::Diff_Run> &runs = ct.sections[table].runs;
  float run_y = top + app::COMMIT_HEADER_HEIGHT;
  for (size_t r = 0; r < runs.size(); r++) {
    if (r > 0 && runs[r].folded) {
      pointer(w, x + 200, run_y + rh / 2, true);
      break;
    }
    run_y += runs[r].folded ? rh : rh * float(runs[r].count);
  }
  wait_for(w, "the stretch opened", [&] { return !ct.sections[table].expanded.empty(); });
  pointer(w, x + 300, y + 14, true);
  wait_for(w, "the first section folded", [&] { return ct.sections[0].collapsed; });
  capture(w, "commit-tab-opened");
  app::window_close(w);
  return 0;
}
