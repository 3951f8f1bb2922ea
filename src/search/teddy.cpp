/*
 * Finds the leftmost occurrence of any of a small set of literal patterns. teddy_init turns the
 * first one to three bytes of the patterns into nibble tables with one bit per bucket; the search
 * loops look up many positions at once, and positions with a surviving bit are verified against
 * the real patterns. teddy_find picks the widest loop the processor supports, and each loop leaves
 * the last positions to a narrower one or to teddy_tail. At one position the pattern with the
 * lowest index wins, whichever loop finds it.
 */
#include "search/teddy.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "base/assert.h"
#include "base/cpu.h"
#include "search/byte_freq.h"

namespace search {

Teddy teddy_init(std::span<const std::string_view> pats, bool caseless) {
  ORVEX_ASSERT(!pats.empty() && pats.size() <= size_t(TEDDY_MAX_PATTERNS),
               "!pats.empty() && pats.size() <= TEDDY_MAX_PATTERNS");
  Teddy t;
  t.caseless = caseless;
  t.min_len = INT32_MAX;
  for (std::string_view p : pats) {
    ORVEX_ASSERT(!p.empty(), "!p.empty()");
    std::string copy(p);
    if (caseless)
      for (char &c : copy) c = char(ascii_lower(uint8_t(c)));
    t.min_len = std::min(t.min_len, int(copy.size()));
    t.patterns.push_back(std::move(copy));
  }
  // The tables must not look past the shortest pattern: with patterns of 2 and 9 bytes only two
  // positions are masked.
  t.mask_len = std::min(t.min_len, 3);
  for (size_t i = 0; i < t.patterns.size(); ++i) {
    // Patterns are dealt to eight buckets in turn, so patterns 0 and 8 share bit 0. The buckets
    // are 64-bit sets of pattern indexes, which therefore must stay below 64.
    const uint8_t bit = uint8_t(1u << (i % 8));
    t.buckets[i % 8] |= uint64_t(1) << i;
    for (int k = 0; k < t.mask_len; ++k) {
      const uint8_t c = uint8_t(t.patterns[i][k]);
      // For 'f' (0x66) in pattern 0, bit 0 is set in lo[k][6] and hi[k][6]. A bucket holding both
      // 'a' (0x61) and 'r' (0x72) also lets 'q' (0x71) through, which is why candidates are
      // verified.
      t.lo[k][c & 15] |= bit;
      t.hi[k][c >> 4] |= bit;
      // For 'f' this also marks high nibble 4, that of 'F' (0x46); for 'r' it marks 5, that of 'R'
      // (0x52).
      if (caseless && is_ascii_letter(c))
        t.hi[k][(c >> 4) ^ 2] |= bit;  // the upper-case form differs only in its high nibble
    }
  }
  return t;
}

static inline bool pattern_at(const Teddy &t, const std::string &p, Bytes data, int64_t position) {
  // The block loops guarantee only the masked bytes after a position, so a longer pattern may
  // still run past the end of the data.
  if (position + int64_t(p.size()) > int64_t(data.size()))
    return false;
  const uint8_t *at = data.data() + position;
  if (!t.caseless) {
    // Most candidates fail in their first eight bytes: compare those without a call.
    if (p.size() >= 8) {
      // memcpy loads the eight bytes without requiring alignment.
      uint64_t a, b;
      std::memcpy(&a, at, 8);
      std::memcpy(&b, p.data(), 8);
      return a == b && std::memcmp(at + 8, p.data() + 8, p.size() - 8) == 0;
    }
    return std::memcmp(at, p.data(), p.size()) == 0;
  }
  // The pattern was lowered in teddy_init, so only the text is folded here.
  for (size_t i = 0; i < p.size(); ++i)
    if (ascii_lower(at[i]) != uint8_t(p[i]))
      return false;
  return true;
}

// Joins the patterns of the flagged buckets into one set and tries them in rising index order.
// With flags 0b101 and ten patterns, that is 0, 2 and 8. Returns the index of the first that
// matches, or -1 when the flags were a false alarm.
int teddy_candidate(const Teddy &t, Bytes data, int64_t position, uint8_t flags) {
  uint64_t set = 0;
  for (uint32_t f = flags; f; f &= f - 1) set |= t.buckets[__builtin_ctz(f)];
  for (; set; set &= set - 1) {
    const int i = __builtin_ctzll(set);
    if (pattern_at(t, t.patterns[i], data, position))
      return i;
  }
  return -1;
}

// Positions too close to the end for a vector block: every pattern is tried directly.
static Finder_Hit teddy_tail(const Teddy &t, Bytes data, int64_t from) {
  // Stops where even the shortest pattern no longer fits: with 20 bytes and a shortest length of
  // 3, the last start is 17. A start beyond the data skips the loop.
  for (int64_t p = from; p + t.min_len <= int64_t(data.size()); ++p)
    for (const std::string &pat : t.patterns)
      if (pattern_at(t, pat, data, p))
        return {p, int64_t(pat.size())};
  return {};
}

static inline bool block_hit(const Teddy &t, Bytes data, int64_t base, uint32_t nonzero, const uint8_t *flags,
                             Finder_Hit &hit) {
  for (; nonzero; nonzero &= nonzero - 1) {
    // The lowest set bit is the earliest position, so the first verified candidate is the leftmost
    // match in the block.
    const int i = __builtin_ctz(nonzero);
    const int k = teddy_candidate(t, data, base + i, flags[i]);
    if (k >= 0) {
      hit = {base + i, int64_t(t.patterns[k].size())};
      return true;
    }
  }
  return false;
}

// Does the work of the vector loops one byte at a time, with the same tables and the same result.
Finder_Hit teddy_find_scalar(const Teddy &t, Bytes data, int64_t from) {
  const int64_t len = int64_t(data.size());
  const uint8_t *d = data.data();
  from = std::max<int64_t>(from, 0);
  Finder_Hit hit;
  // The last position of a block reads mask_len - 1 bytes beyond it, so a mask length of 3 needs
  // 18 bytes from the block's start.
  for (; from + 16 + t.mask_len - 1 <= len; from += 16) {
    uint8_t flags[16];
    uint32_t nonzero = 0;
    for (int i = 0; i < 16; ++i) {
      uint8_t f = 0xFF;
      for (int k = 0; k < t.mask_len; ++k) {
        const uint8_t c = d[from + i + k];
        // A bucket bit survives only if both nibbles of every masked byte allow that bucket.
        f &= t.lo[k][c & 15] & t.hi[k][c >> 4];
      }
      flags[i] = f;
      if (f)
        nonzero |= 1u << i;
    }
    if (nonzero && block_hit(t, data, from, nonzero, flags, hit))
      return hit;
  }
  return teddy_tail(t, data, from);
}

template <int MASK_LEN>
__attribute__((target("ssse3"))) static Finder_Hit teddy_ssse3(const Teddy &t, Bytes data, int64_t from) {
  const int64_t len = int64_t(data.size());
  const uint8_t *d = data.data();
  const __m128i nibble = _mm_set1_epi8(0x0F);
  __m128i lo[MASK_LEN], hi[MASK_LEN];
  for (int k = 0; k < MASK_LEN; ++k) {
    lo[k] = _mm_loadu_si128((const __m128i *)t.lo[k]);
    hi[k] = _mm_loadu_si128((const __m128i *)t.hi[k]);
  }
  Finder_Hit hit;
  for (; from + 16 + MASK_LEN - 1 <= len; from += 16) {
    __m128i res = _mm_set1_epi8(char(0xFF));
    for (int k = 0; k < MASK_LEN; ++k) {
      // Loading at offset k puts byte i + k into lane i, so the results for all masked bytes line
      // up on the same start position.
      const __m128i v = _mm_loadu_si128((const __m128i *)(d + from + k));
      const __m128i l = _mm_shuffle_epi8(lo[k], _mm_and_si128(v, nibble));
      // The shift works on 16-bit units and drags in bits of the neighbouring byte: 0x4266 becomes
      // 0x0426, whose low byte 0x26 is cut to 6. An index with its top bit set would make the
      // shuffle return zero.
      const __m128i h = _mm_shuffle_epi8(hi[k], _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
      res = _mm_and_si128(res, _mm_and_si128(l, h));
    }
    // The compare marks lanes without a bucket, so the mask is inverted. Inverting also sets the
    // upper 16 bits, which must be cleared or block_hit would read beyond flags.
    const uint32_t nonzero = ~uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(res, _mm_setzero_si128()))) & 0xFFFF;
    if (nonzero) {
      alignas(16) uint8_t flags[16];
      _mm_store_si128((__m128i *)flags, res);
      if (block_hit(t, data, from, nonzero, flags, hit))
        return hit;
    }
  }
  return teddy_tail(t, data, from);
}

