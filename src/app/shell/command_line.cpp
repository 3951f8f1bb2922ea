/*
 * Sorts the arguments into options and operands, and turns an operand with a trailing line and
 * column into a path and a zero-based position. Parsing looks at the text alone, while path_place
 * asks the file system which reading names something. It tries the path as written first, so a
 * real name containing colons wins.
 */
#include "app/shell/command_line.h"

#include <sys/stat.h>

#include <charconv>

namespace app {
namespace {

// lstat does not follow a symbolic link, so a dangling link still counts as an existing name.
bool names_something(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The positive number after the last ':' of `text`, and where that ':' is; 0 when there is none.
int64_t place_number(std::string_view text, size_t *colon) {
  size_t at = text.rfind(':');
  if (at == std::string_view::npos || at + 1 == text.size())
    return 0;
  int64_t n = 0;
  const char *first = text.data() + at + 1, *last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, n);
  // The whole tail must be one number: "12x" stops before `last`, a value too large for int64_t
  // sets `ec`, and "0" or "-3" fails the n < 1 test. `colon` is left untouched in these cases.
  if (ec != std::errc() || end != last || n < 1)
    return 0;
  *colon = at;
  return n;
}

}  // namespace

Command_Line parse_command_line(const std::vector<std::string> &args) {
  Command_Line c;
  bool options = true;
  for (const std::string &a : args) {
    // The size test also takes an empty argument as a path, and guarantees that a[1] exists below.
    if (!options || a.size() < 2 || a[0] != '-') {
      c.paths.push_back(a);
      continue;
    }
    if (a == "--") {
      options = false;
    } else if (a == "--help" || a == "-h") {
      c.action = Command_Line::Action::Help;
      return c;
    } else if (a == "--version" || a == "-v") {
      c.action = Command_Line::Action::Version;
      return c;
    } else {
      c.action = Command_Line::Action::Error;
      // getopt's wording, which scripts and users know.
      c.error = a[1] == '-' ? "unrecognized option '" + a + "'" : "invalid option -- '" + a.substr(1) + "'";
      return c;
    }
  }
  return c;
}

std::string usage_text() {
  return "Usage: orvex [OPTION]... [FOLDER] [FILE]...\n"
         "Open the folder and the files in Orvex. While Orvex runs, the files go to its window in\n"
         "front, and a folder that one of its windows shows comes to the front there.\n"
         "A FILE written as FILE:LINE or FILE:LINE:COLUMN opens at that place when no file has that\n"
         "name.\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "  -v, --version  show the version and exit\n"
         "  --             end the options: every later argument is a path\n";
}

Path_Place path_place(std::string_view path) {
  Path_Place p{std::string(path), {}};
  if (names_something(p.path))
    return p;
  size_t colon = 0;
  int64_t last = place_number(path, &colon);
  if (last == 0)
    return p;
  std::string_view before = path.substr(0, colon);
  size_t colon2 = 0;
  int64_t line = place_number(before, &colon2);
  // FILE:LINE:COLUMN, unless FILE:LINE is the file (a name with a number in it).
  if (line > 0 && !names_something(std::string(before)) && colon2 > 0 &&
      names_something(std::string(before.substr(0, colon2)))) {
    p.path = std::string(before.substr(0, colon2));
    p.at = Open_Line_Column{line - 1, last - 1};
  } else if (colon > 0 && names_something(std::string(before))) {
    p.path = std::string(before);
    p.at = Open_Line_Column{last - 1, 0};
  }
  return p;
}

}
