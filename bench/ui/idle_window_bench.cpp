// What an idle window costs, measured from outside as a user's system monitor would: the real
// program with one file open, left alone, its processor time (every thread: the main loop and the
// software renderer's) over 20 s, with its window focused (the caret blinks as
// "editor.cursorBlinking" says) and, in the same run right after, unfocused (the caret does not
// blink: the floor). The two alternate for each value of the setting; the figure is the percentage
// of one core. IDLE_SECONDS changes the 20 s. Without a display the benchmark runs itself again on
// a private virtual screen (tools/run-xvfb).
#include <benchmark/benchmark.h>

#include "../mapped_windows.h"
#include "../virtual_screen.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

Display *display = nullptr;
const char *const MODES[] = {"blink", "smooth", "phase", "expand", "solid"};

std::set<Window> mapped_top_levels() { return bench::mapped_top_levels(display); }

// User plus system time of every thread of the process, in ns.
int64_t process_cpu_ns(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos)
    return -1;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; i++) {
    if (i == 14)
      utime = std::stoll(field);
    if (i == 15)
      stime = std::stoll(field);
  }
  return (utime + stime) * (1'000'000'000 / sysconf(_SC_CLK_TCK));
}

struct Idle_Run {
  pid_t pid = -1;
  Window window = 0;
  fs::path home;
};

// Starts the program in a HOME of its own whose settings name the blinking, and waits for its window.
Idle_Run start(const char *mode) {
  Idle_Run r;
  r.home = fs::temp_directory_path() / ("orvex-idle-" + std::to_string(getpid()) + "-" + mode);
  fs::create_directories(r.home / ".config/orvex");
  std::ofstream(r.home / ".config/orvex/settings.json") << "{\"editor.cursorBlinking\": \"" << mode << "\"}\n";
  const std::string file = std::string(ORVEX_SOURCE_DIR) + "/src/ui/paint.cpp";
  std::vector<std::string> args = {ORVEX_BINARY, file};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char **e = environ; *e; e++)
    if (std::string_view(*e).substr(0, 5) != "HOME=")
      env_text.push_back(*e);
  env_text.push_back("HOME=" + r.home.string());
  std::vector<char *> envp;
  for (std::string &e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::set<Window> before = mapped_top_levels();
  if (posix_spawn(&r.pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
    return r;
  for (int tries = 0; tries < 3000 && !r.window; tries++) {
    for (Window w : mapped_top_levels())
      if (!before.count(w))
        r.window = w;
    if (!r.window)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return r;
}

void stop(Idle_Run &r) {
  if (r.pid > 0) {
    kill(r.pid, SIGKILL);
    int status;
    waitpid(r.pid, &status, 0);
  }
  std::error_code ec;
  fs::remove_all(r.home, ec);
}

// The share of one core the process used over `seconds`, after 3 s of settling (the scheduler
// draws on for a second after the last activity).
double idle_share(Idle_Run &r, bool focused, double seconds) {
  XSetInputFocus(display, focused ? r.window : PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const int64_t cpu0 = process_cpu_ns(r.pid);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const int64_t cpu1 = process_cpu_ns(r.pid);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return 100.0 * double(cpu1 - cpu0) / 1e9 / wall;
}

void idle_window(benchmark::State &state) {
  const char *mode = MODES[state.range(0)];
  const char *env = std::getenv("IDLE_SECONDS");
  const double seconds = env ? std::atof(env) : 20;
  double focused = 0, unfocused = 0;
  for (auto _ : state) {
    Idle_Run r = start(mode);
    if (!r.window) {
      stop(r);
      state.SkipWithError("no window");
      return;
    }
    focused = idle_share(r, true, seconds);
    unfocused = idle_share(r, false, seconds);
    stop(r);
  }
  state.SetLabel(mode);
  state.counters["focused_pct_core"] = focused;
  state.counters["unfocused_pct_core"] = unfocused;
}
BENCHMARK(idle_window)->ArgName("blinking")->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
