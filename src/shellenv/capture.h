// The environment of the user's login shell, for a start from a desktop launcher: such a process
// inherits the session's bare environment, without the PATH and variables the user's start-up
// files set, and every git run, language server and terminal would inherit that. Once per start a
// thread runs the login shell interactively ("SHELL -l -i -c ...") and has it print its
// environment between two random markers; the start-up sequence joins the thread and copies the
// variables into this process's environment, from where every child inherits them.
//
// The shell leads a session of its own, reads /dev/null, writes its errors to /dev/null and
// inherits no descriptor but its output pipe. It has 3 s in all: a start-up file that waits for
// something costs start-up at most that, after which the shell's whole process group is killed.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace shellenv {

constexpr int64_t BUDGET_NS = 3'000'000'000;
constexpr size_t READ_SIZE = 4096;
constexpr int EXIT_POLL_MS = 5;

// The failures, as reported after "orvex: no environment from SHELL -l -i: ".
constexpr std::string_view NO_PIPE = "cannot create a pipe";
constexpr std::string_view NO_START = "cannot start it";
constexpr std::string_view TIMED_OUT = "timed out";
constexpr std::string_view NO_ENVIRONMENT = "no environment in its output";

// One capture, owned by the start-up sequence. The thread writes the fields; the main thread reads
// them only after joining it.
struct Job {
  std::thread thread;
  std::string shell;
  std::vector<std::string> entries;  // "NAME=value", in the shell's order
  std::string error;                 // empty on success, else one of the texts above
  int64_t elapsed = 0;               // nanoseconds from the thread's start to its end
};

// The shell to ask: SHELL when set and not empty, else the user's password-database entry, else
// "/bin/sh" (a Debian system need not have any other shell).
std::string login_shell();

// Starts the capture on a thread of its own, or answers null when there is nothing to do: the
// program runs from a terminal (TERM set and not empty, or standard input or standard error a
// terminal), or no thread can be had.
Job *start(std::string shell);

// The capture on the calling thread (the thread's body): runs the shell, reads its output within the
// budget, parses it and sets `entries` or `error`, and `elapsed` in every case.
void run(Job &job);

// The "NAME=value" entries between the first `marker` of `output` and the next one, split at NUL
// bytes; a piece without "=" or with an empty name is skipped. `error` is NO_ENVIRONMENT when
// either marker is missing.
void parse(Job &job, std::string_view output, std::string_view marker);

// Waits for the capture's thread and frees the job without applying anything (null: nothing).
void finish(Job *job);

// Waits for the capture, sets every captured variable whose value differs from this process's
// (but never the shell's own: "_", PWD, OLDPWD, SHLVL, TERM, COLORTERM, SHELL_SESSION_ID, nor names
// beginning ORVEX_, TERM_, __CF or XPC_), writes one line to standard error and answers it, and
// frees the job. The line is "orvex: environment from SHELL -l -i in DURATION: N variables changed"
// or "orvex: no environment from SHELL -l -i: ERROR". Null: nothing is written, "" answered. Main
// thread, before other threads read the environment.
std::string apply(Job *job);

// A duration as Go writes one: the largest unit of s, ms, µs and ns that leaves a whole part,
// with as many decimals as it needs ("1.5s", "312.25ms", "40µs", "0s").
std::string duration_text(int64_t ns);

}  // namespace shellenv
