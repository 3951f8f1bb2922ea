// Time from starting a program to its first window on screen, measured as a user would see it:
// the X server is asked every 10 ms for a new mapped top-level window. Orvex shows its window
// after the first frame is presented, with one file named on the command line; xterm (the
// reference) maps its window on the same virtual screen in the same run, and so does a bare GLFW
// window with an OpenGL context (the floor that the graphics driver sets); Orvex and the bare window
// also alternate in one benchmark that prints their ratio and Orvex's start-up phases. Without a display the
// benchmark runs itself again on a private virtual screen (tools/run-xvfb).
#include <benchmark/benchmark.h>

#include "../mapped_windows.h"
#include "../virtual_screen.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

Display *display = nullptr;

std::set<Window> mapped_top_levels() { return bench::mapped_top_levels(display); }

// Starts the program and answers the seconds until a window that was not mapped before is. With
// `quit`, the program is then sent SIGTERM (a quit that saves every session) and the answer is
// the seconds from the signal to its exit instead.
// With `stderr_file`, the program's standard error goes into that file.
double time_to_map(std::vector<std::string> args, bool quit = false, const char *stderr_file = nullptr) {
  std::set<Window> before = mapped_top_levels();
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stderr_file)
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return -1;
  double seconds = -1;
  for (int tries = 0; tries < 3000; tries++) {
    std::set<Window> now = mapped_top_levels();
    bool found = false;
    for (Window w : now) found = found || !before.count(w);
    if (found) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int status;
  if (quit && seconds >= 0) {
    auto signalled = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  } else {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // Let the server forget the window before the next round compares against it.
  XSync(display, False);
  return seconds;
}

std::string sample_file() {
  std::string path = "/tmp/orvex-startup-" + std::to_string(getpid()) + ".cpp";
  std::ofstream out(path);
  for (int i = 0; i < 200; i++) out << "int f" << i << "(int x) { return x * " << i << "; }\n";
  return path;
}

void report(benchmark::State &state, double seconds) {
  if (seconds < 0) {
    state.SkipWithError("no window was mapped");
    return;
  }
  state.SetIterationTime(seconds);
}

void orvex_first_frame(benchmark::State &state) {
  std::string file = sample_file();
  for (auto _ : state) report(state, time_to_map({ORVEX_BINARY, file}));
  std::remove(file.c_str());
}

// The first frame and the quit with 1, 10 and 100 files named on the command line, each start with
// a fresh settings and session folder.
std::vector<std::string> files_args(benchmark::State &state, const std::string &file) {
  std::string folder = "/tmp/orvex-startup-config-" + std::to_string(getpid());
  std::string clear = "rm -rf " + folder;
  (void)!std::system(clear.c_str());
  setenv("ORVEX_CONFIG_DIR", folder.c_str(), 1);
  std::vector<std::string> args{ORVEX_BINARY};
  for (int64_t i = 0; i < state.range(0); i++) {
    std::string copy = file + "." + std::to_string(i) + ".cpp";
    std::ifstream in(file, std::ios::binary);
    std::ofstream(copy, std::ios::binary) << in.rdbuf();
    args.push_back(copy);
  }
  return args;
}

void remove_files(const std::vector<std::string> &args) {
  for (size_t i = 1; i < args.size(); i++) std::remove(args[i].c_str());
  unsetenv("ORVEX_CONFIG_DIR");
}

void orvex_files_first_frame(benchmark::State &state) {
  std::string file = sample_file();
  std::vector<std::string> args = files_args(state, file);
  for (auto _ : state) report(state, time_to_map(args));
  remove_files(args);
  std::remove(file.c_str());
}

void orvex_files_quit(benchmark::State &state) {
  std::string file = sample_file();
  std::vector<std::string> args = files_args(state, file);
  for (auto _ : state) report(state, time_to_map(args, true));
  remove_files(args);
  std::remove(file.c_str());
}

// The first frame of a window restored with 1, 10 and 100 tabs: a first run opens a folder of
// that many files with every file in a tab and quits once they are in (the quit saves the
// folder's session and the windows list), then every start without arguments reopens that window
// from its session.
void orvex_restored_first_frame(benchmark::State &state) {
  std::string folder = "/tmp/orvex-startup-project-" + std::to_string(getpid());
  std::string config = "/tmp/orvex-startup-config-" + std::to_string(getpid());
  std::string clear = "rm -rf " + folder + " " + config;
  (void)!std::system(clear.c_str());
  std::string make = "mkdir -p " + folder;
  (void)!std::system(make.c_str());
  setenv("ORVEX_CONFIG_DIR", config.c_str(), 1);
  std::string file = sample_file();
  std::vector<std::string> args{ORVEX_BINARY, folder};
  for (int64_t i = 0; i < state.range(0); i++) {
    std::string copy = folder + "/f" + std::to_string(i) + ".cpp";
    std::ifstream in(file, std::ios::binary);
    std::ofstream(copy, std::ios::binary) << in.rdbuf();
    args.push_back(copy);
  }
  std::set<Window> before = mapped_top_levels();
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    state.SkipWithError("orvex did not start");
    return;
  }
  bool mapped = false;
  for (int tries = 0; tries < 3000 && !mapped; tries++) {
    for (Window w : mapped_top_levels()) mapped = mapped || !before.count(w);
    if (!mapped)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Time for every tab's text to come in before the quit writes the session.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  kill(pid, SIGTERM);
  int status;
  waitpid(pid, &status, 0);
  XSync(display, False);
  for (auto _ : state) report(state, time_to_map({ORVEX_BINARY}));
  (void)!std::system(clear.c_str());
  unsetenv("ORVEX_CONFIG_DIR");
  std::remove(file.c_str());
}

void xterm_mapped(benchmark::State &state) {
  for (auto _ : state) report(state, time_to_map({"/usr/bin/xterm", "-e", "sleep", "30"}));
}

// What any program drawing with OpenGL through GLFW takes here before its window shows (the driver,
// a context, one cleared frame): the part of Orvex's time that is not Orvex's own.
void gl_window_mapped(benchmark::State &state) {
  for (auto _ : state) report(state, time_to_map({GL_WINDOW_BINARY}));
}

// Orvex's first window with one file beside the bare GL window, one after the other in each
// iteration (on a shared machine the ratio is the figure); then the start-up phases Orvex records
// (ORVEX_STARTUP_TIMES) of its last start are printed.
void orvex_beside_gl_window(benchmark::State &state) {
  const std::string file = sample_file();
  const std::string phases = "/tmp/orvex-startup-phases-" + std::to_string(getpid()) + ".txt";
  setenv("ORVEX_STARTUP_TIMES", "1", 1);
  double orvex = 0, gl = 0;
  for (auto _ : state) {
    const double a = time_to_map({ORVEX_BINARY, file}, false, phases.c_str());
    const double b = time_to_map({GL_WINDOW_BINARY});
    if (a < 0 || b < 0) {
      state.SkipWithError("no window was mapped");
      break;
    }
    orvex += a;
    gl += b;
    state.SetIterationTime(a);
  }
  unsetenv("ORVEX_STARTUP_TIMES");
  const double n = double(state.iterations());
  state.counters["orvex_ms"] = orvex / n * 1e3;
  state.counters["gl_window_ms"] = gl / n * 1e3;
  state.counters["orvex_over_gl_window"] = gl > 0 ? orvex / gl : 0;
  std::ifstream in(phases);
  std::string line;
  std::printf("Start-up phases of the last run (since the process started, since the phase before, CPU):\n");
  while (std::getline(in, line))
    if (line.starts_with("orvex: start-up"))
      std::printf("  %s\n", line.c_str() + 16);
  std::fflush(stdout);
  std::remove(phases.c_str());
  std::remove(file.c_str());
}

BENCHMARK(orvex_beside_gl_window)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(orvex_first_frame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(orvex_files_first_frame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100);
BENCHMARK(orvex_files_quit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(orvex_restored_first_frame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100);
BENCHMARK(xterm_mapped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(gl_window_mapped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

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
