// The Source Control view over a repository of 50,000 changed files (25,000 tracked files
// modified and 25,000 untracked; needs a display: run under tools/run-xvfb), beside
// `git status --porcelain=v2` of the same repository:
// - regrouping the rows of a new status (what the view adds to each status generation);
// - the window's frame time while the list scrolls by a wheel notch (66 pixels) every frame;
// - git status itself, its output on /dev/null.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "../frame_times.h"
#include "app/commands/commands.h"
#include "app/git/scm_view.h"
#include "app/project/folder_open.h"
#include "app/shell/frame.h"
#include "app/shell/window.h"
#include "git/git_fixture.h"
#include "git/status.h"
#include "app/git/scm_regions.h"
#include "gui_fixture.h"
#include "platform/clock.h"
#include "platform/window.h"

namespace {

namespace fs = std::filesystem;
using git_fixture::Home;

// Measures the Source Control view and git on one shared repository, which the constructor here
// fills with 50,000 changes. repo() builds it on first use. window() opens it in a window once,
// returning only after the wait for the full status, and the two view benchmarks share that
// window. The git benchmark uses the repository alone and needs no display.
struct Changed_Repo {
  Home home;
  std::string root;
  Changed_Repo() {
    root = home.dir / "changed";
    for (int d = 0; d < 250; d++) {
      std::string folder = root + "/src/d" + std::to_string(d);
      fs::create_directories(folder);
      for (int f = 0; f < 100; f++) std::ofstream(folder + "/file" + std::to_string(f) + ".c") << "int x;\n";
    }
    Home::sh(root, "git init -q && git add -A && git commit -q -m tracked");
    for (int d = 0; d < 250; d++) {
      std::string folder = root + "/src/d" + std::to_string(d);
      for (int f = 0; f < 100; f++) {
        // Seven bytes replace seven bytes, so a file's size does not give the change away to git.
        std::ofstream(folder + "/file" + std::to_string(f) + ".c") << "int y;\n";
        std::ofstream(folder + "/new" + std::to_string(f) + ".c") << "int z;\n";
      }
    }
    Home::sh(root, "git status >/dev/null");
  }
};

// Built at the first call, not at program start, so a view benchmark skipped for want of a display
// creates no files.
Changed_Repo &repo() {
  static Changed_Repo r;
  return r;
}

// Commands are registered before the window opens because the last step runs one by its id. Later
// calls return the same window with its status already loaded.
app::App_Window *window() {
  static app::App_Window *w = [] {
    fixture::start();
    app::register_commands();
    app::App_Window *made = app::window_open();
    platform::resume(made->platform);
    fixture::shown(made->platform);
    made->open_wait = 60'000'000'000;
    app::open_folder(made, repo().root, {});
    // The status pointer is tested before its entries are counted. The target is 250 folders × 100
    // files × 2, modified and new.
    fixture::wait_until("the status of 50,000 entries", [&] {
      platform::stamp_activity(made->platform);
      platform::wake(made->platform);
      return made->git.status && made->git.status->entries.size() == 50000;
    });
    app::run_command(made, "workbench.view.scm");
    return made;
  }();
  return w;
}

void BM_Scm_Regroup_50k(benchmark::State &state) {
  if (!std::getenv("DISPLAY")) {
    // SkipWithError does not leave the function, so the return is needed to keep window() from
    // running.
    state.SkipWithError("no display: run under tools/run-xvfb");
    return;
  }
  // Fetched ahead of the loop, so opening the window and waiting for git stay out of the timing.
  app::App_Window *w = window();
  app::Scm_Rows rows;
  for (auto _ : state) {
    app::group_rows(*w->git.status, rows);
    benchmark::DoNotOptimize(rows.groups[2].data());
  }
  state.counters["rows"] = double(rows.groups[1].size() + rows.groups[2].size());
}
BENCHMARK(BM_Scm_Regroup_50k)->Unit(benchmark::kMillisecond);

void BM_Scm_Frame_Scrolling_50k(benchmark::State &state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display: run under tools/run-xvfb");
    return;
  }
  app::App_Window *w = window();
  // list_region can be null, so the scrolling starts after a wait for the list.
  fixture::wait_until("the list", [&] {
    platform::stamp_activity(w->platform);
    return scm_regions::list_region(w) != nullptr;
  });
  bench::Frame_Times times;
  // The recorder gets a pointer to the local `times`; the call with nulls after the loop detaches
  // it before `times` goes away.
  bench::time_frames(w, &times);
  for (auto _ : state) {
    ImGuiWindow *r = scm_regions::list_region(w);
    // Past the end the list jumps back to the top: with ScrollMax.y at 1000, 924 goes to 990, then
    // 1056 is too far and gives 0.
    if (r)
      ImGui::SetScrollY(r, r->Scroll.y + 66 > r->ScrollMax.y ? 0 : r->Scroll.y + 66);
    // A pass ends once at least one more frame time than this has been recorded.
    size_t before = times.wall.size();
    fixture::wait_until("a frame", [&] {
      platform::stamp_activity(w->platform);
      platform::wake(w->platform);
      return times.wall.size() > before;
    });
  }
  bench::time_frames(nullptr, nullptr);
  bench::report_frames(state, times);
}
BENCHMARK(BM_Scm_Frame_Scrolling_50k)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_Git_Status_Porcelain_50k(benchmark::State &state) {
  Changed_Repo &r = repo();
  for (auto _ : state) Home::sh(r.root, "git status --porcelain=v2 -z --branch --untracked-files=all >/dev/null");
}
// Git works in a child process, whose processor time is not this process's own, so wall time is
// what counts.
BENCHMARK(BM_Git_Status_Porcelain_50k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}

BENCHMARK_MAIN();
