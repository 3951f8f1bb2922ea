// The Search view of a real window on a clone of this repository, from Enter on a literal query
// to the end of the first frame drawn once the search is done (the settled list), beside
// `rg -L --count-matches` of the same word in the same folder with the view's defaults (hidden
// files searched, case ignored, the default excludes), spawned each iteration, and the
// two alternated in each iteration so that their ratio holds on a shared machine. Counters: both
// times (medians), their ratio, the matches each found (the view counts every match past its
// limit too) and the frames the view drew from Enter to the settled list. Without a display it runs itself again on a private virtual screen (tools/run-xvfb).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../app_frames.h"
#include "../virtual_screen.h"
#include "app/commands/commands.h"
#include "app/project/folder_open.h"
#include "app/search/search_commands.h"
#include "app/search/search_view.h"
#include "app/shell/window.h"
#include "gui_fixture.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "support/temp_dir.h"

extern char **environ;

namespace {

struct Clone {
  test_support::Temp_Dir tmp;
  std::string root;
  Clone() {
    root = std::filesystem::canonical(tmp.path).string() + "/clone";
    const std::string make = "git clone -q --local '" + std::string(ORVEX_SOURCE_DIR) + "' '" + root + "'";
    if (std::system(make.c_str()) != 0)
      root.clear();
  }
};

Clone &clone() {
  static Clone c;
  return c;
}

using bench::frames_until;

// ripgrep's count of `word` under `root` and the nanoseconds from its spawn to its exit.
int64_t rg_count(const std::string &root, const char *word, int64_t &ns) {
  const std::string out = root + "/../rg-count";
  // The view's defaults: hidden files searched, case ignored, its default excludes left out.
  std::vector<std::string> args = {
      "/usr/bin/rg",
      "-L",
      "--count-matches",
      "--no-filename",
      "--no-config",
      "--hidden",
      "-i",
      "--no-unicode",
      "-F",
      "-g",
      "!{.git,.svn,.hg,CVS,.DS_Store,Thumbs.db,node_modules,bower_components,*.code-search}",
      "-e",
      word,
      root};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int64_t start = platform::monotonic_ns();
  pid_t pid;
  int status = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    waitpid(pid, &status, 0);
  ns = platform::monotonic_ns() - start;
  posix_spawn_file_actions_destroy(&actions);
  int64_t total = 0;
  if (FILE *f = std::fopen(out.c_str(), "r")) {
    long long n;
    while (std::fscanf(f, "%lld", &n) == 1) total += n;
    std::fclose(f);
  }
  return total;
}

double median_ms(std::vector<int64_t> ns) {
  std::sort(ns.begin(), ns.end());
  return ns.empty() ? 0 : double(ns[ns.size() / 2]) / 1e6;
}

void search_view_beside_rg(benchmark::State &state, const char *word) {
  if (clone().root.empty()) {
    state.SkipWithError("git clone failed");
    return;
  }
  fixture::start();
  app::register_commands();
  app::App_Window *w = app::window_open();
  platform::resume(w->platform);
  fixture::shown(w->platform);
  w->open_wait = 120'000'000'000;
  app::open_folder(w, clone().root, {});
  frames_until(w, [&] {
    return w->sidebar.project && w->sidebar.project->in_flight.load() == 0 && !w->sidebar.project->index.empty();
  });
  app::show_search(w, false);
  app::Search_View &view = app::sidebar_search(w);
  std::strcpy(view.inputs.query, word);
  std::vector<int64_t> orvex, rg;
  int64_t rg_total = 0;
  double frames = 0;
  for (auto _ : state) {
    const int64_t start = platform::monotonic_ns();
    const uint64_t first_frame = w->platform->frames;
    view.inputs.submitted = true;
    // Looked at between frames: the frame that saw the search done has drawn its list.
    frames_until(w, [&] { return view.done && !view.search && !view.inputs.submitted; });
    orvex.push_back(platform::monotonic_ns() - start);
    frames = double(w->platform->frames - first_frame);
    int64_t ns = 0;
    rg_total = rg_count(clone().root, word, ns);
    rg.push_back(ns);
    state.SetIterationTime(double(orvex.back()) / 1e9);
  }
  state.counters["orvex_ms"] = median_ms(orvex);
  state.counters["rg_ms"] = median_ms(rg);
  state.counters["orvex_over_rg"] = median_ms(rg) > 0 ? median_ms(orvex) / median_ms(rg) : 0;
  state.counters["orvex_matches"] = double(view.limit_reached ? view.total_found : view.hit_count);
  state.counters["rg_matches"] = double(rg_total);
  state.counters["frames"] = frames;
  app::window_close(w);
  app::free_commands();
}

}

BENCHMARK_CAPTURE(search_view_beside_rg, return, "return")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);
BENCHMARK_CAPTURE(search_view_beside_rg, rare, "hold_first_parses")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
