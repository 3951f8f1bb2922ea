// The figures of the shell's UI scripts beside the reference programs, in the same run on the same
// virtual screen: the terminal script's 100 MiB flood (seconds, MiB/s, frames and slow intervals)
// beside xterm running cat of the same file until its title changes by the same OSC 2 printf.
// Without a display the benchmark runs itself again on a private virtual screen.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../child.h"
#include "script_fixture.h"
#include "../mapped_windows.h"
#include "../virtual_screen.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

Display *display = nullptr;
const std::string FLOOD_FILE = ORVEX_SOURCE_DIR "/build/deps/terminal/flood.txt";

using bench::Child;
using bench::spawn;

using Fixture = bench::Script_Fixture;

// The script's lines, until the program ends.
std::vector<std::string> run_script(const Fixture &f, const std::string &script) {
  Child c = spawn({ORVEX_BINARY, f.project.string()}, {"ORVEX_CONFIG_DIR=" + f.config.string(), "HOME=" + f.home.string(),
                                                        "ORVEX_UI_SCRIPT=" + script});
  std::vector<std::string> lines;
  std::string part;
  char buf[4096];
  for (ssize_t n; (n = read(c.out, buf, sizeof buf)) > 0;) {
    part.append(buf, size_t(n));
    for (size_t nl; (nl = part.find('\n')) != std::string::npos; part.erase(0, nl + 1)) lines.push_back(part.substr(0, nl));
  }
  int status;
  waitpid(c.pid, &status, 0);
  close(c.out);
  return lines;
}

std::string window_name(Window w) {
  char *name = nullptr;
  std::string out;
  if (XFetchName(display, w, &name) && name) {
    out = name;
    XFree(name);
  }
  return out;
}

// xterm of the panel's size running cat of the flood file between two OSC 2 titles: the seconds
// from the first title to the second, -1 when it never came.
double xterm_flood_seconds(int cols, int rows) {
  const std::set<Window> before = bench::mapped_top_levels(display);
  const std::string command = "printf '\\033]2;FLOOD_START\\007'; cat '" + FLOOD_FILE +
                              "'; printf '\\033]2;FLOOD_DONE\\007'; exec sleep 60";
  Child c = spawn({"xterm", "-geometry", std::to_string(cols) + "x" + std::to_string(rows), "-e", "sh", "-c", command}, {}, false);
  if (c.pid < 0)
    return -1;
  Window xterm = 0;
  Clock::time_point start{};
  double seconds = -1;
  const auto limit = Clock::now() + std::chrono::seconds(120);
  while (Clock::now() < limit) {
    if (!xterm)
      for (Window w : bench::mapped_top_levels(display))
        if (!before.count(w))
          xterm = w;
    if (xterm) {
      const std::string name = window_name(xterm);
      if (name == "FLOOD_START" && start == Clock::time_point{})
        start = Clock::now();
      if (name == "FLOOD_DONE") {
        if (start != Clock::time_point{})
          seconds = std::chrono::duration<double>(Clock::now() - start).count();
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(c.pid, SIGKILL);
  int status;
  waitpid(c.pid, &status, 0);
  XSync(display, False);
  return seconds;
}

void terminal_flood(benchmark::State &state) {
  if (!fs::exists(FLOOD_FILE)) {
    state.SkipWithError("no flood file: build the orvex target");
    return;
  }
  for (auto _ : state) {
    Fixture f("terminal");
    double seconds = -1, rate = 0, fps = 0, slowest = 0;
    int frames = 0, slow = 0;
    for (const std::string &l : run_script(f, "terminal"))
      std::sscanf(l.c_str(), "cat 100 MiB: %lf s, %lf MiB/s, %d frames (%lf fps), slowest interval %lf ms, %d over 12.5 ms",
                  &seconds, &rate, &frames, &fps, &slowest, &slow);
    // The panel of 520 px shows about 120 columns and 26 rows on this screen.
    const double xterm = xterm_flood_seconds(120, 26);
    if (seconds < 0 || xterm < 0) {
      state.SkipWithError("no figures");
      return;
    }
    state.counters["orvex_s"] = seconds;
    state.counters["orvex_MiB_per_s"] = rate;
    state.counters["orvex_frames"] = frames;
    state.counters["orvex_fps"] = fps;
    state.counters["orvex_slowest_interval_ms"] = slowest;
    state.counters["orvex_intervals_over_12_5_ms"] = slow;
    state.counters["xterm_s"] = xterm;
    state.counters["xterm_MiB_per_s"] = 100 / xterm;
    state.counters["orvex_over_xterm"] = seconds / xterm;
  }
}

BENCHMARK(terminal_flood)->Unit(benchmark::kSecond)->Iterations(2);

}

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  display = XOpenDisplay(nullptr);
  if (!display)
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  XCloseDisplay(display);
  return 0;
}
