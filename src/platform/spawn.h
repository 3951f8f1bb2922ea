// Starting an outside program from an argument vector (never through a shell): a process group of
// its own (so that a time-out or the editor's end reaches all it started, and a terminal's ^C does
// not reach it), default signal handling and no blocked signals whatever the editor's threads set.
// Standard input is /dev/null unless the caller hands a descriptor or asks for a pipe.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

struct Spawn_Options {
  int stdin_fd = -1;          // becomes its standard input; -1 opens /dev/null
  int stdout_fd = -1;         // becomes its standard output; -1 keeps the editor's
  int stderr_fd = -1;         // becomes its standard error; -1 keeps the editor's (or quiet_stderr)
  bool quiet_stderr = false;  // standard error to /dev/null
  bool quiet_stdout = false;  // standard output to /dev/null
  bool search_path = false;   // argv[0] looked up on the PATH of the editor's own environment
  bool close_others = false;  // every descriptor from 3 up is closed in the child
  bool new_session = false;   // the child leads a new session (and so its own group), without a terminal
  std::string folder;         // the child changes into it before the program starts; empty: stay
  // NAME=value strings handed to the child; null passes the editor's environment.
  const std::vector<std::string> *environment = nullptr;
};

// 0 with `pid` set, else the error number.
int spawn(const std::vector<std::string> &argv, const Spawn_Options &options, pid_t &pid);

// The parent's ends of the pipes of a piped spawn, -1 where none was asked for. Every end is
// close-on-exec and non-blocking.
struct Spawn_Pipes {
  int in = -1;   // writes the child's standard input
  int out = -1;  // reads its standard output
  int err = -1;  // reads its standard error
};

// As spawn, with a pipe in place of each stream asked for: standard input without a pipe is
// /dev/null, standard output and error without one are /dev/null too. On failure every pipe is
// closed, `pipes` holds -1 everywhere and the error number (of the pipe or of the spawn) is
// returned. The child's ends are closed in the parent after the spawn.
int spawn_piped(const std::vector<std::string> &argv, const Spawn_Options &options, bool want_in, bool want_out,
                bool want_err, pid_t &pid, Spawn_Pipes &pipes);

// Writing to a pipe whose reader has gone returns EPIPE instead of ending the editor: SIGPIPE is
// ignored process-wide (Linux has no per-descriptor switch for it). Called once before the first
// piped spawn; children get the default disposition back.
void ignore_sigpipe();

}
