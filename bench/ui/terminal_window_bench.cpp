// A real window's whole frame, rendered and presented, with the Terminal tab showing bash in a
// 600-pixel panel: a repaint of the whole grid written into the emulator before every frame (every
// row in a colour of its own), beside the same window with the terminal idle. Frames are timed
// from their first step to the native title (bench/frame_times.h). Needs a display: without one it
// runs itself again on a private virtual screen.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../frame_times.h"
#include "../virtual_screen.h"
#include "app/commands/commands.h"
#include "app/shell/window.h"
#include "app/terminal/terminal.h"
#include "gui_fixture.h"
#include "platform/window.h"
#include "vt/session.h"

namespace {

// A repaint of a whole screen of `cols` x `rows`, every row in a colour of its own.
std::string repaint_grid(int frame, int cols, int rows) {
  std::string out = "\x1b[H";
  for (int r = 0; r < rows; r++) {
    out += "\x1b[38;5;" + std::to_string((frame + r) % 256) + "m";
    std::string line = "row " + std::to_string(r) + " ";
    while (int(line.size()) < cols) line += "repaint ";
    out += line.substr(0, size_t(cols));
    if (r < rows - 1)
      out += "\r\n";
  }
  return out;
}

void terminal_window_frame(benchmark::State &state, bool repaint) {
  static app::App_Window *w = [] {
    setenv("SHELL", "/bin/bash", 1);
    fixture::start();
    app::register_commands();
    app::App_Window *made = app::window_open();
    platform::resume(made->platform);
    fixture::shown(made->platform);
    app::run_command(made, "workbench.action.terminal.toggleTerminal");
    made->panel.height = 600;
    return made;
  }();
  auto frames_until = [&](const std::function<bool()> &done) {
    return fixture::wait_until("the terminal's frames", [&] {
      platform::stamp_activity(w->platform);
      platform::wake(w->platform);
      return done();
    });
  };
  if (w->terminals.empty() || !frames_until([&] { return w->terminals[0]->view.grid_rows > 10; })) {
    state.SkipWithError("no terminal");
    return;
  }
  app::Terminal *t = w->terminals[0];
  const int cols = t->view.grid_cols, rows = t->view.grid_rows;
  std::vector<std::string> screens;
  for (int i = 0; i < 64; i++) screens.push_back(repaint_grid(i, cols, rows));
  bench::Frame_Times times;
  bench::time_frames(w, &times);
  int i = 0;
  const int64_t built = t->view.rows_built;
  for (auto _ : state) {
    if (repaint) {
      vt::Terminal_Lock lock(*t->session);
      vt::write(*t->session->terminal, screens[size_t(i++ % 64)]);
    }
    const size_t before = times.wall.size();
    frames_until([&] { return times.wall.size() > before; });
  }
  bench::time_frames(nullptr, nullptr);
  state.counters["cols"] = cols;
  state.counters["rows"] = rows;
  state.counters["rows_per_frame"] = double(t->view.rows_built - built) / double(std::max<int64_t>(state.iterations(), 1));
  bench::report_frames(state, times);
}
BENCHMARK_CAPTURE(terminal_window_frame, every_row_changing, true)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK_CAPTURE(terminal_window_frame, idle, false)->Unit(benchmark::kMillisecond)->Iterations(300);

}

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
