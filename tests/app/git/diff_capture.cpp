// A screenshot program for tools/capture (not a test): diff tabs and the timeline.
//   ORVEX_BIN=build/release/tests/app_diff_capture tools/capture OUTDIR
// It prints "capture: diff-working-tree": the work-tree diff of a file with three added lines
// (padding on the left), foo(bar) → foo(baz), a = 1 → a = 2, a changed accented word and two
// deleted lines (padding on the right), beside the explorer with the file's TIMELINE open;
// "capture: diff-next-change": the same after three "next change" commands, the caret on the
// deletion's line, centred, both panes scrolled together; "capture: diff-index": HEAD against the index;
// "capture: diff-revision": the file's first commit from its timeline (an empty left side);
// "capture: diff-files": two files compared from the explorer; "capture: diff-binary": the work-tree
// diff of a changed PNG image.
#include "gui_fixture.h"

#include "../capture_steps.h"

#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/git/diff_tab.h"
#include "app/git/timeline.h"
#include "app/project/folder_open.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "git/history.h"
#include "git/job.h"
#include "git/status.h"
#include "platform/window.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using capture_steps::capture;

void write(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

}

int main() {
  app::App_Window *w = capture_steps::open_window(1280, 800);
  if (!w)
    return 1;
  std::string dir = "/tmp/orvex-diff-capture-" + std::to_string(getpid());
  std::string base;
  for (int i = 1; i <= 60; i++) base += "line " + std::to_string(i) + "\n";
  std::system(("mkdir -p " + dir + " && cd " + dir + " && git init -q -b main .").c_str());
  write(dir + "/notes.txt", "first\nsecond\nthird\n");
  write(dir + "/other.txt", "first\nsecond, changed\nthird\nfourth\n");
  std::string a = "int main() {\n  foo(bar);\n  int a = 1;\n  // caf\xc3\xa9 au lait\n" + base + "}\n";
  write(dir + "/main.c", a);
  const char *git = "git -c user.name='Ada Lovelace' -c user.email=ada@example.com";
  std::system(("cd " + dir + " && git add -A && " + git + " commit -qm 'First version' && " +
               "sed -i 's/^line 4$/line 4, reworded/' main.c && " + git + " commit -qam 'Reword line four' && " +
               "sed -i 's/^line 6$/line 6 staged/' main.c && git add main.c && " +
               "sed -i 's/foo(bar)/foo(baz)/; s/a = 1/a = 2/; s/caf\xc3\xa9/caf\xc3\xa8/; " +
               "s/^line 10$/line 10\\nadded one\\nadded two\\nadded three/; /^line 40$/d; /^line 41$/d' main.c")
                  .c_str());
  w->open_wait = 10'000'000'000;
  app::open_folder(w, dir, {});
  fixture::wait_until("the folder and its status", [&] {
    platform::stamp_activity(w->platform);
    return w->sidebar.project && w->sidebar.project->in_flight.load() == 0 && w->git.status &&
           !w->git.status->entries.empty();
  });

  w->sidebar.timeline_open = true;
  w->sidebar.timeline_height = 160;
  app::Tab *tab = app::open_diff(w, dir + "/main.c", app::Diff_Kind::Working_Tree, false);
  fixture::wait_until("the work-tree diff and the timeline", [&] {
    platform::stamp_activity(w->platform);
    const app::Timeline *t = w->timeline;
    return tab->diff->adopted_serial != 0 && tab->diff->layout.hunks.size() == 3 && t && t->loaded && !t->running;
  });
  capture(w, "diff-working-tree");

  for (int i = 0; i < 3; i++) app::run_command(w, "workbench.action.compareEditor.nextChange");
  capture(w, "diff-next-change");

  app::Tab *index = app::open_diff(w, dir + "/main.c", app::Diff_Kind::Index, false);
  fixture::wait_until("the staged diff", [&] {
    platform::stamp_activity(w->platform);
    return index->diff->current && !index->diff->pending;
  });
  capture(w, "diff-index");

  const std::vector<git::File_Version> &rows = w->timeline->loaded->file_history->versions;
  app::Tab *revision = app::open_revision_diff(w, dir + "/main.c", rows.back());
  fixture::wait_until("the first commit's diff", [&] {
    platform::stamp_activity(w->platform);
    return revision->diff->current && !revision->diff->pending;
  });
  capture(w, "diff-revision");

  w->compare_path = dir + "/notes.txt";
  app::Document_Opened o = app::document_open(w->workspace, dir + "/other.txt");
  app::open_diff_in(w->workspace, w->workspace.active, o.document, app::Diff_Kind::Files, dir + "/other.txt", false,
                    w->compare_path);
  capture(w, "diff-files");

  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 26);
  std::ofstream(dir + "/logo.png", std::ios::binary) << png + "a";
  std::system(("cd " + dir + " && git add logo.png && " + git + " commit -qm 'Logo'").c_str());
  std::ofstream(dir + "/logo.png", std::ios::binary) << png + "b";
  app::Tab *image = app::open_diff(w, dir + "/logo.png", app::Diff_Kind::Working_Tree, false);
  fixture::wait_until("the image's diff", [&] {
    platform::stamp_activity(w->platform);
    return image->diff->binary;
  });
  capture(w, "diff-binary");
  std::system(("rm -rf " + dir).c_str());
  return 0;
}
