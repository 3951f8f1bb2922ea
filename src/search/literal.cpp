/*
 * Finds one byte string in a buffer by testing two of its bytes at their offsets and comparing the
 * whole needle only where both agree. literal_init chooses the two bytes and their case masks
 * once, and both searches then read that Literal without changing it. The vector search steps by
 * 64 positions, then by 16, then one at a time, and gives the same first position as the scalar
 * search.
 */
#include "search/literal.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "base/assert.h"
#include "search/byte_freq.h"

namespace search {

Literal literal_init(std::string_view needle, bool caseless) {
  ORVEX_ASSERT(!needle.empty(), "!needle.empty()");
  Literal lit;
  lit.caseless = caseless;
  lit.needle.assign(needle);
  if (caseless)
    for (char &c : lit.needle) c = char(ascii_lower(uint8_t(c)));
  const auto score = [&](int i) { return byte_score(uint8_t(lit.needle[i]), caseless); };
  const int n = int(lit.needle.size());
  int r1 = 0;
  for (int i = 1; i < n; ++i)
    if (score(i) < score(r1))
      r1 = i;
  // r2 must start away from r1: r1 already has the lowest score, so nothing could replace it in
  // the loop below.
  int r2 = (r1 == 0 && n > 1) ? 1 : 0;
  for (int i = 0; i < n; ++i)
    if (i != r1 && score(i) < score(r2))
      r2 = i;
  if (n == 1)
    r1 = r2 = 0;
  lit.rare1 = r1;
  lit.rare2 = r2;
  lit.rare1_byte = uint8_t(lit.needle[r1]);
  lit.rare2_byte = uint8_t(lit.needle[r2]);
  // Only letters get the mask. On another byte it would merge different characters: '[' (0x5B)
  // with 0x20 set becomes '{' (0x7B).
  lit.rare1_mask = (caseless && is_ascii_letter(lit.rare1_byte)) ? 0x20 : 0;
  lit.rare2_mask = (caseless && is_ascii_letter(lit.rare2_byte)) ? 0x20 : 0;
  return lit;
}

// Needs needle.size() readable bytes at `at`. Only the data is folded here, since literal_init has
// already lower-cased a caseless needle.
static bool verify(const Literal &lit, const uint8_t *at) {
  const size_t n = lit.needle.size();
  const auto *needle = reinterpret_cast<const uint8_t *>(lit.needle.data());
  if (!lit.caseless)
    return std::memcmp(at, needle, n) == 0;
  for (size_t i = 0; i < n; ++i)
    if (ascii_lower(at[i]) != needle[i])
      return false;
  return true;
}

static bool candidate_at(const Literal &lit, const uint8_t *at) {
  return uint8_t(at[lit.rare1] | lit.rare1_mask) == lit.rare1_byte &&
         uint8_t(at[lit.rare2] | lit.rare2_mask) == lit.rare2_byte;
}

int64_t literal_find_scalar(const Literal &lit, Bytes data, int64_t from) {
  // Negative when the data is shorter than the needle, so the loop does not run.
  const int64_t last = int64_t(data.size()) - int64_t(lit.needle.size());
  for (int64_t p = std::max<int64_t>(from, 0); p <= last; ++p)
    if (candidate_at(lit, data.data() + p) && verify(lit, data.data() + p))
      return p;
  return -1;
}

// Bit i of the result is set when position p + i holds both rare bytes.
static inline uint32_t rare_mask16(const uint8_t *p, int r1, int r2, __m128i b1, __m128i m1, __m128i b2, __m128i m2) {
  // Each load reads 16 bytes from its rare byte's offset, so the caller must leave max(r1, r2) +
  // 16 bytes after p.
  const __m128i a = _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128((const __m128i *)(p + r1)), m1), b1);
  const __m128i b = _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128((const __m128i *)(p + r2)), m2), b2);
  return uint32_t(_mm_movemask_epi8(_mm_and_si128(a, b)));
}

int64_t literal_find(const Literal &lit, Bytes data, int64_t from) {
  const int64_t len = int64_t(data.size());
  const int64_t last = len - int64_t(lit.needle.size());
  int64_t p = std::max<int64_t>(from, 0);
  if (p > last)
    return -1;
  const uint8_t *d = data.data();
  const int r1 = lit.rare1, r2 = lit.rare2, reach = std::max(r1, r2);
  const __m128i b1 = _mm_set1_epi8(char(lit.rare1_byte)), m1 = _mm_set1_epi8(char(lit.rare1_mask));
  const __m128i b2 = _mm_set1_epi8(char(lit.rare2_byte)), m2 = _mm_set1_epi8(char(lit.rare2_mask));
  // Candidates of a block are verified in increasing position; the first verified one wins.
  const auto scan = [&](uint64_t bits, int64_t base, int64_t &out) {
    while (bits) {
      const int64_t q = base + __builtin_ctzll(bits);
      // The rare bytes may fit where the whole needle does not. Bits come in rising order, so
      // later candidates are past `last` too and the search ends with -1.
      if (q > last) {
        out = -1;
        return true;
      }
      if (verify(lit, d + q)) {
        out = q;
        return true;
      }
      bits &= bits - 1;
    }
    return false;
  };
  int64_t found;
  // The bound covers the furthest load. With len 100 and reach 5, one 64-step runs at 0, one
  // 16-step at 64 (85 <= 100), and positions from 80 are tested singly because 80 + 5 + 16 exceeds
  // 100.
  for (; p + reach + 64 <= len; p += 64) {
    const uint64_t bits = uint64_t(rare_mask16(d + p, r1, r2, b1, m1, b2, m2)) |
                          uint64_t(rare_mask16(d + p + 16, r1, r2, b1, m1, b2, m2)) << 16 |
                          uint64_t(rare_mask16(d + p + 32, r1, r2, b1, m1, b2, m2)) << 32 |
                          uint64_t(rare_mask16(d + p + 48, r1, r2, b1, m1, b2, m2)) << 48;
    if (bits && scan(bits, p, found))
      return found;
  }
  for (; p + reach + 16 <= len; p += 16) {
    const uint64_t bits = rare_mask16(d + p, r1, r2, b1, m1, b2, m2);
    if (bits && scan(bits, p, found))
      return found;
  }
  for (; p <= last; ++p)
    if (candidate_at(lit, d + p) && verify(lit, d + p))
      return p;
  return -1;
}

}
