#include "text/metrics.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using text::Metrics;

namespace {

struct Count_Case {
  std::string bytes;
  Metrics want;
};

TEST(Count, ValueTable) {
  const Count_Case cases[] = {
      {"", {0, 0, 0}},         {"a\n\xC3\xA9", {4, 1, 3}}, {"\xF0\x9F\x98\x80", {4, 0, 2}},
      {"\x80", {1, 0, 0}},     {"\r\n", {2, 1, 2}},        {"\r", {1, 0, 1}},
      {"\xF0", {1, 0, 2}},      // truncated four-byte lead counts two
      {"\xE2\x82", {2, 0, 1}},  // truncated three-byte sequence
      {"\xFF\xFE", {2, 0, 4}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(text::count(c.bytes), c.want) << testing::PrintToString(c.bytes);
    EXPECT_EQ(text::count_scalar(c.bytes.data(), c.bytes.size()), c.want);
    EXPECT_EQ(text::count_sse2(c.bytes.data(), c.bytes.size()), c.want);
    if (text::count_avx2_supported()) {
      EXPECT_EQ(text::count_avx2(c.bytes.data(), c.bytes.size()), c.want);
    }
  }
}

// Every length from 0 to a few blocks, at every alignment, so that the 64-byte, 16-byte and
// one-byte stages all meet; the bytes are random (mostly ill-formed UTF-8) and biased towards the
// values the rules single out.
TEST(Count, VectorRoutinesMatchScalarOnRandomAndIllFormedInput) {
  std::mt19937_64 rng(7);
  const unsigned char special[] = {0x0A, 0x0D, 0x7F, 0x80, 0xBF, 0xC0, 0xC2, 0xE0, 0xEF, 0xF0, 0xF4, 0xFF, 0x00, 'a'};
  for (int pass = 0; pass < 3; pass++) {
    std::string s(4096 + 64, '\0');
    for (auto &ch : s) {
      uint64_t r = rng();
      ch = char(pass == 0 ? r : pass == 1 ? special[r % sizeof special] : (r % 4 ? 'x' : '\n'));
    }
    for (size_t off = 0; off < 64; off += 7) {
      for (size_t n = 0; n + off <= s.size(); n += (n < 300 ? 1 : 61)) {
        const char *p = s.data() + off;
        Metrics want = text::count_scalar(p, n);
        ASSERT_EQ(text::count_sse2(p, n), want) << "pass " << pass << " off " << off << " n " << n;
        if (text::count_avx2_supported()) {
          ASSERT_EQ(text::count_avx2(p, n), want) << "off " << off << " n " << n;
        }
        ASSERT_EQ(text::count(p, n), want);
      }
    }
  }
}

// Long runs of one byte fill the vector routines' per-byte counters to the brim.
TEST(Count, LongRunsOfOneByte) {
  const std::pair<char, Metrics> cases[] = {{'\n', {10000, 10000, 10000}},
                                            {char(0xF0), {10000, 0, 20000}},
                                            {char(0x80), {10000, 0, 0}},
                                            {'a', {10000, 0, 10000}}};
  for (auto [c, want] : cases) {
    std::string s(10000, c);
    EXPECT_EQ(text::count_sse2(s.data(), s.size()), want);
    if (text::count_avx2_supported()) {
      EXPECT_EQ(text::count_avx2(s.data(), s.size()), want);
    }
    EXPECT_EQ(text::count_scalar(s.data(), s.size()), want);
  }
}

TEST(Count, AdjacentSpansAdd) {
  std::string s = "x\xF0\x9F\x98\x80y\nz\xC3\xA9";
  for (size_t cut = 0; cut <= s.size(); cut++)
    EXPECT_EQ(text::count(s.substr(0, cut)) + text::count(s.substr(cut)), text::count(s));
}

struct Offsets_Case {
  std::string bytes;
  std::vector<int64_t> want;
};

TEST(Utf16Offsets, ValueTable) {
  const Offsets_Case cases[] = {
      {"", {0}},
      {"a\xF0\x9F\x98\x80"
       "b",
       {0, 1, 1, 5, 6}},
      {"\xC3\xA9x", {0, 2, 3}},
      {"\xE2\x82\xAC", {0, 3}},
      {"\x80", {0, 1}},  // stray continuation byte
      {"\xE2\x82"
       "a",
       {0, 1, 2, 3}},                         // truncated sequence: each byte one U+FFFD
      {"\xC0\xAF", {0, 1, 2}},                // overlong
      {"\xED\xA0\x80", {0, 1, 2, 3}},         // surrogate
      {"\xF4\x90\x80\x80", {0, 1, 2, 3, 4}},  // above U+10FFFF
  };
  for (const auto &c : cases) EXPECT_EQ(text::utf16_offsets(c.bytes), c.want) << testing::PrintToString(c.bytes);
}

}
