// The environment of the user's login shell, for a start from a desktop launcher: such a process
// inherits the session's bare environment, without the PATH and variables the user's shell files
// set. The shell runs as "SHELL -l -i -c 'env -0'" in a process group of its own, on a thread of
// its own, and is bounded in time: a shell file that waits for input or hangs costs start-up at
// most the bound, after which the whole group is killed and nothing is applied.
#pragma once
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

constexpr int SHELL_ENV_TIMEOUT_MS = 3000;

struct Shell_Env {
  std::string shell;
  int timeout_ms = SHELL_ENV_TIMEOUT_MS;
  std::thread thread;
  // Written by the thread, read after `shell_env_finish` joined it.
  bool ok = false;
  std::string error;  // why nothing was captured
  std::vector<std::pair<std::string, std::string>> variables;
  int64_t elapsed_ns = 0;
};

// Whether start-up captures at all: TERM unset or empty and neither standard input nor standard
// error a terminal (a start from a launcher, not from a shell).
bool shell_env_wanted();
// The shell to ask: SHELL, else the user's password-database entry, else the POSIX sh.
std::string login_shell();
// Starts the capture; nothing when the thread cannot be had.
Shell_Env *shell_env_start(std::string shell, int timeout_ms = SHELL_ENV_TIMEOUT_MS);
// Joins the capture, sets every variable whose value differs in this process's environment and
// answers the line to report ("orvex: environment from ..." or "orvex: no environment from ...").
// Frees the capture. Main thread, before other threads read the environment.
std::string shell_env_apply(Shell_Env *capture);

}
