// The git runner of a window: the program, the environment every child gets and the window's log
// of runs. Every git operation is a run of the `git` program as a child with pipes; nothing reads
// the repository's object store directly.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/log.h"

namespace git {

struct Runner {
  std::string program = "git";  // looked up on the PATH of the editor's environment
  // The environment when the window opened, in its order, without the names of
  // EXCLUDED_ENVIRONMENT (they would point git at another repository than the one asked).
  std::vector<std::string> base_environment;
  Log log;
};

inline constexpr std::string_view EXCLUDED_ENVIRONMENT[] = {
    "GIT_DIR",        "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_COMMON_DIR", "GIT_PREFIX"};

Runner *runner_create();
void runner_destroy(Runner *runner);

// The name of a NAME=value entry: the text before the first "=", all of it without one.
std::string_view env_key(std::string_view entry);
// Merges `entry` into `environment`: an entry of the same name is replaced at its first position,
// a new name is appended.
void merge_env(std::vector<std::string> &environment, std::string_view entry);
// What a child of the runner gets: the base environment with git's terminal prompts and optional
// locks turned off.
std::vector<std::string> child_environment(const Runner &runner);

// A started child: its pid and the parent's ends of its pipes (-1 where there is none).
struct Child {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

// Starts `git -c core.quotepath=off -c core.fsmonitor=false ARGS...` in its own process group, in
// `folder` when it is not empty, with a standard-output pipe, and pipes for standard input and
// error when wanted (else /dev/null). The file-system monitor is a program the repository's own
// configuration may name, and it is only a speed-up: nothing Orvex runs by itself starts it.
// `as_configured` (what the user asked for: stage, commit, push...) leaves it to the repository.
// Returns 0 with `child` set, or the error number with every end -1.
int spawn(const Runner &runner, const std::vector<std::string> &args, const std::string &folder, bool want_in,
          bool want_err, Child &child, bool as_configured = false);

// What a run and the one who may cancel it share: the running child and the cancel flag.
struct Run_Control {
  std::mutex mutex;
  pid_t child = 0;  // the running child, 0 while none
  bool cancel = false;
};

// Sets the cancel flag and kills the running child's process group. Never blocks on the child.
void cancel(Run_Control &control);

using Line_Callback = void (*)(void *data, std::string_view line);

struct Exec {
  std::vector<std::string> args;     // without the program
  std::string folder;                // the working folder; empty: the editor's
  std::optional<std::string> input;  // standard input; none: /dev/null
  Run_Control *control = nullptr;    // cancel and pid; null: the run cannot be cancelled
  Line_Callback line = nullptr;      // each line of standard error as it comes
  void *line_data = nullptr;
  bool as_configured = false;  // the user asked for it: the repository's monitor may run
};

struct Exec_Result {
  int64_t exit_code = -1;  // -1 when a signal ended it or it could not be started or waited for
  std::string out, err;
  int64_t duration = 0;    // raw monotonic ns from before the spawn to after the wait
  bool cancelled = false;  // cancelled and ended by the kill, or cancelled before the spawn
  int start_error = 0;     // errno of a start that failed, else 0
};

// Runs one invocation to its end: standard input is written while output and error are read, so
// neither side can block the other.
Exec_Result execute(Runner &runner, const Exec &exec);

// The raw monotonic clock and the wall clock, in ns.
int64_t monotonic_ns();
int64_t wall_ns();

}
