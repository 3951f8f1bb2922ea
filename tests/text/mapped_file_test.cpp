#include "text/mapped_file.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "support/temp_dir.h"

using namespace text;

namespace {

constexpr int64_t SIZE = 20 << 20;

int make_file(const std::string &path, int64_t size, char fill) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::string block(1 << 20, fill);
  for (int64_t at = 0; at < size; at += int64_t(block.size()))
    EXPECT_EQ(write(fd, block.data(), size_t(std::min<int64_t>(size - at, int64_t(block.size())))),
              std::min<int64_t>(size - at, int64_t(block.size())));
  return fd;
}

}

// Another program truncating a mapped file must not end the editor: the vanished part reads as
// zeros and the mapping reports the damage.
TEST(Mapped_File, TruncationByAnotherProgramIsSurvived) {
  test_support::Temp_Dir dir;
  std::string path = dir / "big.txt";
  int fd = make_file(path, SIZE, 'x');
  ASSERT_TRUE(on_local_volume(fd));
  Guarded_Mapping m = map_file_guarded(fd, SIZE);
  ASSERT_EQ(m.status, Map_Status::Mapped);
  EXPECT_EQ(m.bytes[SIZE - 1], 'x');
  EXPECT_FALSE(mapping_damaged(m.bytes.data()));

  ASSERT_EQ(ftruncate(fd, 1 << 20), 0);
  volatile char *bytes = m.bytes.data();
  EXPECT_EQ(bytes[(1 << 20) - 1], 'x');
  EXPECT_EQ(bytes[10 << 20], '\0');
  EXPECT_EQ(bytes[SIZE - 1], '\0');
  EXPECT_TRUE(mapping_damaged(m.bytes.data()));

  // A second mapping of the same file is guarded on its own.
  ASSERT_EQ(ftruncate(fd, SIZE), 0);
  Guarded_Mapping again = map_file_guarded(fd, SIZE);
  ASSERT_EQ(again.status, Map_Status::Mapped);
  EXPECT_FALSE(mapping_damaged(again.bytes.data()));
  unmap_guarded(again.bytes);
  unmap_guarded(m.bytes);
  close(fd);
}

// Faults that have nothing to do with a guarded mapping still reach the handler installed before
// (the default action, or a sanitizer's handler, which ends the process).
TEST(Mapped_File, OtherBusErrorsStillEndTheProcess) {
  test_support::Temp_Dir dir;
  int fd = make_file(dir / "f", 1 << 16, 'y');
  Guarded_Mapping m = map_file_guarded(fd, 1 << 16);
  ASSERT_EQ(m.status, Map_Status::Mapped);
  auto plain = static_cast<volatile char *>(mmap(nullptr, 1 << 16, PROT_READ, MAP_PRIVATE, fd, 0));
  ASSERT_NE(plain, MAP_FAILED);
  ASSERT_EQ(ftruncate(fd, 0), 0);
  EXPECT_DEATH((void)plain[1 << 15], "");
  EXPECT_DEATH(raise(SIGBUS), "");
  munmap((void *)plain, 1 << 16);
  unmap_guarded(m.bytes);
  close(fd);
}
