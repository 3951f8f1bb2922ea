// The frame-time benchmark: the release program runs the performance replay (ORVEX_PERF_REPLAY) on
// generated documents, each with a settings folder of its own, and its report becomes counters:
// the interval between frames (median, 99th percentile, maximum, frames over 12.5 ms), the main
// thread's processor time per frame, and the frames that showed text without syntax colours (all of
// them, and those from the first edit on). In the same
// run a bare GLFW window presents cleared frames at the same pacing: the floor. On the virtual
// screen the figures are those of the software renderer (llvmpipe), not of a GPU. Without a
// display the benchmark runs itself again on a private virtual screen.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../run_tool.h"
#include "../virtual_screen.h"

namespace {

namespace fs = std::filesystem;

struct Report {
  bool ok = false;
  int frames = 0, lines = 0, slow = 0, unhighlighted = -1, longest = -1, edited_unhighlighted = -1, edited_longest = -1;
  double p50 = 0, p99 = 0, max = 0, cpu_p50 = 0, cpu_p99 = 0, cpu_max = 0;
};

Report parse(const std::string &out) {
  Report r;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (std::sscanf(line.c_str(), "replay: %d frames over %d lines", &r.frames, &r.lines) == 2)
      r.ok = true;
    std::sscanf(line.c_str(), "  interval ms: p50 %lf p99 %lf max %lf, frames > 12.5 ms: %d", &r.p50, &r.p99, &r.max,
                &r.slow);
    std::sscanf(line.c_str(), "  main-thread cpu ms/frame: p50 %lf p99 %lf max %lf", &r.cpu_p50, &r.cpu_p99,
                &r.cpu_max);
    std::sscanf(
        line.c_str(),
        "  frames with unhighlighted visible text: %d (longest run %d), after the first edit: %d (longest run %d)",
        &r.unhighlighted, &r.longest, &r.edited_unhighlighted, &r.edited_longest);
  }
  return r;
}

const fs::path &documents() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("orvex-replay-bench-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Writes lines made by `line(i)` until the file holds `bytes`. The view counts a line as drawn
// without colours only where its colours are missing, not where the grammar colours nothing (a
// lone "}" in C, a paragraph in Markdown, the typed lines of x).
template <class Line> fs::path generate(const std::string &name, size_t bytes, Line line) {
  fs::path path = documents() / name;
  if (fs::exists(path))
    return path;
  std::ofstream out(path, std::ios::binary);
  size_t written = 0;
  for (size_t i = 0; written < bytes; i++) {
    std::string text = line(i);
    out << text;
    written += text.size();
  }
  return path;
}

fs::path document(int kind) {
  switch (kind) {
  case 0:
    return generate("large.c", 10'000'000, [](size_t i) {
      std::string n = std::to_string(i);
      return "/* step " + n + ": fold the table into its running sum */\nstatic int fold_" + n +
             "(const int *table, int count) {\n    int sum = 0;\n    for (int k = 0; k < count; k++)\n        sum += "
             "table[k] * " +
             std::to_string(i % 97) + ";\n    return sum > 0 ? sum : -sum;\n} /* fold_" + n + " */\n\n";
    });
  case 1:
    return generate("service.log", 100'000'000, [](size_t i) {
      return "2026-12-20T01:" + std::to_string(10 + i / 60000 % 50) + ":" + std::to_string(10 + i / 1000 % 50) +
             "Z INFO worker-" + std::to_string(i % 8) + " request " + std::to_string(i) + " took " +
             std::to_string(i * 7 % 500) + " ms\n";
    });
  case 2:
    return generate("notes.md", 5'000'000, [](size_t i) {
      std::string n = std::to_string(i);
      return "## Section " + n + "\n\nSome *emphasis*, a `code span` and a [link](https://example.invalid/" + n +
             ").\n\n- first item\n- second item with **strong** text\n\n```c\nint x" + n + " = " + n + ";\n```\n\n";
    });
  default:
    return generate("one-line.txt", 10 * 1024 * 1024, [](size_t i) { return "word" + std::to_string(i % 10) + " "; });
  }
}

const char *const NAMES[] = {"c_10MB", "log_100MB", "markdown_5MB", "one_line_10MiB"};

void replay(benchmark::State &state) {
  const fs::path file = document(int(state.range(0)));
  state.SetLabel(NAMES[state.range(0)]);
  for (auto _ : state) {
    fs::path config = documents() / ("config-" + std::to_string(state.iterations()) + "-" + NAMES[state.range(0)]);
    fs::remove_all(config);
    fs::create_directories(config);
    setenv("ORVEX_PERF_REPLAY", "1", 1);
    setenv("ORVEX_CONFIG_DIR", config.c_str(), 1);
    auto started = std::chrono::steady_clock::now();
    Report r = parse(bench::run_tool(ORVEX_BINARY, {}, file.string()));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    unsetenv("ORVEX_PERF_REPLAY");
    unsetenv("ORVEX_CONFIG_DIR");
    Report floor = parse(bench::run_tool(FLOOR_BINARY, {}, {}));
    if (!r.ok || !floor.ok) {
      state.SkipWithError("no replay report");
      return;
    }
    state.counters["frames"] = r.frames;
    state.counters["lines"] = r.lines;
    state.counters["median_frame_ms"] = r.p50;
    state.counters["p99_frame_ms"] = r.p99;
    state.counters["max_frame_ms"] = r.max;
    state.counters["slow_frames"] = r.slow;
    state.counters["median_cpu_ms"] = r.cpu_p50;
    state.counters["p99_cpu_ms"] = r.cpu_p99;
    state.counters["max_cpu_ms"] = r.cpu_max;
    if (r.unhighlighted >= 0) {
      state.counters["unhighlighted_frames"] = r.unhighlighted;
      state.counters["unhighlighted_run"] = r.longest;
      state.counters["edited_unhighlighted_frames"] = r.edited_unhighlighted;
      state.counters["edited_unhighlighted_run"] = r.edited_longest;
    }
    state.counters["floor_median_frame_ms"] = floor.p50;
    state.counters["floor_p99_frame_ms"] = floor.p99;
    state.counters["floor_max_frame_ms"] = floor.max;
    state.counters["floor_slow_frames"] = floor.slow;
    state.counters["floor_median_cpu_ms"] = floor.cpu_p50;
    state.counters["floor_p99_cpu_ms"] = floor.cpu_p99;
  }
}

}

BENCHMARK(replay)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(documents(), ec);
  return 0;
}
