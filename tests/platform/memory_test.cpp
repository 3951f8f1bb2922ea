// Pages given back to the system a slice at a time.
#include "platform/memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/resident.h"

namespace {

TEST(Give_Back_Pages, NoCallGivesBackMoreThanASliceAndNoWholePageStays) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE)), mib = size_t(1) << 20;
  struct Case {
    const char *what;
    size_t offset, size, slice;
    size_t calls;  // madvise calls: slices
  } cases[] = {
      {"less than a slice", 16, 3 * mib, 16 * mib, 1},
      {"slices and a rest", 16, 40 * mib + 123, 16 * mib, 3},
      {"whole slices, page aligned", 0, 32 * mib, 16 * mib, 2},
      {"a slice that is no whole page", 16, 8 * mib, page + 1, 8 * mib / page - 1},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> block(c.size + 2 * page, 0x5a);
    // Page aligned, then moved by the case's offset.
    uint8_t *data = reinterpret_cast<uint8_t *>((uintptr_t(block.data()) + page - 1) & ~uintptr_t(page - 1)) + c.offset;
    const int64_t whole = test_support::resident_pages(data, c.size);
    ASSERT_GT(whole, 0) << c.what;
    ASSERT_EQ(whole, int64_t((c.size - (c.offset ? page - c.offset : 0)) / page)) << c.what;
    std::vector<int64_t> after;  // resident pages after each slice but the last
    platform::give_back_pages(data, c.size, c.slice,
                              [&] { after.push_back(test_support::resident_pages(data, c.size)); });
    EXPECT_EQ(after.size() + 1, c.calls) << c.what;
    const int64_t slice_pages = int64_t(std::max(size_t(1), c.slice / page));
    int64_t before = whole;
    for (int64_t left : after) {
      EXPECT_LT(left, before) << c.what;
      EXPECT_LE(before - left, slice_pages) << c.what;
      before = left;
    }
    EXPECT_LE(before, slice_pages) << c.what;
    EXPECT_EQ(test_support::resident_pages(data, c.size), 0) << c.what;
    // The whole pages read as zeros; the bytes of the pages they share with other memory stay.
    const uintptr_t first = (uintptr_t(data) + page - 1) & ~uintptr_t(page - 1);
    const uintptr_t last = (uintptr_t(data) + c.size) & ~uintptr_t(page - 1);
    EXPECT_EQ(*reinterpret_cast<uint8_t *>(first), 0) << c.what;
    EXPECT_EQ(*reinterpret_cast<uint8_t *>(last - 1), 0) << c.what;
    if (c.offset) {
      EXPECT_EQ(data[0], 0x5a) << c.what;
    }
    EXPECT_EQ(data[c.size], 0x5a) << c.what;
    if (uintptr_t(data + c.size) != last) {
      EXPECT_EQ(data[c.size - 1], 0x5a) << c.what;
    }
  }
}

}  // namespace
