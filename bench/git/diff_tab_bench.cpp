// The diff tab's work beside git alone:
// - the layout of a 100,000-line pair with 1,000 changed lines (one word each), from its hunks;
// - a comparison of two files after one keystroke in the right one, as the tab does it on the main
//   thread (both texts read whole, the line diff, the layout), beside `git diff --no-index` of the
//   same two files on disk with its output on /dev/null;
// - the window's frame time while that comparison's tab scrolls by three rows every frame (needs a
//   display: run under tools/run-xvfb);
// - a timeline of 100 commits of a file renamed along the way through the file-history job,
//   beside the same `git log --follow --name-status` command line alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "../frame_times.h"
#include "app/commands/commands.h"
#include "app/git/diff_layout.h"
#include "app/git/diff_tab.h"
#include "app/project/folder_open.h"
#include "app/shell/frame.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "gui_fixture.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "git/diff.h"
#include "git/git_fixture.h"
#include "git/history.h"
#include "git/job.h"
#include "git/runner.h"
#include "platform/temp.h"
#include "text/buffer.h"

namespace {

using git_fixture::Home;

constexpr int LINES = 100000;

struct Pair {
  Home home;
  std::string old_text, new_text, old_path, new_path;
  Pair() {
    for (int i = 0; i < LINES; i++) {
      std::string line = "    total_" + std::to_string(i) + " += compute(" + std::to_string(i % 997) + ", limit);\n";
      old_text += line;
      // Every hundredth line changes one argument: 1,000 hunks of one paired line.
      if (i % 100 == 50)
        line = "    total_" + std::to_string(i) + " += compute(" + std::to_string(i % 997) + ", bound);\n";
      new_text += line;
    }
    old_path = home.dir.write("old.c", old_text);
    new_path = home.dir.write("new.c", new_text);
  }
};

Pair &pair() {
  static Pair p;
  return p;
}

void BM_Layout_100000_Lines_1000_Hunks(benchmark::State &state) {
  const Pair &p = pair();
  std::pmr::vector<git::Hunk> hunks = git::diff_lines(p.old_text, p.new_text);
  app::Diff_Layout layout;
  for (auto _ : state) app::diff_layout_build(layout, hunks, p.old_text, p.new_text);
  state.counters["hunks"] = double(layout.hunks.size());
  state.counters["spans"] = double(layout.left_spans.size() + layout.right_spans.size());
}
BENCHMARK(BM_Layout_100000_Lines_1000_Hunks)->Unit(benchmark::kMillisecond);

// A Files diff tab over the two files, its right document typed into once per iteration.
void BM_Files_Keystroke_100000_Lines(benchmark::State &state) {
  Pair &p = pair();
  app::App_Window w;
  app::workspace_init(w.workspace);
  app::Document *doc = app::document_new(w.workspace, p.new_text);
  app::Tab *tab =
      app::open_diff_in(w.workspace, w.workspace.active, doc, app::Diff_Kind::Files, p.new_path, false, p.old_path);
  app::diff_update(&w, tab);
  int64_t at = int64_t(p.new_text.size() / 2);
  for (auto _ : state) {
    text::replace(doc->buffer, at, at, "x");
    at++;
    app::diff_update(&w, tab);
    platform::free_temp();
  }
  state.counters["hunks"] = double(tab->diff->layout.hunks.size());
  app::workspace_destroy(w.workspace);
}
BENCHMARK(BM_Files_Keystroke_100000_Lines)->Unit(benchmark::kMillisecond);

void BM_Git_Diff_No_Index_DevNull(benchmark::State &state) {
  Pair &p = pair();
  git::Runner *runner = git::runner_create();
  for (auto _ : state)
    git_fixture::run_git_quietly(*runner, p.home.dir.path.string(),
                                 {"diff", "--no-index", "--", p.old_path, p.new_path});
  git::runner_destroy(runner);
}
BENCHMARK(BM_Git_Diff_No_Index_DevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Files_Tab_Frame_Scrolling(benchmark::State &state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display: run under tools/run-xvfb");
    return;
  }
  Pair &p = pair();
  fixture::start();
  app::register_commands();
  app::App_Window *w = app::window_open();
  platform::resume(w->platform);
  fixture::shown(w->platform);
  app::Document_Opened o = app::document_open(w->workspace, p.new_path);
  app::Tab *tab = app::open_diff_in(w->workspace, w->workspace.active, o.document, app::Diff_Kind::Files, p.new_path,
                                    false, p.old_path);
  fixture::wait_until("the tab drawn", [&] {
    platform::stamp_activity(w->platform);
    return !tab->view.rows.empty() && !tab->diff->layout.hunks.empty();
  });
  bench::Frame_Times times;
  bench::time_frames(w, &times);
  for (auto _ : state) {
    tab->diff->scroll += 3 * tab->view.row_height;
    size_t before = times.wall.size();
    fixture::wait_until("a frame", [&] {
      platform::stamp_activity(w->platform);
      platform::wake(w->platform);
      return times.wall.size() > before;
    });
  }
  bench::time_frames(nullptr, nullptr);
  bench::report_frames(state, times);
  app::window_close(w);
}
BENCHMARK(BM_Files_Tab_Frame_Scrolling)->Unit(benchmark::kMillisecond)->Iterations(300);

// 100 commits of one file, renamed at commits 30 and 70.
struct Renamed_Repo {
  Home home;
  std::string root;
  git::Runner *runner = nullptr;
  git::Repo *repo = nullptr;
  Renamed_Repo() {
    root = home.dir / "renamed";
    Home::sh(home.dir.path.string(), "git init -q renamed");
    std::string stream;
    std::string name = "first.txt", text;
    for (int i = 1; i <= 100; i++) {
      text += "line " + std::to_string(i) + " of a file that is edited and renamed along the way\n";
      std::string message = "change " + std::to_string(i) + "\n";
      stream += "commit refs/heads/main\ncommitter A <a@b> " + std::to_string(1700000000 + i) + " +0000\ndata " +
                std::to_string(message.size()) + "\n" + message;
      if (i == 30 || i == 70) {
        std::string next = i == 30 ? "second.txt" : "third.txt";
        stream += "R " + name + " " + next + "\n";
        name = next;
      }
      stream += "M 644 inline " + name + "\ndata " + std::to_string(text.size()) + "\n" + text + "\n";
    }
    std::ofstream(home.dir / "stream", std::ios::binary) << stream;
    Home::sh(root, "git fast-import --quiet < ../stream && git checkout -q main");
    runner = git::runner_create();
    repo = git::repo_open(root, runner);
  }
};

Renamed_Repo &renamed() {
  static Renamed_Repo r;
  return r;
}

void BM_Timeline_100_Commits_Across_Renames(benchmark::State &state) {
  Renamed_Repo &r = renamed();
  size_t rows = 0;
  for (auto _ : state) {
    git::Job *job = git::file_history_start(r.repo, "third.txt", nullptr, nullptr);
    while (!job->done.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    rows = job->file_history ? job->file_history->versions.size() : 0;
    git::job_destroy(job);
  }
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_Timeline_100_Commits_Across_Renames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Git_Log_Follow_Alone_DevNull(benchmark::State &state) {
  Renamed_Repo &r = renamed();
  std::vector<std::string> args = git::file_history_args("third.txt");
  for (auto _ : state) git_fixture::run_git_quietly(*r.runner, r.root, args);
}
BENCHMARK(BM_Git_Log_Follow_Alone_DevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

}

BENCHMARK_MAIN();