template <int MASK_LEN>
__attribute__((target("avx2"), always_inline)) static inline __m256i avx2_flags(const uint8_t *p, const __m256i *lo,
                                                                                const __m256i *hi) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  __m256i res = _mm256_set1_epi8(char(0xFF));
  for (int k = 0; k < MASK_LEN; ++k) {
    const __m256i v = _mm256_loadu_si256((const __m256i *)(p + k));
    const __m256i l = _mm256_shuffle_epi8(lo[k], _mm256_and_si256(v, nibble));
    const __m256i h = _mm256_shuffle_epi8(hi[k], _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    res = _mm256_and_si256(res, _mm256_and_si256(l, h));
  }
  return res;
}

__attribute__((target("avx2"))) static bool avx2_visit(const Teddy &t, Bytes data, __m256i res, int64_t p,
                                                       Finder_Hit &hit) {
  // All 32 bits stand for positions here, so the inverted mask needs no trimming.
  const uint32_t nonzero = ~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(res, _mm256_setzero_si256())));
  alignas(32) uint8_t flags[32];
  _mm256_store_si256((__m256i *)flags, res);
  return nonzero && block_hit(t, data, p, nonzero, flags, hit);
}

// The same masks over 32 positions per step, both 128-bit lanes shuffling with the same tables; the
// last positions go to the 16-position loop.
template <int MASK_LEN>
__attribute__((target("avx2"))) static Finder_Hit teddy_avx2(const Teddy &t, Bytes data, int64_t from) {
  const int64_t len = int64_t(data.size());
  const uint8_t *d = data.data();
  __m256i lo[MASK_LEN], hi[MASK_LEN];
  for (int k = 0; k < MASK_LEN; ++k) {
    lo[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i *)t.lo[k]));
    hi[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i *)t.hi[k]));
  }
  Finder_Hit hit;
  // Two blocks per step with one test for both: candidates are rare.
  for (; from + 64 + MASK_LEN - 1 <= len; from += 64) {
    const __m256i a = avx2_flags<MASK_LEN>(d + from, lo, hi), b = avx2_flags<MASK_LEN>(d + from + 32, lo, hi);
    // testz reports whether the AND of its arguments is zero; passing the same value twice asks
    // whether the value itself is zero.
    if (_mm256_testz_si256(_mm256_or_si256(a, b), _mm256_or_si256(a, b)))
      continue;
    // Block a lies wholly before b, so b is visited only when a holds no real match.
    if (avx2_visit(t, data, a, from, hit) || avx2_visit(t, data, b, from + 32, hit))
      return hit;
  }
  for (; from + 32 + MASK_LEN - 1 <= len; from += 32)
    if (avx2_visit(t, data, avx2_flags<MASK_LEN>(d + from, lo, hi), from, hit))
      return hit;
  return teddy_ssse3<MASK_LEN>(t, data, from);
}

