// Running a reference tool beside a benchmark: its standard output, read through a pipe.
#pragma once
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace bench {

// Runs the tool with the arguments and the file last, and returns what it wrote to standard output.
inline std::string run_tool(const std::string &tool, const std::vector<std::string> &args, const std::string &file) {
  std::vector<std::string> all = {tool};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(file);
  std::vector<char *> argv;
  for (std::string &a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0)
    return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipe_fd[1], 1);
  posix_spawn_file_actions_addclose(&fa, pipe_fd[0]);
  pid_t pid;
  std::string out;
  if (posix_spawnp(&pid, tool.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
    close(pipe_fd[1]);
    char buf[256];
    for (ssize_t n; (n = read(pipe_fd[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    int status;
    waitpid(pid, &status, 0);
  } else {
    close(pipe_fd[1]);
  }
  close(pipe_fd[0]);
  posix_spawn_file_actions_destroy(&fa);
  return out;
}

}
