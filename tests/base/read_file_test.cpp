// Reading small whole files (settings, key bindings, session files): a FIFO or a device under
// the name is refused without being opened, and files under /proc, which report no size, are read
// to their end. Files whose names someone else chose are also read bounded and, when asked, not
// through a link.
#include "base/read_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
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

// Files whose names someone else chose: only regular files, never blocking, bounded.
TEST(ReadRegularFile, OnlyRegularFilesWithinTheBound) {
  test_support::Temp_Dir tmp;
  std::string file = tmp.write("f", "hello\n");
  std::string link = tmp / "link", fifo = tmp / "fifo", zero = tmp / "zero";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  struct Case {
    const char *what;
    std::string path;
    size_t max;
    bool follow;
    int error;
    const char *text;
  } cases[] = {
      {"regular file", file, 100, false, 0, "hello\n"},
      {"one byte past a bound shows a longer file", file, 3, false, 0, "hell"},
      {"a link, followed", link, 100, true, 0, "hello\n"},
      {"a link, refused", link, 100, false, ELOOP, ""},
      {"a FIFO does not block", fifo, 100, true, base::NOT_REGULAR_FILE, ""},
      {"a device is not read", zero, 100, true, base::NOT_REGULAR_FILE, ""},
      {"a folder", tmp.path.string(), 100, true, base::NOT_REGULAR_FILE, ""},
      {"missing", tmp / "none", 100, true, ENOENT, ""},
  };
  for (const Case &c : cases) {
    std::string out = "stale";
    EXPECT_EQ(base::read_regular_file(c.path, c.max, c.follow, out), c.error) << c.what;
    EXPECT_EQ(out, c.text) << c.what;
  }
}

// The head of a file of any size: the bytes up to the bound, the file's own size beside them,
// and the refusals read_regular_file makes.
TEST(ReadFileHead, TheFirstBytesAndTheWholeSize) {
  test_support::Temp_Dir tmp;
  std::string file = tmp.write("f", "hello\n");
  std::string empty = tmp.write("e", "");
  std::string link = tmp / "link", fifo = tmp / "fifo";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    const char *what;
    std::string path;
    size_t max;
    int error;
    int64_t size;
    const char *bytes;
  } cases[] = {
      {"all of a short file", file, 100, 0, 6, "hello\n"},
      {"cut at the bound, the size whole", file, 3, 0, 6, "hel"},
      {"an empty file reads nothing", empty, 100, 0, 0, ""},
      {"a link is followed", link, 100, 0, 6, "hello\n"},
      {"a FIFO does not block", fifo, 100, base::NOT_REGULAR_FILE, 0, ""},
      {"a folder", tmp.path.string(), 100, base::NOT_REGULAR_FILE, 0, ""},
      {"missing", tmp / "none", 100, ENOENT, 0, ""},
  };
  for (const Case &c : cases) {
    base::File_Head head = base::read_file_head(c.path, c.max);
    EXPECT_EQ(head.error, c.error) << c.what;
    EXPECT_EQ(head.size, c.size) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(head.bytes.get()), head.length), c.bytes) << c.what;
  }
  // A sparse file far larger than the bound: its size in full, the bound's bytes read.
  std::string sparse = tmp / "sparse";
  ASSERT_EQ(truncate(tmp.write("sparse", "").c_str(), 10737418240), 0);
  base::File_Head head = base::read_file_head(sparse, 4096);
  EXPECT_EQ(head.error, 0);
  EXPECT_EQ(head.size, 10737418240);
  EXPECT_EQ(head.length, 4096u);
}

}
