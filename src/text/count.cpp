#include "text/metrics.h"

#include "base/cpu.h"
#include "base/utf8.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace text {

// Per byte: a line feed counts a newline; a byte that is not a continuation byte counts one UTF-16
// unit, and a byte from 0xF0 up one more.
static inline void count_tail(const unsigned char *p, size_t n, Metrics &m) {
  uint64_t nl = 0, u16 = 0;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = p[i];
    nl += c == 0x0A;
    u16 += ((c & 0xC0) != 0x80) + (c >= 0xF0);
  }
  m.bytes += n;
  m.newlines += nl;
  m.utf16 += u16;
}

Metrics count_scalar(const char *bytes, size_t n) {
  Metrics m;
  count_tail(reinterpret_cast<const unsigned char *>(bytes), n, m);
  return m;
}

#if defined(__x86_64__)

// 16 bytes at a time with SSE2: three 16-bit masks (line feeds, continuation bytes, bytes >= 0xF0).
// Continuation bytes 0x80-0xBF are exactly the signed values below -64.
struct Masks16 {
  uint32_t nl, cont, high;
};

static inline Masks16 masks16(const unsigned char *p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  __m128i nl = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0A));
  __m128i cont = _mm_cmpgt_epi8(_mm_set1_epi8(-64), v);
  __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(char(0xF0))), v);
  return {uint32_t(_mm_movemask_epi8(nl)), uint32_t(_mm_movemask_epi8(cont)), uint32_t(_mm_movemask_epi8(high))};
}

static inline void count_blocks16(const unsigned char *&p, size_t &n, Metrics &m) {
  for (; n >= 16; p += 16, n -= 16) {
    Masks16 k = masks16(p);
    m.bytes += 16;
    m.newlines += std::popcount(k.nl);
    m.utf16 += 16 - std::popcount(k.cont) + std::popcount(k.high);
  }
}

static inline uint64_t sum_bytes(__m128i acc) {
  __m128i s = _mm_sad_epu8(acc, _mm_setzero_si128());
  return uint64_t(_mm_cvtsi128_si64(s)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
}

// Without population counts in the baseline instruction set, the 64-byte blocks add the compare
// results (-1 per hit) into byte counters instead, folded into the totals before they can wrap.
Metrics count_sse2(const char *bytes, size_t n) {
  auto p = reinterpret_cast<const unsigned char *>(bytes);
  const __m128i lf = _mm_set1_epi8(0x0A), below = _mm_set1_epi8(-64), f0 = _mm_set1_epi8(char(0xF0));
  uint64_t blocks = n / 64, nl = 0, cont = 0, high = 0;
  for (uint64_t i = 0; i < blocks;) {
    uint64_t end = std::min<uint64_t>(blocks, i + 63);  // at most 4 per block: 63 * 4 < 256
    __m128i acc_nl = _mm_setzero_si128(), acc_cont = acc_nl, acc_high = acc_nl;
    for (; i < end; i++) {
      _mm_prefetch(reinterpret_cast<const char *>(p) + i * 64 + 1024, _MM_HINT_T0);  // see count_avx2
      for (int q = 0; q < 4; q++) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i * 64 + 16 * q));
        acc_nl = _mm_sub_epi8(acc_nl, _mm_cmpeq_epi8(v, lf));
        acc_cont = _mm_sub_epi8(acc_cont, _mm_cmpgt_epi8(below, v));
        acc_high = _mm_sub_epi8(acc_high, _mm_cmpeq_epi8(_mm_max_epu8(v, f0), v));
      }
    }
    nl += sum_bytes(acc_nl), cont += sum_bytes(acc_cont), high += sum_bytes(acc_high);
  }
  Metrics m{64 * blocks, nl, 64 * blocks - cont + high};
  p += 64 * blocks, n -= 64 * blocks;
  count_blocks16(p, n, m);
  count_tail(p, n, m);
  return m;
}

