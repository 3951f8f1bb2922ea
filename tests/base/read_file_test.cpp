// Reading small whole files (settings, key bindings, session files): a FIFO or a device under
// the name is refused without being opened, and files under /proc, which report no size, are read
// to their end.
#include "base/read_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Runs the call in a child that an alarm ends when the call blocks; true when it returned.
template <class Call> bool returns_within_seconds(unsigned seconds, Call call) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(seconds);
    call();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Read_File, FifosAndDevicesAreRefusedUnopened) {
  std::string dir = ::testing::TempDir() + "read-file-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string fifo = dir + "/settings.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string &path : {fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    std::string out = "old";
    int error = 0;
    // A FIFO with no writer would hold a blocking open forever.
    EXPECT_TRUE(returns_within_seconds(10, [&] {
      if (base::read_file(path, out) != base::NOT_REGULAR_FILE)
        _exit(1);
    }));
    error = base::read_file(path, out);
    EXPECT_EQ(error, base::NOT_REGULAR_FILE);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(base::read_error_text(error), "not a regular file");
  }
  unlink(fifo.c_str());
  rmdir(dir.c_str());

  std::string version;
  ASSERT_EQ(base::read_file("/proc/version", version), 0);
  EXPECT_TRUE(version.starts_with("Linux version")) << "read to its end although its size is 0";
}

}
