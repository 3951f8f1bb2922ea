// What the replay's own bookkeeping costs in a frame (two clock reads, an append to each list and
// one editor operation: a scroll), timed alone, beside the whole frame it rides on: a real window
// with a C file, scrolled by the replay's step in every frame, rendered and presented (frames timed
// from their first step to the native title, bench/frame_times.h). Needs a display: without one it
// runs itself again on a private virtual screen.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "../frame_times.h"
#include "../virtual_screen.h"
#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/scripts/replay.h"
#include "app/shell/window.h"
#include "gui_fixture.h"
#include "platform/clock.h"
#include "platform/window.h"

namespace {

// The replay's frame counter in its scrolling phase, with the scroll back at the top now and then,
// so that every step scrolls.
void keep_scrolling(app::Tab *tab, int64_t i) {
  app::replay.frame = app::REPLAY_WARM_UP + 1 + i % 500;
  if (app::replay.frame == app::REPLAY_WARM_UP + 1)
    tab->view.scroll = {};
  if (app::replay.intervals.size() > 4096) {
    app::replay.intervals.clear();
    app::replay.cpu.clear();
  }
}

app::App_Window *window() {
  static app::App_Window *w = [] {
    fixture::start();
    app::register_commands();
    app::App_Window *made = app::window_open();
    platform::resume(made->platform);
    fixture::shown(made->platform);
    app::open_path(made, std::string(ORVEX_SOURCE_DIR) + "/src/ui/paint.cpp", false, {});
    fixture::wait_until("the file", [&] {
      platform::wake(made->platform);
      app::Tab *tab = app::active_tab(made);
      return tab && tab->editor.buffer && !tab->loading && tab->view.row_height > 0;
    });
    return made;
  }();
  return w;
}

void replay_bookkeeping(benchmark::State &state) {
  app::App_Window *w = window();
  app::Tab *tab = app::active_tab(w);
  if (!tab) {
    state.SkipWithError("no tab");
    return;
  }
  int64_t i = 0;
  for (auto _ : state) {
    keep_scrolling(tab, i++);
    const int64_t start = platform::monotonic_ns();
    app::replay_step(w, start);
    app::replay_frame_cpu(w);
  }
}

void frame_under_replay(benchmark::State &state) {
  app::App_Window *w = window();
  app::Tab *tab = app::active_tab(w);
  if (!tab) {
    state.SkipWithError("no tab");
    return;
  }
  app::replay.on = true;
  bench::Frame_Times times;
  bench::time_frames(w, &times);
  int64_t i = 0;
  for (auto _ : state) {
    keep_scrolling(tab, i++);
    const size_t before = times.wall.size();
    fixture::wait_until("a frame", [&] {
      platform::wake(w->platform);
      return times.wall.size() > before;
    });
  }
  bench::time_frames(nullptr, nullptr);
  app::replay.on = false;
  bench::report_frames(state, times);
}

}

BENCHMARK(replay_bookkeeping);
BENCHMARK(frame_under_replay)->Unit(benchmark::kMillisecond)->Iterations(300);

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
