// A real window's frames timed through the frame trace: each frame's wall time and the
// processor time of every thread of the process for it (the software renderer's threads too; on a
// shared machine the processor time is the frame's own
// cost; the wall time adds the waits for a processor), and their median and 99th percentile.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/shell/frame.h"
#include "platform/clock.h"
#include "thread_cpu.h"

namespace bench {

struct Frame_Times {
  std::vector<int64_t> wall, cpu;
};

namespace frame_times_detail {
inline app::App_Window *window = nullptr;
inline Frame_Times *times = nullptr;
inline int64_t wall_start = 0, cpu_start = 0;
inline void trace(app::App_Window *w, app::Frame_Step step) {
  if (w != window || !times)
    return;
  if (step == app::Frame_Step::Look) {
    wall_start = platform::monotonic_ns();
    cpu_start = process_cpu_ns();
  } else if (step == app::Frame_Step::Title) {
    times->wall.push_back(platform::monotonic_ns() - wall_start);
    times->cpu.push_back(process_cpu_ns() - cpu_start);
  }
}
}

// From here on the frames of `window` are added to `times`; a null window stops it.
inline void time_frames(app::App_Window *window, Frame_Times *times) {
  frame_times_detail::window = window;
  frame_times_detail::times = times;
  app::frame_trace = window ? frame_times_detail::trace : nullptr;
}

inline double median_ms(std::vector<int64_t> ns) {
  std::sort(ns.begin(), ns.end());
  return ns.empty() ? 0 : double(ns[ns.size() / 2]) / 1e6;
}
inline double p99_ms(std::vector<int64_t> ns) {
  std::sort(ns.begin(), ns.end());
  return ns.empty() ? 0 : double(ns[std::min(ns.size() - 1, ns.size() * 99 / 100)]) / 1e6;
}

// The frames' median and 99th percentile, wall and processor time, as the benchmark's counters.
inline void report_frames(benchmark::State &state, const Frame_Times &times) {
  state.counters["median_frame_ms"] = median_ms(times.wall);
  state.counters["p99_frame_ms"] = p99_ms(times.wall);
  state.counters["median_cpu_ms"] = median_ms(times.cpu);
  state.counters["p99_cpu_ms"] = p99_ms(times.cpu);
}

}
