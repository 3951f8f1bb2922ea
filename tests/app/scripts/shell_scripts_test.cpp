// The shell's UI scripts of the real program under tools/capture, each on a fresh fixture with a
// fresh settings folder and a private HOME: the terminal with real vim, htop, tig and less in the
// user's shell.
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script_run.h"
#include "support/temp_dir.h"

namespace {

using namespace script_test;
namespace fs = std::filesystem;

// A private HOME inside the fixture's folder (the shell's start files, the Trash, the programs'
// own files), as the environment of a run.
std::string private_home(Fixture &f) {
  const std::string home = f.dir / "home";
  fs::create_directories(home);
  return "HOME='" + home + "'";
}

TEST(Shell_Scripts, TerminalRunsEachFullScreenProgramOnTheAlternateScreenAndSwallowsTheFlood) {
  Fixture f("terminal");
  Script_Run r = capture(f, "terminal", private_home(f));
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"shell", "vim", "htop", "tig", "less", "flood"});
  std::vector<std::string> lines = told(r);
  ASSERT_EQ(lines.size(), 9u) << r.out;
  const char *programs[] = {"vim", "htop", "tig", "less"};
  for (int i = 0; i < 4; i++) {
    // Each is seen there no sooner than the script's hold of 1.5 s.
    char name[16];
    double ms = 0;
    ASSERT_EQ(std::sscanf(lines[2 * i].c_str(), "%15[a-z]: on the alternate screen after %lf ms", name, &ms), 2) << lines[2 * i];
    EXPECT_STREQ(name, programs[i]);
    EXPECT_GE(ms, 1500) << lines[2 * i];
    EXPECT_TRUE(matches(lines[2 * i + 1], (std::string(programs[i]) + R"(: quit after \d+ ms)").c_str())) << lines[2 * i + 1];
  }
  // The figures agree with one another: 100 MiB over the seconds, the frames over the seconds, no
  // more slow intervals than frames.
  double seconds, rate, fps, slowest;
  int frames, slow;
  ASSERT_EQ(std::sscanf(lines[8].c_str(), "cat 100 MiB: %lf s, %lf MiB/s, %d frames (%lf fps), slowest interval %lf ms, %d over 12.5 ms",
                        &seconds, &rate, &frames, &fps, &slowest, &slow),
            6)
      << lines[8];
  ASSERT_GT(seconds, 0);
  EXPECT_NEAR(rate, 100 / seconds, 100 / seconds * 0.01 + 0.5) << lines[8];
  EXPECT_NEAR(fps, frames / seconds, frames / seconds * 0.01 + 0.1) << lines[8];
  EXPECT_GT(frames, 0);
  EXPECT_LE(slow, frames);
  EXPECT_EQ(slowest > 12.5, slow > 0) << lines[8];
}

TEST(Shell_Scripts, TerminalTimesOutAtTheProgramMissingFromPath) {
  Fixture f("terminal");
  // The shell finds only what it needs besides htop: its start files cannot put /usr/bin back.
  test_support::Temp_Dir bin;
  for (const char *tool : {"clear", "ls", "cat", "less", "tig", "git"})
    fs::create_symlink(fs::path("/usr/bin") / tool, bin.path / tool);
  const std::string shell = bin.write("shell", "#!/bin/bash\nexport PATH='" + bin.path.string() +
                                                   "'\nexec /bin/bash --noprofile --norc -i\n");
  fs::permissions(shell, fs::perms::owner_all);
  Script_Run r = capture(f, "terminal", private_home(f) + " SHELL='" + shell + "'");
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_EQ(captures(r), (std::vector<std::string>{"shell", "vim"})) << r.out;
  std::vector<std::string> lines = told(r);
  ASSERT_FALSE(lines.empty()) << r.out;
  // htop is the program of steps 7 to 10: it never reaches the alternate screen (step 8).
  EXPECT_EQ(lines.back(), "terminal script: timed out at step 8") << r.out;
}

}
