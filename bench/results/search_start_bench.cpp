// The longest frame of a real window while a regular-expression search over 100,000 files starts
// and runs (the frame that takes Enter and those that follow until the search ends), beside the
// longest of as many frames of the same window with the Search view idle. Typing is drawn by
// these frames: their longest is the wait of a keystroke. Without a display it runs itself again
// on a private virtual screen (tools/run-xvfb). The files are made under the system's temporary
// folder and removed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "../app_frames.h"
#include "../frame_times.h"
#include "../virtual_screen.h"
#include "app/commands/commands.h"
#include "app/project/folder_open.h"
#include "app/search/search_commands.h"
#include "app/search/search_view.h"
#include "app/shell/window.h"
#include "gui_fixture.h"
#include "platform/window.h"
#include "support/temp_dir.h"

namespace {

constexpr int FOLDERS = 1000, FILES_PER_FOLDER = 100, FILES = FOLDERS * FILES_PER_FOLDER;

// 1,000 folders of 100 small files; one line in ten of every tenth file matches the query.
struct Wide_Tree {
  test_support::Temp_Dir tmp;
  std::string root;
  Wide_Tree() {
    root = std::filesystem::canonical(tmp.path).string();
    for (int d = 0; d < FOLDERS; d++) {
      const std::string folder = root + "/d" + std::to_string(d / 50) + "/e" + std::to_string(d);
      std::filesystem::create_directories(folder);
      for (int f = 0; f < FILES_PER_FOLDER; f++) {
        std::string text;
        for (int l = 0; l < 20; l++)
          text += (f % 10 == 0 && l % 10 == 0) ? "  value = foo_" + std::to_string(l) + "(bar);\n" : "  other line\n";
        std::ofstream(folder + "/f" + std::to_string(f) + ".c", std::ios::binary) << text;
      }
    }
  }
};

Wide_Tree &tree() {
  static Wide_Tree t;
  return t;
}

using bench::frames_until;

int64_t longest(const std::vector<int64_t> &ns) { return ns.empty() ? 0 : *std::max_element(ns.begin(), ns.end()); }

// Each iteration: with `search`, Enter on the regular expression and frames until the search has
// ended; else as many idle frames as the last search took.
void search_start(benchmark::State &state, bool search) {
  fixture::start();
  app::register_commands();
  app::App_Window *w = app::window_open();
  platform::resume(w->platform);
  fixture::shown(w->platform);
  w->open_wait = 120'000'000'000;
  app::open_folder(w, tree().root, {});
  frames_until(w, [&] {
    return w->sidebar.project && w->sidebar.project->in_flight.load() == 0 &&
           w->sidebar.project->index.size() >= size_t(FILES);
  });
  app::show_search(w, false);
  app::Search_View &view = app::sidebar_search(w);
  std::strcpy(view.inputs.query, "foo_\\d+\\(ba[rz]\\)");
  view.inputs.regex = true;
  bench::Frame_Times times;
  std::vector<int64_t> longest_frames, frame_counts;
  size_t frames_per_search = 20;
  for (auto _ : state) {
    times = {};
    bench::time_frames(w, &times);
    if (search) {
      view.inputs.submitted = true;
      frames_until(w, [&] { return times.wall.size() > 1 && view.done && !view.search; });
      frames_per_search = times.wall.size();
    } else {
      frames_until(w, [&] { return times.wall.size() >= frames_per_search; });
    }
    bench::time_frames(nullptr, nullptr);
    longest_frames.push_back(longest(times.wall));
    frame_counts.push_back(int64_t(times.wall.size()));
  }
  std::sort(longest_frames.begin(), longest_frames.end());
  state.counters["longest_frame_ms_median"] = double(longest_frames[longest_frames.size() / 2]) / 1e6;
  state.counters["longest_frame_ms_max"] = double(longest_frames.back()) / 1e6;
  state.counters["frames"] = double(frame_counts.back());
  state.counters["hits"] = double(view.hit_count);
  app::window_close(w);
  app::free_commands();
}

}

BENCHMARK_CAPTURE(search_start, regex_100000_files, true)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK_CAPTURE(search_start, idle_view, false)->Unit(benchmark::kMillisecond)->Iterations(6);

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
