// A screenshot program for tools/capture (not a test): the git marks of a repository.
//   ORVEX_BIN=build/release/tests/app_git_marks_capture tools/capture OUTDIR
// It prints "capture: git-marks": the explorer with a modified, an added, a renamed, a deleted,
// a conflicted and an untracked file (their folders in the highest colour below them, files with
// their letters), and an editor on a file with a staged change (marks at 40 % alpha), lines added
// below it and a deletion, not yet staged; "capture: git-hunk-popup": the popup of the added
// lines' mark (Stage Change and Revert Change); "capture: git-hunk-staged": the staged change's
// popup (Unstage Change only); "capture: git-conflicts": the conflicted file, its block with a base
// section tinted and the row of actions above it.
#include "gui_fixture.h"

#include "../capture_steps.h"

#include "app/commands/commands.h"
#include "app/commands/default_bindings.h"
#include "app/documents/open.h"
#include "app/git/git_hunks.h"
#include "app/project/explorer_tree.h"
#include "app/project/folder_open.h"
#include "app/shell/window.h"
#include "git/status.h"
#include "icons/icons.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using capture_steps::capture;

void write(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

project::Node_Id node(app::App_Window *w, const std::string &rel) { return project::find(*w->sidebar.project, rel); }

}

int main() {
  app::App_Window *w = capture_steps::open_window(1280, 800);
  if (!w)
    return 1;

  std::string dir = "/tmp/orvex-git-marks-" + std::to_string(getpid());
  std::string lines;
  for (int i = 1; i <= 30; i++) lines += "line " + std::to_string(i) + "\n";
  std::system(("mkdir -p " + dir + "/src/app " + dir + "/docs && cd " + dir + " && git init -q -b main .").c_str());
  write(dir + "/src/app/main.cpp", lines);
  write(dir + "/src/app/old_name.cpp", "old\n");
  write(dir + "/src/util.h", "util\n");
  write(dir + "/docs/guide.md", "guide\n");
  write(dir + "/docs/merge.md", "# Notes\n\nThe base line.\nShared below.\n");
  std::system(("cd " + dir +
               " && git add -A && git -c user.name=U -c user.email=u@e commit -qm one && git switch -qc side && "
               "sed -i 's/^The base line.$/Their line.\\nTheir second line./' docs/merge.md && "
               "git -c user.name=U -c user.email=u@e commit -qam side && git switch -q main && "
               "sed -i 's/^The base line.$/Our line./' docs/merge.md && "
               "git -c user.name=U -c user.email=u@e commit -qam main && "
               "(git -c merge.conflictStyle=diff3 merge -q side >/dev/null 2>&1 || true) && "
               "sed -i 's/^line 5$/line five, staged/' src/app/main.cpp && git add src/app/main.cpp && "
               "sed -i 's/^line 12$/line 12\\nadded 1\\nadded 2/; /^line 20$/d' src/app/main.cpp && "
               "git mv src/app/old_name.cpp src/app/new_name.cpp && echo new > src/added.h && git add src/added.h && "
               "rm docs/guide.md && echo notes > notes.txt")
                  .c_str());
  w->open_wait = 10'000'000'000;
  app::open_folder(w, dir, {});
  fixture::wait_until("the tree crawled and the status in", [&] {
    platform::stamp_activity(w->platform);
    return w->sidebar.project && w->sidebar.project->in_flight.load() == 0 && node(w, "src/app/main.cpp") >= 0 &&
           w->git.status && !w->git.status->entries.empty();
  });
  app::toggle_dir(w->sidebar, node(w, "src"));
  app::toggle_dir(w->sidebar, node(w, "src/app"));
  app::toggle_dir(w->sidebar, node(w, "docs"));
  app::open_path(w, dir + "/src/app/main.cpp", false, {});
  fixture::wait_until("the change marks in", [&] {
    platform::stamp_activity(w->platform);
    app::Tab *tab = app::active_tab(w);
    return tab && tab->document && tab->document->git.marks.size() == 3;
  });
  capture(w, "git-marks");

  // The popups, each where a click on its mark would open it.
  app::Tab *tab = app::active_tab(w);
  auto mark_point = [&](int64_t line) {
    for (const ui::View_Row &r : tab->view.rows)
      if (r.first && r.line == line)
        return std::pair<float, float>(tab->view.text_x - 18 + 8, r.y + tab->view.row_height / 2 + 8);
    return std::pair<float, float>(200, 200);
  };
  const app::Doc_Git &g = tab->document->git;
  for (size_t i = 0; i < g.marks.size(); i++)
    if (!g.marks[i].staged && g.marks[i].kind == uint8_t(app::Change_Kind::Added)) {
      auto [x, y] = mark_point(g.marks[i].first_line);
      app::show_hunk(w, tab, g.hunk_refs[i].index, false, x, y);
    }
  capture(w, "git-hunk-popup");
  auto [sx, sy] = mark_point(g.marks[0].first_line);
  app::show_hunk(w, tab, g.hunk_refs[0].index, true, sx, sy);
  capture(w, "git-hunk-staged");
  w->hunk_popup.tab = nullptr;

  app::open_path(w, dir + "/docs/merge.md", false, {});
  fixture::wait_until("the conflict's lens", [&] {
    platform::stamp_activity(w->platform);
    app::Tab *t = app::active_tab(w);
    return t && t->document && t->document->git.lenses.size() == 1;
  });
  capture(w, "git-conflicts");
  std::system(("rm -rf " + dir).c_str());
  return 0;
}
