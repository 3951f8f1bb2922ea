// Timing vim 9.0 beside a benchmark: the seconds `vim -es` takes to load a file and run Ex
// commands on it, with the vimrc, viminfo and swap file off, as wall time or as its processor time.
#pragma once
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

namespace vim_bench {

// A temporary file holding the text, named from `prefix` ("/tmp/orvex-vim-ops-bench"); the
// caller unlinks it.
inline std::string write_temp(const char *prefix, const std::string &text) {
  std::string name = std::string(prefix) + "-XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size()))
    std::perror("writing the benchmark file");
  if (fd >= 0)
    ::close(fd);
  return name;
}

struct Program_Time {
  double wall = -1;  // seconds; -1 when the program could not be started
  double cpu = -1;   // its processor seconds, user and system
};

// A program run with its input and output /dev/null.
inline Program_Time time_program(std::vector<std::string> all) {
  std::vector<char *> argv;
  for (std::string &a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", 0, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", 1, 0);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  Program_Time out;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
    int status;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    out.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    out.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  posix_spawn_file_actions_destroy(&fa);
  return out;
}

// The seconds a program takes, its input and output /dev/null; -1 when it could not be started.
inline double run_program(std::vector<std::string> all) { return time_program(std::move(all)).wall; }

inline Program_Time time_vim_run(const std::string &path, const std::vector<std::string> &commands) {
  std::vector<std::string> all = {"vim", "-u", "NONE", "-N", "-i", "NONE", "-n", "-es", path};
  for (const std::string &c : commands) all.insert(all.end(), {"-c", c});
  all.insert(all.end(), {"-c", "qa!"});
  return time_program(std::move(all));
}

inline double run_vim(const std::string &path, const std::vector<std::string> &commands) {
  return time_vim_run(path, commands).wall;
}

// vim's processor seconds for `whole` less those for `alone` (its start, the load and whatever both
// share): on a shared machine processor time does not count the waits for a processor.
inline double vim_cpu_seconds(const std::string &path, const std::vector<std::string> &alone,
                              const std::vector<std::string> &whole) {
  const Program_Time w = time_vim_run(path, whole), a = time_vim_run(path, alone);
  return w.cpu < 0 || a.cpu < 0 ? -1 : std::max(0.0, w.cpu - a.cpu);
}

// The benchmark's manual time: `whole` run on the file, less `alone` (vim's start, the load and
// whatever both share), each iteration; skipped when vim cannot run.
inline void time_vim(benchmark::State &state, const std::string &path, const std::vector<std::string> &alone,
                     const std::vector<std::string> &whole, const std::string &label) {
  if (run_vim(path, alone) < 0) {
    state.SkipWithError("vim did not run");
    return;
  }
  for (auto _ : state) {
    double w = run_vim(path, whole), a = run_vim(path, alone);
    state.SetIterationTime(std::max(0.0, w - a));
  }
  state.SetLabel(label + " (start and load subtracted)");
}
}
