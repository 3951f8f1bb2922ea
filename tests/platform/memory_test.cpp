// Pages given back to the system a slice at a time.
#include "platform/memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace {

// How many of the whole pages inside [data, data + size) are resident.
size_t pages_resident(const uint8_t *data, size_t size) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t start = (uintptr_t(data) + page - 1) & ~(page - 1), end = (uintptr_t(data) + size) & ~(page - 1);
  if (end <= start)
    return 0;
  std::vector<unsigned char> in((end - start) / page);
  if (mincore(reinterpret_cast<void *>(start), end - start, in.data()) != 0)
    return SIZE_MAX;
  size_t n = 0;
  for (unsigned char c : in) n += c & 1;
  return n;
}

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
    const size_t whole = pages_resident(data, c.size);
    ASSERT_GT(whole, size_t(0)) << c.what;
    ASSERT_EQ(whole, (c.size - (c.offset ? page - c.offset : 0)) / page) << c.what;
    std::vector<size_t> after;  // resident pages after each slice but the last
    platform::give_back_pages(data, c.size, c.slice, [&] { after.push_back(pages_resident(data, c.size)); });
    EXPECT_EQ(after.size() + 1, c.calls) << c.what;
    const size_t slice_pages = std::max(size_t(1), c.slice / page);
    size_t before = whole;
    for (size_t left : after) {
      EXPECT_LT(left, before) << c.what;
      EXPECT_LE(before - left, slice_pages) << c.what;
      before = left;
    }
    EXPECT_LE(before, slice_pages) << c.what;
    EXPECT_EQ(pages_resident(data, c.size), size_t(0)) << c.what;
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
