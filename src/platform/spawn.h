// Starting an outside program from an argument vector (never through a shell): standard input
// from /dev/null, a process group of its own (so that a time-out or the editor's end reaches all
// it started, and a terminal's ^C does not reach it), default signal handling and no blocked
// signals whatever the editor's threads set.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

struct Spawn_Options {
  int stdout_fd = -1;         // becomes its standard output; -1 keeps the editor's
  bool quiet_stderr = false;  // standard error to /dev/null
  bool search_path = false;   // argv[0] looked up on PATH
};

// 0 with `pid` set, else the error number.
int spawn(const std::vector<std::string> &argv, const Spawn_Options &options, pid_t &pid);

}
