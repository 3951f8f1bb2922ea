// Quick open's files mode in a real window over the index of a folder of 222,000 files (the
// generated tree of the ranking tests with this repository's third_party/ and node_modules/ names):
// from setting the text to the frame whose rows answer it, for 1-, 3- and 8-letter queries and for
// the 8-letter query typed one letter a frame, beside `fzf --filter` on the same list of paths. The
// ranker's worker count and the longest main-thread frame meanwhile are printed as counters. Needs
// a display: run under tools/run-xvfb.
#include <benchmark/benchmark.h>

#include "app/project/folder_open.h"
#include "app/project/project_paths.h"
#include "app/quick_open/quick_open.h"
#include "app/shell/frame.h"
#include "app/shell/window.h"
#include "fuzzy/ranker.h"
#include "gui_fixture.h"
#include "platform/clock.h"
#include "platform/window.h"

#include "../run_tool.h"
#include "app/quick_open/large_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

const char *const QUERIES[] = {"m", "cfg", "settings"};

// While `timing` (the timed part of each round): the longest frame, and the longest the popup's own
// step took (its rows taken, built and drawn; the rest of a frame under Xvfb is mostly the software
// renderer's present).
int64_t frame_start = 0, popup_start = 0, longest = 0, longest_popup = 0;
bool timing = false;
void time_frames(app::App_Window *, app::Frame_Step step) {
  const int64_t now = platform::monotonic_ns();
  if (step == app::Frame_Step::Look)
    frame_start = now;
  else if (step == app::Frame_Step::Quick_Open)
    popup_start = now;
  else if (step == app::Frame_Step::Shortcuts && timing)
    longest_popup = std::max(longest_popup, now - popup_start);
  else if (step == app::Frame_Step::Title && timing)
    longest = std::max(longest, now - frame_start);
}

std::string list_file;  // the index's relative paths, one a line, for fzf

app::App_Window *window() {
  static app::App_Window *w = []() -> app::App_Window * {
    const std::filesystem::path root = quick_test::large_folder(ORVEX_BUILD_DIR, ORVEX_SOURCE_DIR);
    if (root.empty())
      return nullptr;
    fixture::start();
    app::App_Window *made = app::window_open();
    platform::resume(made->platform);
    fixture::shown(made->platform);
    made->open_wait = 60'000'000'000;
    app::open_folder(made, root.string(), {});
    fixture::wait_until("the crawl", [&] {
      platform::wake(made->platform);
      return made->sidebar.project && made->sidebar.project->in_flight.load() == 0 &&
             app::project_paths(made, made->sidebar.project) &&
             app::project_paths(made, made->sidebar.project)->relative.size() >= 200'000;
    });
    list_file = (std::filesystem::temp_directory_path() / "orvex-quick-files-bench.txt").string();
    std::ofstream out(list_file);
    for (std::string_view rel : app::project_paths(made, made->sidebar.project)->relative) out << rel << '\n';
    return made;
  }();
  return w;
}

// True once the window's shown rows answer `text`.
bool answered(app::App_Window *w, const char *text) {
  fuzzy::Ranker *r = w->quick.ranker;
  if (!r)
    return false;
  std::lock_guard lock(r->mutex);
  return r->shown && r->shown->query == text && w->quick.query == text;
}

// The popup's field owns its text while it is active: the text is set as opening it with the text
// does (the ranker and its results are the window's and stay).
void set_text(app::App_Window *w, const char *text) {
  app::show_quick(w, text);
  platform::stamp_activity(w->platform);
  platform::wake(w->platform);
}

void until_answered(app::App_Window *w, const char *text) {
  fixture::wait_until(std::string("rows for ") + text, [&] {
    platform::wake(w->platform);
    return answered(w, text);
  });
}

// Rounds from scratch: a text that shares nothing with the query is answered first (untimed), so
// the query is ranked over every path, as when the popup opens with it; then the query is set at
// once, or typed one letter a frame (each letter extends the last answered text or the one in
// flight), until the frame whose rows answer it.
void rounds(benchmark::State &state, const std::string &query, bool typed) {
  app::App_Window *w = window();
  if (!w || !std::getenv("DISPLAY")) {
    state.SkipWithError("no display or no folder");
    return;
  }
  app::show_quick(w, "");
  longest = longest_popup = 0;
  app::frame_trace = time_frames;
  for (auto _ : state) {
    state.PauseTiming();
    set_text(w, "zzqq9");
    until_answered(w, "zzqq9");
    state.ResumeTiming();
    timing = true;
    for (size_t n = typed ? 1 : query.size(); n <= query.size(); n++) {
      const uint64_t frames = w->platform->frames;
      set_text(w, query.substr(0, n).c_str());
      if (n < query.size())
        fixture::wait_until("a frame", [&] {
          platform::wake(w->platform);
          return w->platform->frames > frames;
        });
    }
    until_answered(w, query.c_str());
    timing = false;
  }
  app::frame_trace = nullptr;
  state.SetLabel(query);
  state.counters["workers"] = double(w->quick.ranker->threads.size());
  state.counters["longest_frame_ms"] = double(longest) / 1e6;
  state.counters["longest_popup_step_ms"] = double(longest_popup) / 1e6;
  w->quick.open = false;
}

void files_query(benchmark::State &state) { rounds(state, QUERIES[state.range(0)], false); }
BENCHMARK(files_query)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void files_typed(benchmark::State &state) { rounds(state, QUERIES[2], true); }
BENCHMARK(files_typed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// fzf ranking the same list for the same queries (its whole sorted match list, as --filter does).
void fzf_filter(benchmark::State &state) {
  if (!window()) {
    state.SkipWithError("no folder");
    return;
  }
  const char *query = QUERIES[state.range(0)];
  const std::string command = std::string("fzf --filter=") + query + " --literal --scheme=path < \"$0\"";
  size_t lines = 0;
  for (auto _ : state) {
    const std::string out = bench::run_tool("sh", {"-c", command}, list_file);
    lines = size_t(std::count(out.begin(), out.end(), '\n'));
  }
  if (lines == 0)
    state.SkipWithError("fzf gave nothing (tools/bootstrap installs it)");
  state.SetLabel(query);
  state.counters["matches"] = double(lines);
}
BENCHMARK(fzf_filter)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}

BENCHMARK_MAIN();
