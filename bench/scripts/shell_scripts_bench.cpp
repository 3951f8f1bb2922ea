// The figures of the shell's UI scripts beside the reference programs, in the same run on the same
// virtual screen: the terminal script's 100 MiB flood (seconds, MiB/s, frames and slow intervals)
// beside xterm running cat of the same file until its title changes by the same OSC 2 printf; the
// windows script's new windows, from the command to their first frame (a window shows once its
// first frame is drawn), beside the bare GL window of the start-up benchmark from its start to its
// first frame shown.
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
const std::string FLOOD_FILE = std::string(ORVEX_SOURCE_DIR) + "/build/deps/terminal/flood.txt";

using bench::Child;
using bench::spawn;

using Fixture = bench::Script_Fixture;

// The script's lines, until the program ends.
std::vector<std::string> run_script(const Fixture &f, const std::string &script) {
  Child c = spawn({ORVEX_BINARY, f.project.string()},
                  {"ORVEX_CONFIG_DIR=" + f.config.string(), "HOME=" + f.home.string(), "ORVEX_UI_SCRIPT=" + script});
  std::vector<std::string> lines;
  std::string part;
  char buf[4096];
  for (ssize_t n; (n = read(c.out, buf, sizeof buf)) > 0;) {
    part.append(buf, size_t(n));
    for (size_t nl; (nl = part.find('\n')) != std::string::npos; part.erase(0, nl + 1))
      lines.push_back(part.substr(0, nl));
  }
  int status;
  waitpid(c.pid, &status, 0);
  close(c.out);
  return lines;
}

// Kills a reference program and lets the server forget its window before the next round.
void stop(Child &c) {
  kill(c.pid, SIGKILL);
  int status;
  waitpid(c.pid, &status, 0);
  XSync(display, False);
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
  const std::string command =
      "printf '\\033]2;FLOOD_START\\007'; cat '" + FLOOD_FILE + "'; printf '\\033]2;FLOOD_DONE\\007'; exec sleep 60";
  Child c = spawn({"xterm", "-geometry", std::to_string(cols) + "x" + std::to_string(rows), "-e", "sh", "-c", command},
                  {}, false);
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
  stop(c);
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
      std::sscanf(l.c_str(),
                  "cat 100 MiB: %lf s, %lf MiB/s, %d frames (%lf fps), slowest interval %lf ms, %d over 12.5 ms",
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

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The bare GL window from its start until the server shows it; -1 when it never does.
double gl_window_seconds() {
  const std::set<Window> before = bench::mapped_top_levels(display);
  const auto start = Clock::now();
  Child c = spawn({GL_WINDOW_BINARY}, {}, false);
  double seconds = -1;
  while (c.pid > 0 && seconds < 0 && seconds_since(start) < 30) {
    for (Window w : bench::mapped_top_levels(display))
      if (!before.count(w))
        seconds = seconds_since(start);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop(c);
  return seconds;
}

// The windows script: from its "start" line (printed just before the two New Window commands run)
// until both new windows are shown, and until the first is.
void new_window_first_frame(benchmark::State &state) {
  double orvex_first = 0, orvex_both = 0, gl = 0;
  for (auto _ : state) {
    Fixture f("windows");
    const std::set<Window> before = bench::mapped_top_levels(display);
    Child c =
        spawn({ORVEX_BINARY, f.project.string()}, {"ORVEX_CONFIG_DIR=" + f.config.string(), "HOME=" + f.home.string(),
                                                   "TMPDIR=" + f.dir.string(), "ORVEX_UI_SCRIPT=windows"});
    std::set<Window> first;  // the program's first window
    Clock::time_point started{};
    double one = -1, two = -1;
    std::string part;
    bool open = true;
    while (open && two < 0) {
      pollfd fd = {c.out, POLLIN, 0};
      if (poll(&fd, 1, 1) > 0) {
        char buf[4096];
        const ssize_t n = read(c.out, buf, sizeof buf);
        if (n <= 0)
          open = false;
        else
          part.append(buf, size_t(n));
        if (started == Clock::time_point{} && part.find("start: 1 windows") != std::string::npos) {
          started = Clock::now();
          for (Window w : bench::mapped_top_levels(display))
            if (!before.count(w))
              first.insert(w);
        }
      }
      if (started == Clock::time_point{})
        continue;
      int shown = 0;
      for (Window w : bench::mapped_top_levels(display)) shown += !before.count(w) && !first.count(w);
      if (shown >= 1 && one < 0)
        one = seconds_since(started);
      if (shown >= 2)
        two = seconds_since(started);
    }
    // The script quits by itself at its frame 100.
    char buf[4096];
    while (read(c.out, buf, sizeof buf) > 0) {}
    int status;
    waitpid(c.pid, &status, 0);
    close(c.out);
    XSync(display, False);
    const double bare = gl_window_seconds();
    if (one < 0 || two < 0 || bare < 0) {
      state.SkipWithError("no window was shown");
      return;
    }
    orvex_first += one;
    orvex_both += two;
    gl += bare;
  }
  const double n = double(state.iterations());
  state.counters["orvex_first_new_window_ms"] = orvex_first / n * 1e3;
  state.counters["orvex_two_new_windows_ms"] = orvex_both / n * 1e3;
  state.counters["gl_window_ms"] = gl / n * 1e3;
  state.counters["orvex_first_over_gl_window"] = gl > 0 ? orvex_first / gl : 0;
}

BENCHMARK(new_window_first_frame)->Unit(benchmark::kSecond)->Iterations(5);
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
