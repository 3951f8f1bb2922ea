// Starting a program on a new pseudo-terminal: the child is a session leader with the terminal's
// slave side as its standard streams (so its process id is also its process group's), default
// signal handling, no blocked signals and no other descriptor of the editor.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pty {

// A pseudo-terminal's window size in cells and pixels.
struct Winsize {
  uint16_t rows = 24, cols = 80;
  uint16_t width_px = 640, height_px = 384;
};

struct Child {
  pid_t pid = -1;
  int master = -1;           // close-on-exec, non-blocking
  bool exec_failed = false;  // the error returned is the program's: it could not be executed
};

// Starts argv[0] with the arguments and the environment (NAME=value entries) in `folder` (empty:
// the editor's; a folder that cannot be entered is ignored). 0 with `child` set, else the error
// number of making the pseudo-terminal or the process, or of executing the program (then
// `exec_failed` is set, and the child that tried has been reaped and its terminal closed).
int spawn(const std::vector<std::string> &argv, const std::vector<std::string> &environment, const std::string &folder,
          const Winsize &size, Child &child);

}
