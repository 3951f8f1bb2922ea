// The temporary allocator's regions and its one arena per thread.
#include "platform/temp.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Bytes in use are summed per thread, so free_temp starts the count afresh. The 100 bytes taken
// before the outer region keep `before` above zero, so a region that emptied the whole arena would
// fail the last comparison.
TEST(Temp_Region, GivesBackWhatWasTakenInsideAndNests) {
  platform::free_temp();
  platform::temp_alloc(100);
  size_t before = platform::temp_bytes_in_use();
  {
    platform::Temp_Region outer;
    platform::temp_alloc(1000);
    size_t middle = platform::temp_bytes_in_use();
    {
      platform::Temp_Region inner;
      char *big = static_cast<char *>(platform::temp_alloc(size_t(4) << 20));
      // Writing the last byte shows that the whole 4 MiB can be used, not just its start.
      big[(size_t(4) << 20) - 1] = 1;  // a block of its own
      platform::temp_alloc(10);
    }
    EXPECT_EQ(platform::temp_bytes_in_use(), middle);
  }
  EXPECT_EQ(platform::temp_bytes_in_use(), before);
  // Memory taken after the region is ordinary frame memory again.
  std::pmr::vector<int> v(platform::temp_resource());
  for (int i = 0; i < 100000; i++) v.push_back(i);
  EXPECT_EQ(v[99999], 99999);
  platform::free_temp();
}

TEST(Temp_Region, AResetInsideLeavesNothingToGiveBack) {
  platform::free_temp();
  platform::temp_alloc(64);
  {
    platform::Temp_Region region;
    platform::temp_alloc(size_t(1) << 20);
    platform::free_temp();
    platform::temp_alloc(8);
  }
  // The region opened with 64 bytes in use. Returning to that mark would undo the reset, so the
  // count must be the 8 bytes taken since.
  EXPECT_EQ(platform::temp_bytes_in_use(), 8u) << "the region must not bring back blocks the reset freed";
  platform::free_temp();
}

TEST(Temp, EachThreadHasItsOwnArena) {
  platform::free_temp();
  platform::temp_alloc(32);
  size_t mine = platform::temp_bytes_in_use();
  std::pmr::memory_resource *main_resource = platform::temp_resource();
  std::pmr::memory_resource *other_resource = nullptr;
  // The starting values are the opposite of what is expected, so a worker that failed to set them
  // would fail the checks.
  size_t other_before = 1, other_inside = 0, other_after = 1;
  std::thread worker([&] {
    other_resource = platform::temp_resource();
    other_before = platform::temp_bytes_in_use();
    {
      platform::Temp_Region region;
      // Declared after the region, the vector is destroyed before it and never outlives its
      // memory.
      std::pmr::vector<char> bytes(size_t(1) << 20, 'x', platform::temp_resource());
      other_inside = platform::temp_bytes_in_use();
    }
    other_after = platform::temp_bytes_in_use();
  });
  // The worker writes these locals by reference, so they may be read only after the join.
  worker.join();
  EXPECT_NE(other_resource, main_resource);
  EXPECT_EQ(other_before, 0u);
  EXPECT_GE(other_inside, size_t(1) << 20);
  EXPECT_EQ(other_after, 0u);
  EXPECT_EQ(platform::temp_bytes_in_use(), mine);
  platform::free_temp();
}

}
