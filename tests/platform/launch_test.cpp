// Handing targets to the desktop's opener: the argument vector it gets and a program that
// cannot be started.
#include "platform/launch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how a target becomes the opener's argument vector, then drives open_with_system() through
// the global opener_program, which the second test replaces and puts back.
TEST(Launch, TheTargetIsOneArgumentThatNeverReadsAsAnOption) {
  struct {
    const char *what, *target, *argument;
  } rows[] = {
      {"absolute path", "/home/u/a b.txt", "/home/u/a b.txt"},
      {"shell characters stay as they are", "/t/$(rm -rf x); `y` 'z'", "/t/$(rm -rf x); `y` 'z'"},
      {"relative name like an option", "--help", "./--help"},
      {"relative path", "docs/a.md", "./docs/a.md"},
      {"URL", "https://example.org/?a=1&b=2", "https://example.org/?a=1&b=2"},
  };
  for (const auto &r : rows)
    EXPECT_EQ(platform::opener_arguments(r.target), (std::vector<std::string>{"xdg-open", r.argument})) << r.what;
}

TEST(Launch, AProgramThatCannotStartAndAnEmptyTargetAreRefused) {
  platform::opener_program = "/nonexistent/orvex-opener";
  EXPECT_FALSE(platform::open_with_system("/tmp"));
  // The variable outlives this test, so the usual name goes back; the empty target is then refused
  // without the bogus path being the cause.
  platform::opener_program = "xdg-open";
  EXPECT_FALSE(platform::open_with_system(""));
}

}
