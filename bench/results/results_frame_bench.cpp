// A real window's frame with the Search view showing the tree of 20,000 hits (2,000 files of ten
// hits each, every file ten folders deep), scrolled by a wheel notch every frame, beside the frame
// of a window with the Search view empty (wall and processor time of each frame). Without a
// display it runs itself again on a private virtual screen (tools/run-xvfb). The files are made
// under the system's temporary folder and removed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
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

constexpr int FILES = 2000, HITS_PER_FILE = 10, LINES = 40;

// Ten folders to each file: a few branches at the top and at the bottom, a chain between them.
struct Deep_Tree {
  test_support::Temp_Dir tmp;
  std::string root;
  Deep_Tree() {
    root = std::filesystem::canonical(tmp.path).string();
    for (int f = 0; f < FILES; f++) {
      std::string folder = root + "/p" + std::to_string(f % 5) + "/q" + std::to_string(f / 5 % 4);
      for (int level = 2; level < 9; level++) folder += "/level" + std::to_string(level) + "_" + std::to_string(f % 2);
      folder += "/r" + std::to_string(f / 20 % 10);
      std::filesystem::create_directories(folder);
      std::string text;
      for (int l = 0; l < LINES; l++)
        text += l % (LINES / HITS_PER_FILE) == 0 ? "  value = foo(" + std::to_string(l) + ");\n" : "  other line\n";
      std::ofstream(folder + "/f" + std::to_string(f) + ".c", std::ios::binary) << text;
    }
  }
};

Deep_Tree &tree() {
  static Deep_Tree t;
  return t;
}

using bench::frames_until;

// A window of its own for each run, the folder crawled and the Search view shown; with `hits`,
// the view searched for "foo".
void search_frame(benchmark::State &state, bool hits) {
  fixture::start();
  app::register_commands();
  app::App_Window *w = app::window_open();
  platform::resume(w->platform);
  fixture::shown(w->platform);
  w->open_wait = 60'000'000'000;
  app::open_folder(w, tree().root, {});
  frames_until(w, [&] {
    return w->sidebar.project && w->sidebar.project->in_flight.load() == 0 &&
           w->sidebar.project->index.size() >= size_t(FILES);
  });
  app::show_search(w, false);
  app::Search_View &view = app::sidebar_search(w);
  if (hits) {
    std::strcpy(view.inputs.query, "foo");
    view.inputs.submitted = true;
  }
  frames_until(w, [&] { return view.done && !view.search && view.hit_count == (hits ? FILES * HITS_PER_FILE : 0); });
  bench::Frame_Times times;
  bench::time_frames(w, &times);
  float scrolled = 0;
  for (auto _ : state) {
    // A wheel notch further down each frame, back to the top after 500 rows.
    scrolled = scrolled > 500 * 22 ? 0 : scrolled + 66;
    view.scroll = scrolled;
    const size_t before = times.wall.size();
    frames_until(w, [&] { return times.wall.size() > before; });
  }
  bench::time_frames(nullptr, nullptr);
  state.counters["hits"] = double(view.hit_count);
  state.counters["files"] = double(view.files.size());
  bench::report_frames(state, times);
  app::window_close(w);
  app::free_commands();
}

}

BENCHMARK_CAPTURE(search_frame, tree_20000_hits_10_deep, true)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK_CAPTURE(search_frame, empty_view, false)->Unit(benchmark::kMillisecond)->Iterations(300);

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
