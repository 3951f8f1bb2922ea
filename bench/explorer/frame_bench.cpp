// A real window's frames (needs a display: run under tools/run-xvfb): the longest frame and the
// 99th percentile while a 100,000-file tree is crawled, and an idle frame showing a folder of
// 50,000 rows beside one of 50 rows, which should cost the same since only visible rows are drawn.
#include <benchmark/benchmark.h>

#include "../app_frames.h"
#include "app/project/folder_open.h"
#include "app/shell/frame.h"
#include "app/shell/window.h"
#include "gui_fixture.h"
#include "platform/clock.h"
#include "platform/window.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

namespace {

void touch(const std::filesystem::path &p) { ::close(::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)); }

struct Folder {
  std::filesystem::path top;
  // `folders` folders below the top (none: every file in the top folder).
  Folder(size_t files, size_t folders) {
    // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
    // string literal.
    char made[] = "/tmp/orvex-frame-bench-XXXXXX";
    top = mkdtemp(made);
    // The fixed seed, used through plain modulo, repeats the same layout on every run, so timings
    // compare like with like.
    std::mt19937 rng(5);
    std::vector<std::string> dirs = {""};
    for (size_t i = 1; i < folders + 1; i++) {
      dirs.push_back((i < 20 ? std::string() : dirs[rng() % dirs.size()] + "/") + "d" + std::to_string(i));
      std::filesystem::create_directories(top / dirs.back());
    }
    // With no folders the index is 0, whose empty entry stands for the top itself, and the
    // generator is not drawn from.
    for (size_t i = 0; i < files; i++) touch(top / dirs[folders ? rng() % dirs.size() : 0] / ("f" + std::to_string(i)));
  }
  ~Folder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the process.
    std::error_code ec;
    std::filesystem::remove_all(top, ec);
  }
};

int64_t frame_start = 0;
std::vector<int64_t> *frame_times = nullptr;
// A frame's time runs from its Look step to its Title step. The start is noted even while
// frame_times is null, but a sample is stored only when a vector is set.
void time_frames(app::App_Window *, app::Frame_Step step) {
  if (step == app::Frame_Step::Look)
    frame_start = platform::monotonic_ns();
  else if (step == app::Frame_Step::Title && frame_times)
    frame_times->push_back(platform::monotonic_ns() - frame_start);
}

// Opened on the first call and then shared by all the benchmarks here, so callers check DISPLAY
// before calling it.
app::App_Window *window() {
  static app::App_Window *w = [] {
    fixture::start();
    app::App_Window *made = app::window_open();
    platform::resume(made->platform);
    fixture::shown(made->platform);
    made->open_wait = 60'000'000'000;
    return made;
  }();
  return w;
}

using bench::frames_until;

void frames_while_crawling(benchmark::State &state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display: run under tools/run-xvfb");
    return;
  }
  // Static, so the tree is built once, outside the timed loop, and removed at exit.
  static Folder tree(100000, 1000);
  app::App_Window *w = window();
  std::vector<int64_t> times;
  app::frame_trace = time_frames;
  for (auto _ : state) {
    frame_times = &times;
    app::open_folder(w, tree.top.string(), {});
    frames_until(w, [&] { return w->sidebar.project && w->sidebar.project->in_flight.load() == 0; });
    // Stops recording before the switch to the other folder, whose frames must not count as crawl
    // frames.
    frame_times = nullptr;
    app::open_folder(w, "/tmp", {});  // another project, so the next round crawls again
  }
  app::frame_trace = nullptr;
  std::sort(times.begin(), times.end());
  state.counters["frames"] = double(times.size());
  state.counters["longest_ms"] = times.empty() ? 0 : double(times.back()) / 1e6;
  // Sorted ascending, so 200 samples give index 198; the index stays below the size for any
  // non-empty vector.
  state.counters["p99_ms"] = times.empty() ? 0 : double(times[times.size() * 99 / 100]) / 1e6;
  state.counters["median_ms"] = times.empty() ? 0 : double(times[times.size() / 2]) / 1e6;
}

void idle_frame(benchmark::State &state, size_t rows) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display: run under tools/run-xvfb");
    return;
  }
  Folder folder(rows, 0);
  app::App_Window *w = window();
  app::open_folder(w, folder.top.string(), {});
  frames_until(w, [&] {
    // An ended crawl is not enough: the sidebar must also list every row, or the first samples
    // would show a partly filled list.
    return w->sidebar.project && w->sidebar.project->in_flight.load() == 0 && w->sidebar.rows.size() == rows;
  });
  std::vector<int64_t> times;
  app::frame_trace = time_frames;
  frame_times = &times;
  for (auto _ : state) {
    size_t before = times.size();
    // The trace appends to times at the Title step, so each iteration lasts until at least one
    // more frame has finished.
    frames_until(w, [&] { return times.size() > before; });
  }
  // The global points at a local vector, so it is cleared before this function returns.
  frame_times = nullptr;
  app::frame_trace = nullptr;
  std::sort(times.begin(), times.end());
  state.counters["rows"] = double(w->sidebar.rows.size());
  state.counters["median_frame_ms"] = times.empty() ? 0 : double(times[times.size() / 2]) / 1e6;
}

}

// Both crawls add to one vector, so the percentiles cover their frames together.
BENCHMARK(frames_while_crawling)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(idle_frame, rows_50, 50)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK_CAPTURE(idle_frame, rows_50000, 50000)->Unit(benchmark::kMillisecond)->Iterations(60);

BENCHMARK_MAIN();