Finder_Hit teddy_find_avx2(const Teddy &t, Bytes data, int64_t from) {
  from = std::max<int64_t>(from, 0);
  // The mask length becomes a template argument, giving each loop a fixed number of table lookups.
  // Patterns are not empty, so the length is 1 to 3 and the default case means 3.
  switch (t.mask_len) {
  case 1: return teddy_avx2<1>(t, data, from);
  case 2: return teddy_avx2<2>(t, data, from);
  default: return teddy_avx2<3>(t, data, from);
  }
}

bool teddy_avx2_available() { return base::cpu_features().avx2; }

Finder_Hit teddy_find_ssse3(const Teddy &t, Bytes data, int64_t from) {
  from = std::max<int64_t>(from, 0);
  switch (t.mask_len) {
  case 1: return teddy_ssse3<1>(t, data, from);
  case 2: return teddy_ssse3<2>(t, data, from);
  default: return teddy_ssse3<3>(t, data, from);
  }
}

bool teddy_ssse3_available() { return base::cpu_features().ssse3; }

// The choice affects only speed. The AVX2 and SSSE3 versions may be called only where the
// processor has those instructions, hence the tests first.
Finder_Hit teddy_find(const Teddy &t, Bytes data, int64_t from) {
  if (teddy_avx2_available())
    return teddy_find_avx2(t, data, from);
  return teddy_ssse3_available() ? teddy_find_ssse3(t, data, from) : teddy_find_scalar(t, data, from);
}

}
