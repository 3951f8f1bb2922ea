// A program started by a benchmark with variables added to its environment, its standard output
// on a pipe (or thrown away) and its errors thrown away.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace bench {

struct Child {
  pid_t pid = -1;  // -1 when it could not be started
  int out = -1;    // its standard output; -1 when thrown away
};

inline Child spawn(std::vector<std::string> args, const std::vector<std::string> &extra_env, bool read = true) {
  std::vector<std::string> env;
  for (char **e = environ; *e; e++) env.push_back(*e);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char *> argv, envp;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int p[2] = {-1, -1};
  Child c;
  if (read && pipe(p) != 0)
    return c;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (read) {
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    posix_spawn_file_actions_addclose(&fa, p[0]);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&c.pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0)
    c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  if (read) {
    close(p[1]);
    c.out = p[0];
  }
  return c;
}

}
