// The command line as Linux programs read it: options first, `--` ending them, every other
// argument a path; `--help` and `--version` print to standard output and end the program at once,
// an unknown option is an error (exit status 2). A path written as FILE:LINE or FILE:LINE:COLUMN,
// the form compilers print, opens FILE at that place when FILE:LINE itself names nothing.
#pragma once
#include "app/shell/window.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct Command_Line {
  enum class Action : uint8_t { Run, Help, Version, Error } action = Action::Run;
  std::vector<std::string> paths;  // the operands, in order
  std::string error;               // for Error: what was wrong, without the program's name
};

// Reads the arguments after the program's name. The first of --help, --version and an unknown
// option decides; "-" alone is a path.
Command_Line parse_command_line(const std::vector<std::string> &args);
// The text of --help, ending with a line feed.
std::string usage_text();

struct Path_Place {
  std::string path;
  Open_At at;  // none when the path is taken as written
};
// FILE:LINE[:COLUMN] (one-based, as compilers print them) when the path itself does not exist and
// FILE does; otherwise the path as written.
Path_Place path_place(std::string_view path);

}
