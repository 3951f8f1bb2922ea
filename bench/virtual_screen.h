// Benchmarks that open windows need a display: without one they run themselves again on a
// private virtual screen.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

// Returns only when a display is set; otherwise replaces the process with the same command run
// through tools/run-xvfb (and returns false if that fails).
inline bool ensure_display(int argc, char **argv, const char *source_dir) {
  const char *display = std::getenv("DISPLAY");
  if (display && *display)
    return true;
  std::string xvfb = std::string(source_dir) + "/tools/run-xvfb";
  std::vector<char *> args = {xvfb.data()};
  for (int i = 0; i < argc; i++) args.push_back(argv[i]);
  args.push_back(nullptr);
  execv(xvfb.c_str(), args.data());
  return false;
}

}
