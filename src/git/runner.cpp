/*
 * Prepares and starts git children and supplies the clocks for timing them. runner_create takes
 * one snapshot of the process environment; child_environment copies it for each spawn and adds the
 * overrides, so later changes to the process environment do not reach the children. spawn
 * assembles the arguments and leaves the start to platform::spawn_piped, while cancel reaches a
 * running child through the pid in the shared Run_Control.
 */
#include "git/runner.h"

#include <signal.h>
#include <time.h>

#include <algorithm>

#include "platform/spawn.h"

extern char **environ;

namespace git {

Runner *runner_create() {
  Runner *runner = new Runner;
  for (char **e = environ; e && *e; e++) {
    std::string_view entry = *e;
    std::string_view key = env_key(entry);
    // Whole names are compared: "GIT_DIR=/x" is dropped, "GIT_DIRS=/x" would stay.
    if (std::find(std::begin(EXCLUDED_ENVIRONMENT), std::end(EXCLUDED_ENVIRONMENT), key) ==
        std::end(EXCLUDED_ENVIRONMENT))
      runner->base_environment.emplace_back(entry);
  }
  return runner;
}

void runner_destroy(Runner *runner) { delete runner; }

// Without "=", find gives npos and substr returns the whole entry.
std::string_view env_key(std::string_view entry) { return entry.substr(0, entry.find('=')); }

void merge_env(std::vector<std::string> &environment, std::string_view entry) {
  std::string_view key = env_key(entry);
  for (std::string &e : environment)
    if (env_key(e) == key) {
      e = entry;
      return;
    }
  environment.emplace_back(entry);
}

std::vector<std::string> child_environment(const Runner &runner) {
  std::vector<std::string> env = runner.base_environment;
  // Git never asks for credentials on a terminal, and a status never takes the index lock.
  merge_env(env, "GIT_TERMINAL_PROMPT=0");
  merge_env(env, "GIT_OPTIONAL_LOCKS=0");
  return env;
}

int spawn(const Runner &runner, const std::vector<std::string> &args, const std::string &folder, bool want_in,
          bool want_err, Child &child, bool as_configured) {
  std::vector<std::string> argv;
  // The 5 is the program plus two "-c" pairs.
  argv.reserve(args.size() + 5);
  argv.push_back(runner.program);
  // Paths in every command's output are printed as raw bytes, not quoted.
  argv.push_back("-c");
  argv.push_back("core.quotepath=off");
  if (!as_configured) {
    argv.push_back("-c");
    argv.push_back("core.fsmonitor=false");
  }
  // The caller's arguments go last: git takes "-c" as its own option only before the subcommand.
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = child_environment(runner);
  platform::Spawn_Options options;
  options.search_path = true;
  options.close_others = true;
  options.folder = folder;
  // Passed by address, so env has to outlive the spawn call.
  options.environment = &env;
  platform::Spawn_Pipes pipes;
  pid_t pid = -1;
  // Cleared before the start, so that a failed one leaves the pid and every end at -1.
  child = {};
  int r = platform::spawn_piped(argv, options, want_in, true, want_err, pid, pipes);
  if (r != 0)
    return r;
  child = {pid, pipes.in, pipes.out, pipes.err};
  return 0;
}

void cancel(Run_Control &control) {
  // The lock keeps flag and pid consistent with each other. The flag is set even when no child
  // runs. The test for a positive pid matters: kill with 0 would signal the caller's own process
  // group, while a negative number addresses the child's.
  std::lock_guard lock(control.mutex);
  control.cancel = true;
  if (control.child > 0)
    kill(-control.child, SIGKILL);
}

int64_t monotonic_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC_RAW, &t);
  // The cast comes before the product, so it is computed in 64 bits: 2 s and 5 ns give 2000000005.
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t wall_ns() {
  timespec t;
  // This clock jumps when the system time is set, so durations need monotonic_ns.
  clock_gettime(CLOCK_REALTIME, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}
