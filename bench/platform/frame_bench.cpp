// The cost of a frame of an empty application window and of ten windows, and the main loop's
// processor use while every window is paused. Needs a display: without one the benchmark runs
// itself again on a private virtual screen (tools/run-xvfb).
#include "app/shell/run.h"
#include "app/shell/window.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/scheduler.h"
#include "platform/window.h"
#include "ui/font_layer.h"

#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include "../virtual_screen.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<app::App_Window *> open_windows(size_t n) {
  std::vector<app::App_Window *> list;
  for (size_t i = 0; i < n; i++) list.push_back(app::window_open());
  // Let every window draw its first frame and show itself.
  for (app::App_Window *w : list) platform::display_link(w->platform);
  for (int i = 0; i < 5; i++) glfwPollEvents();
  return list;
}

void close_windows(std::vector<app::App_Window *> &list) {
  for (app::App_Window *w : list) app::window_close(w);
  list.clear();
}

void frames(benchmark::State &state) {
  std::vector<app::App_Window *> list = open_windows(size_t(state.range(0)));
  for (auto _ : state) {
    for (app::App_Window *w : list) platform::display_link(w->platform);
    glfwPollEvents();
  }
  state.counters["ms_per_window_frame"] =
      benchmark::Counter(double(state.iterations() * list.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
  close_windows(list);
}
BENCHMARK(frames)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

double cpu_seconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Ten windows, all paused: the loop only wakes on its half-second time-out.
void paused_loop(benchmark::State &state) {
  std::vector<app::App_Window *> list = open_windows(10);
  for (app::App_Window *w : list) w->platform->paused = true;
  int64_t turns = 0;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    double c0 = cpu_seconds();
    int64_t t0 = platform::now_ns();
    while (platform::now_ns() - t0 < 3'000'000'000) {
      app::loop_turn();
      turns++;
    }
    cpu += cpu_seconds() - c0;
    wall += double(platform::now_ns() - t0) / 1e9;
  }
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  state.counters["turns_per_s"] = double(turns) / wall;
  close_windows(list);
}
BENCHMARK(paused_loop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  ui::use_font_layer();
  if (!glfwInit() || !platform::init() || !platform::gui_init())
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
