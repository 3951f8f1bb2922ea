// Resident memory of a settled window beside its peers: Orvex on a clone of this repository with
// README.md open and the Source Control view (its changes and its commit graph) shown, against
// vim with the same file in an xterm plus `git status` in the clone (its peak), and against the
// bare GLFW window with an OpenGL context (what the graphics driver alone holds: under a software
// renderer its compiler is most of it). Each row reports the resident set (VmRSS) and the
// proportional set (Pss, shared pages divided among their users) in MiB, read once the process's
// resident set stops growing. Without a display it runs itself again on a private virtual screen.
#include <benchmark/benchmark.h>

#include "../virtual_screen.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

struct Resident {
  double rss_mib = 0, pss_mib = 0;
};

// VmRSS from status and the sum of Pss over smaps_rollup, of one process.
Resident resident_of(pid_t pid) {
  Resident r;
  const std::string base = "/proc/" + std::to_string(pid);
  std::ifstream status(base + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:"))
      r.rss_mib = std::atof(line.c_str() + 6) / 1024.0;
  std::ifstream rollup(base + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);)
    if (line.starts_with("Pss:"))
      r.pss_mib = std::atof(line.c_str() + 4) / 1024.0;
  return r;
}

pid_t spawn(std::vector<std::string> args, const char *out = nullptr) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out)
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void end(pid_t pid) {
  if (pid <= 0)
    return;
  kill(pid, SIGKILL);
  int status;
  waitpid(pid, &status, 0);
}

// Waits until the resident set of `pid` has not grown by more than 1 % for two seconds (at most
// 30 seconds), then answers it.
Resident settled(pid_t pid) {
  Resident last = resident_of(pid);
  auto since = std::chrono::steady_clock::now();
  const auto until = since + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Resident now = resident_of(pid);
    if (now.rss_mib > last.rss_mib * 1.01) {
      last = now;
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since > std::chrono::seconds(2)) {
      return now;
    }
  }
  return resident_of(pid);
}

std::string temp_folder() { return "/tmp/orvex-memory-bench-" + std::to_string(getpid()); }

// The clone, made once per run.
const std::string &clone_folder() {
  static const std::string folder = [] {
    const std::string f = temp_folder() + "/clone";
    const std::string make = "rm -rf '" + temp_folder() + "' && mkdir -p '" + temp_folder() +
                             "' && git clone -q --local '" + std::string(ORVEX_SOURCE_DIR) + "' '" + f + "'";
    return std::system(make.c_str()) == 0 ? f : std::string();
  }();
  return folder;
}

// The clone, or nothing with the row skipped when it could not be made.
std::string clone_folder(benchmark::State &state) {
  if (clone_folder().empty())
    state.SkipWithError("git clone failed");
  return clone_folder();
}

std::string read_all(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void report(benchmark::State &state, const Resident &r) {
  state.counters["rss_mib"] = r.rss_mib;
  state.counters["pss_mib"] = r.pss_mib;
}

void orvex_source_control(benchmark::State &state) {
  const std::string clone = clone_folder(state);
  if (clone.empty())
    return;
  Resident r;
  for (auto _ : state) {
    const std::string config = temp_folder() + "/config";
    const std::string ids = temp_folder() + "/window-id";
    (void)!std::system(("rm -rf '" + config + "'").c_str());
    setenv("ORVEX_CONFIG_DIR", config.c_str(), 1);
    setenv("ORVEX_PRINT_WINDOW_ID", "1", 1);
    const pid_t pid = spawn({ORVEX_BINARY, clone, clone + "/README.md"}, ids.c_str());
    unsetenv("ORVEX_PRINT_WINDOW_ID");
    unsetenv("ORVEX_CONFIG_DIR");
    std::string id;
    for (int tries = 0; tries < 3000 && id.empty(); tries++) {
      const std::string text = read_all(ids);
      if (const size_t at = text.find("window id: ");
          at != std::string::npos && text.find('\n', at) != std::string::npos)
        id = text.substr(at + 11, text.find('\n', at) - at - 11);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid <= 0 || id.empty()) {
      end(pid);
      state.SkipWithError("no window");
      return;
    }
    // The Source Control view, with the window given the keyboard first.
    const std::string keys =
        "xdotool windowfocus --sync " + id + " 2>/dev/null; xdotool key --clearmodifiers ctrl+shift+g";
    (void)!std::system(keys.c_str());
    r = settled(pid);
    end(pid);
  }
  report(state, r);
}

// vim in xterm on the same file, and the peak of `git status` in the clone (/usr/bin/time).
void vim_xterm_git_status(benchmark::State &state) {
  const std::string clone = clone_folder(state);
  if (clone.empty())
    return;
  Resident r;
  for (auto _ : state) {
    const pid_t xterm = spawn({"/usr/bin/xterm", "-e", "vim", clone + "/README.md"});
    Resident terminal = settled(xterm);
    // vim is xterm's child.
    pid_t vim = -1;
    for (int tries = 0; tries < 300 && vim < 0; tries++) {
      std::ifstream children("/proc/" + std::to_string(xterm) + "/task/" + std::to_string(xterm) + "/children");
      if (!(children >> vim))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const Resident editor = vim > 0 ? settled(vim) : Resident{};
    const std::string peak_file = temp_folder() + "/git-peak";
    (void)!std::system(
        ("cd '" + clone + "' && /usr/bin/time -f %M -o '" + peak_file + "' git status >/dev/null").c_str());
    const double git_mib = std::atof(read_all(peak_file).c_str()) / 1024.0;
    end(xterm);
    r.rss_mib = terminal.rss_mib + editor.rss_mib + git_mib;
    r.pss_mib = terminal.pss_mib + editor.pss_mib + git_mib;
  }
  report(state, r);
}

void gl_window(benchmark::State &state) {
  Resident r;
  for (auto _ : state) {
    const pid_t pid = spawn({GL_WINDOW_BINARY});
    r = settled(pid);
    end(pid);
  }
  report(state, r);
}

BENCHMARK(orvex_source_control)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(vim_xterm_git_status)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(gl_window)->Unit(benchmark::kMillisecond)->Iterations(3);

}

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  (void)!std::system(("rm -rf '" + temp_folder() + "'").c_str());
  return 0;
}
