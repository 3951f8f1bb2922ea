// Measures of a span of UTF-8 text, and the vectorised counting every tree node and query uses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace text {

// Byte count, line-feed count and UTF-16 length of a span. The UTF-16 length follows a byte rule
// that needs no decoding: every byte outside 0x80-0xBF counts one and every byte from 0xF0 up counts
// one more. On ill-formed input the rule applies as it stands (a stray continuation byte counts
// nothing, a truncated lead byte one, two from 0xF0 up), so the sums of adjacent spans always add.
struct Metrics {
  uint64_t bytes = 0;
  uint64_t newlines = 0;
  uint64_t utf16 = 0;

  friend bool operator==(const Metrics &, const Metrics &) = default;
  Metrics &operator+=(const Metrics &o) {
    bytes += o.bytes, newlines += o.newlines, utf16 += o.utf16;
    return *this;
  }
  Metrics &operator-=(const Metrics &o) {
    bytes -= o.bytes, newlines -= o.newlines, utf16 -= o.utf16;
    return *this;
  }
  friend Metrics operator+(Metrics a, const Metrics &b) { return a += b; }
  friend Metrics operator-(Metrics a, const Metrics &b) { return a -= b; }
};

// Metrics of a byte slice, with the fastest counting routine this processor has.
Metrics count(const char *bytes, size_t n);
inline Metrics count(std::string_view s) { return count(s.data(), s.size()); }

// The counting routines behind `count`, exposed so they can be checked against each other. The
// scalar one is the reference; SSE2 is the x86-64 baseline; AVX2 (with population counts) is chosen
// at run time when `count_avx2_supported` says the processor has it.
Metrics count_scalar(const char *bytes, size_t n);
Metrics count_sse2(const char *bytes, size_t n);
Metrics count_avx2(const char *bytes, size_t n);
bool count_avx2_supported();

// One entry per UTF-16 code unit of s: the byte offset where that unit begins (a character above
// U+FFFF gives two equal entries), then one last entry len(s). Each ill-formed byte decodes as one
// U+FFFD of length one. Turns positions counted in UTF-16 units (shaping, bidi layout) into bytes.
std::vector<int64_t> utf16_offsets(std::string_view s);

}
