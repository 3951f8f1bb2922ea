// Running ripgrep the way project search is compared with it: the flags that make it search what
// the Search view searches, with a private HOME so that no user's configuration or ignore files
// take part.
#pragma once
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "search/query.h"

namespace search_test {

// ripgrep's own encoding rule (a file with a byte-order mark is searched in its decoding, any other
// file as its bytes), which the project search follows.
inline const std::vector<std::string> RG_FLAGS = {"--no-config", "--hidden", "--no-require-git", "-g",
                                                  "!{.git,.svn,.hg,CVS,.DS_Store,Thumbs.db}"};

// rg --count-matches for a query: -F for literals (with --no-unicode when ignoring case, as
// literals fold ASCII only), -U for expressions; `threads` > 0 adds -jN.
inline std::vector<std::string> rg_count_args(std::string_view pattern, search::Search_Options options,
                                              int threads = 0) {
  std::vector<std::string> args = {"rg", "--count-matches"};
  args.insert(args.end(), RG_FLAGS.begin(), RG_FLAGS.end());
  args.push_back(options.regex ? "-U" : "-F");
  if (!options.case_sensitive) {
    args.push_back("-i");
    args.push_back("--no-unicode");
  }
  if (options.whole_word)
    args.push_back("-w");
  if (threads > 0)
    args.push_back("-j" + std::to_string(threads));
  args.push_back("-e");
  args.push_back(std::string(pattern));
  return args;
}

inline std::vector<std::string> rg_files_args(int threads = 0) {
  std::vector<std::string> args = {"rg", "--files"};
  args.insert(args.end(), RG_FLAGS.begin(), RG_FLAGS.end());
  if (threads > 0)
    args.push_back("-j" + std::to_string(threads));
  return args;
}

struct Program_Run {
  std::string out;  // standard output
  double seconds = 0;
};

// Runs a program in `cwd` (the current folder when empty) with HOME set to `home`, a plain PATH
// and nothing else of the environment.
inline Program_Run run_program(const std::string &cwd, const std::string &home, std::vector<std::string> args) {
  std::vector<std::string> env_strings = {"HOME=" + home, "PATH=/usr/local/bin:/usr/bin:/bin", "LC_ALL=C.UTF-8"};
  std::vector<char *> env, argv;
  for (std::string &e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Program_Run run;
  int out[2];
  if (pipe(out) != 0)
    return run;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  if (!cwd.empty())
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  const bool spawned = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), env.data()) == 0;
  close(out[1]);
  if (spawned) {
    char buf[65536];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        break;
      run.out.append(buf, size_t(n));
    }
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(out[0]);
  posix_spawn_file_actions_destroy(&fa);
  return run;
}

}