__attribute__((target("avx2"))) static inline uint64_t sum_bytes(__m256i acc) {
  __m256i s = _mm256_sad_epu8(acc, _mm256_setzero_si256());
  return uint64_t(_mm256_extract_epi64(s, 0)) + uint64_t(_mm256_extract_epi64(s, 1)) +
         uint64_t(_mm256_extract_epi64(s, 2)) + uint64_t(_mm256_extract_epi64(s, 3));
}

// The SSE2 scheme at twice the width; the 16-byte stage then uses the population count.
__attribute__((target("avx2,popcnt"))) Metrics count_avx2(const char *bytes, size_t n) {
  auto p = reinterpret_cast<const unsigned char *>(bytes);
  const __m256i lf = _mm256_set1_epi8(0x0A), below = _mm256_set1_epi8(-64), f0 = _mm256_set1_epi8(char(0xF0));
  uint64_t blocks = n / 64, nl = 0, cont = 0, high = 0;
  for (uint64_t i = 0; i < blocks;) {
    uint64_t end = std::min<uint64_t>(blocks, i + 127);  // at most 2 per block: 127 * 2 < 256
    __m256i acc_nl = _mm256_setzero_si256(), acc_cont = acc_nl, acc_high = acc_nl;
    for (; i < end; i++) {
      // Asking for the bytes 1 KiB ahead keeps enough reads in flight to come near memory speed
      // on long spans. A prefetch never faults, so it may look past the end.
      _mm_prefetch(reinterpret_cast<const char *>(p) + i * 64 + 1024, _MM_HINT_T0);
      for (int q = 0; q < 2; q++) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i * 64 + 32 * q));
        acc_nl = _mm256_sub_epi8(acc_nl, _mm256_cmpeq_epi8(v, lf));
        acc_cont = _mm256_sub_epi8(acc_cont, _mm256_cmpgt_epi8(below, v));
        acc_high = _mm256_sub_epi8(acc_high, _mm256_cmpeq_epi8(_mm256_max_epu8(v, f0), v));
      }
    }
    nl += sum_bytes(acc_nl), cont += sum_bytes(acc_cont), high += sum_bytes(acc_high);
  }
  Metrics m{64 * blocks, nl, 64 * blocks - cont + high};
  p += 64 * blocks, n -= 64 * blocks;
  for (; n >= 16; p += 16, n -= 16) {
    Masks16 k = masks16(p);
    m.bytes += 16;
    m.newlines += _mm_popcnt_u32(k.nl);
    m.utf16 += 16 - _mm_popcnt_u32(k.cont) + _mm_popcnt_u32(k.high);
  }
  count_tail(p, n, m);
  return m;
}

bool count_avx2_supported() { return base::cpu_features().avx2 && base::cpu_features().popcnt; }

#else

Metrics count_sse2(const char *bytes, size_t n) { return count_scalar(bytes, n); }
Metrics count_avx2(const char *bytes, size_t n) { return count_scalar(bytes, n); }
bool count_avx2_supported() { return false; }

#endif

using Count_Proc = Metrics (*)(const char *, size_t);

// The routine is chosen on the first call (which may come from any thread or a static initialiser).
static Metrics count_first(const char *bytes, size_t n);
static std::atomic<Count_Proc> count_proc{count_first};

static Metrics count_first(const char *bytes, size_t n) {
  Count_Proc chosen = count_avx2_supported() ? count_avx2 : count_sse2;
  count_proc.store(chosen, std::memory_order_relaxed);
  return chosen(bytes, n);
}

Metrics count(const char *bytes, size_t n) {
  // Short spans (single characters typed, line tails) skip the indirect call.
  if (n < 16)
    return count_scalar(bytes, n);
  return count_proc.load(std::memory_order_relaxed)(bytes, n);
}

std::vector<int64_t> utf16_offsets(std::string_view s) {
  size_t n = s.size();
  std::vector<int64_t> out;
  out.reserve(n + 1);
  for (size_t i = 0; i < n;) {
    int len = base::utf8_sequence_length(s, i), units = len == 4 ? 2 : 1;
    if (len == 0)
      len = 1;
    for (int u = 0; u < units; u++) out.push_back(int64_t(i));
    i += size_t(len);
  }
  out.push_back(int64_t(n));
  return out;
}

}
