#include "base/save_temporaries.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

// The names of a save's temporaries, and names that only look like them.
TEST(Save_Temporaries, OnlyTheExactFormCarriesAProcess) {
  struct Case {
    std::string name, prefix;
    pid_t pid;
  } cases[] = {
      {".notes.txt.1234-0.orvex-save", "", 1234},
      {".notes.txt.1234-0.orvex-save", ".notes.txt.", 1234},
      {".notes.txt.1234-0.orvex-save", ".other.txt.", 0},
      {".a.1-2.5-6.orvex-save", "", 5},  // a name holding numbers of its own
      {".a.1-2.5-6.orvex-save", ".a.1-2.", 5},
      {".x.7-99.orvex-save", "", 7},
      {"notes.txt.1234-0.orvex-save", "", 0},  // no leading dot
      {"..1234-0.orvex-save", "", 0},          // no name
      {".notes.txt.1234.orvex-save", "", 0},   // no count
      {".notes.txt.12a4-0.orvex-save", "", 0},
      {".notes.txt.0-1.orvex-save", "", 0},
      {".notes.txt.99999999999-1.orvex-save", "", 0},  // past any process id
      {".notes.txt.1234-0.orvex-save~", "", 0},
      {".notes.txt.1234-.orvex-save", "", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(base::save_temporary_pid(c.name, c.prefix), c.pid) << c.name << " " << c.prefix;
}

// A temporary of a process that is gone goes; one whose writer runs and holds its lock stays, and
// so does a file of the same look that is no regular file.
TEST(Save_Temporaries, OnlyThoseOfAGoneWriterAreRemoved) {
  test_support::Temp_Dir dir;
  const pid_t gone = fork();
  if (gone == 0)
    _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string dead =
      "."
      "a.txt." +
      std::to_string(gone) + "-0.orvex-save";
  const std::string live =
      "."
      "b.txt." +
      std::to_string(getpid()) + "-0.orvex-save";
  const std::string folder =
      "."
      "c.txt." +
      std::to_string(gone) + "-1.orvex-save";
  dir.write(dead, "half");
  dir.write(live, "half");
  std::filesystem::create_directory(dir.path / folder);
  const int held = open((dir.path / live).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const int fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_TRUE(base::remove_dead_save_temporary(fd, dead.c_str()));
  EXPECT_FALSE(base::remove_dead_save_temporary(fd, live.c_str()));
  EXPECT_FALSE(base::remove_dead_save_temporary(fd, folder.c_str()));
  close(fd);
  close(held);
  EXPECT_FALSE(std::filesystem::exists(dir.path / dead));
  EXPECT_TRUE(std::filesystem::exists(dir.path / live));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path / folder));
}

}
