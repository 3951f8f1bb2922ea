// The command line in the form Linux programs take it, and the FILE:LINE[:COLUMN] places that
// compilers print.
#include "app/shell/command_line.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using Action = app::Command_Line::Action;
using Paths = std::vector<std::string>;

// Arguments are read from left to right until one decides the action: help, version or an unknown
// option. A path seen before it does not change the outcome, and after "--" everything is a path,
// even another "--".
TEST(CommandLine, OptionsEndAtTheDoubleDashAndTheFirstDecidingOptionWins) {
  // `what` names the row in a failure message; the other fields are the arguments and the result
  // expected from them.
  struct Case {
    const char *what;
    Paths args;
    Action action;
    Paths paths;
    std::string error;
  } cases[] = {
      {"nothing", {}, Action::Run, {}, ""},
      {"paths in order", {"b", "a/", "c.txt"}, Action::Run, {"b", "a/", "c.txt"}, ""},
      {"help", {"--help"}, Action::Help, {}, ""},
      {"short help", {"-h"}, Action::Help, {}, ""},
      {"version", {"--version"}, Action::Version, {}, ""},
      {"short version", {"-v"}, Action::Version, {}, ""},
      {"help after a path", {"file", "--help"}, Action::Help, {"file"}, ""},
      {"the first of two", {"--version", "--help"}, Action::Version, {}, ""},
      {"unknown long option", {"--frobnicate"}, Action::Error, {}, "unrecognized option '--frobnicate'"},
      {"unknown short option", {"-x"}, Action::Error, {}, "invalid option -- 'x'"},
      {"an option with a value", {"--help=all"}, Action::Error, {}, "unrecognized option '--help=all'"},
      {"unknown before help", {"--nope", "--help"}, Action::Error, {}, "unrecognized option '--nope'"},
      {"a lone dash is a path", {"-"}, Action::Run, {"-"}, ""},
      {"double dash ends the options", {"--", "--help", "-x"}, Action::Run, {"--help", "-x"}, ""},
      {"a second double dash is a path", {"--", "--"}, Action::Run, {"--"}, ""},
      {"options before the double dash", {"a", "--", "-v"}, Action::Run, {"a", "-v"}, ""},
  };
  for (const Case &c : cases) {
    app::Command_Line line = app::parse_command_line(c.args);
    EXPECT_EQ(line.action, c.action) << c.what;
    // Paths matter only when the program goes on to run, so for the other actions they are not
    // compared.
    if (c.action == Action::Run) {
      EXPECT_EQ(line.paths, c.paths) << c.what;
    }
    // Compared for every row, so help, version and a plain run must leave the error empty.
    EXPECT_EQ(line.error, c.error) << c.what;
  }
  EXPECT_TRUE(app::usage_text().starts_with("Usage: orvex [OPTION]..."));
  EXPECT_TRUE(app::usage_text().ends_with("\n"));
}

TEST(CommandLine, APlaceAfterAFileThatExistsOpensThereUnlessTheWholeNameIsAFile) {
  test_support::Temp_Dir tmp;
  std::string file = tmp.write("main.c", "int main;\n");
  std::string numbered = tmp.write("log:7", "a file whose name ends in a number\n");
  std::string both = tmp.write("twice:3", "FILE:LINE is itself a file\n");
  struct Case {
    const char *what;
    std::string given;
    std::string path;
    int64_t line, column;  // -1: no place
  } cases[] = {
      {"a file as written", file, file, -1, -1},
      {"FILE:LINE", file + ":12", file, 11, 0},
      {"FILE:LINE:COLUMN", file + ":12:5", file, 11, 4},
      {"a file named with a number", numbered, numbered, -1, -1},
      {"that file with a line", numbered + ":2", numbered, 1, 0},
      {"FILE:LINE that exists, with a column", both + ":4", both, 3, 0},
      {"no file before the place", tmp / "missing.c:3", tmp / "missing.c:3", -1, -1},
      {"line zero is no place", file + ":0", file + ":0", -1, -1},
      {"not a number", file + ":x", file + ":x", -1, -1},
      {"an empty line", file + ":", file + ":", -1, -1},
      {"a sign", file + ":+3", file + ":+3", -1, -1},
      {"a column without a line", file + "::4", file + "::4", -1, -1},
  };
  for (const Case &c : cases) {
    app::Path_Place p = app::path_place(c.given);
    EXPECT_EQ(p.path, c.path) << c.what;
    // Where no place is recognised, the path must come back exactly as given, suffix included, and
    // `at` stays empty, so there is no line to compare.
    if (c.line < 0) {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(p.at)) << c.what;
      continue;
    }
    const auto *at = std::get_if<app::Open_Line_Column>(&p.at);
    // get_if gives null when another alternative is held; the assertion ends the test before the
    // pointer is used.
    ASSERT_NE(at, nullptr) << c.what;
    EXPECT_EQ(at->line, c.line) << c.what;
    EXPECT_EQ(at->column, c.column) << c.what;
  }
}

}
