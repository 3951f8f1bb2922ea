// Timing vim 9.0 beside a benchmark: the seconds `vim -es` takes to load a file and run Ex
// commands on it, with the vimrc, viminfo and swap file off.
#pragma once
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char **environ;

namespace vim_bench {

// -1 when vim could not be started.
inline double run_vim(const std::string &path, const std::vector<std::string> &commands) {
  std::vector<std::string> all = {"vim", "-u", "NONE", "-N", "-i", "NONE", "-n", "-es", path};
  for (const std::string &c : commands) {
    all.push_back("-c");
    all.push_back(c);
  }
  all.push_back("-c");
  all.push_back("qa!");
  std::vector<char *> argv;
  for (std::string &a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", 0, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", 1, 0);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  double seconds = -1;
  if (posix_spawnp(&pid, "vim", &fa, nullptr, argv.data(), environ) == 0) {
    int status;
    waitpid(pid, &status, 0);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  posix_spawn_file_actions_destroy(&fa);
  return seconds;
}

}
