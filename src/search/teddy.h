// The multi-literal finder: up to 64 byte strings searched together with nibble masks over the
// first bytes of each pattern, sixteen positions at a time.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "search/literal.h"

namespace search {

constexpr int TEDDY_MAX_PATTERNS = 64;

struct Teddy {
  std::vector<std::string> patterns;  // branch order; ASCII letters lower-cased when caseless
  bool caseless = false;
  int mask_len = 0;  // leading bytes the masks cover: min(min_len, 3)
  int min_len = 0;
  uint8_t lo[3][16] = {};    // bucket bits of the patterns whose byte k has low nibble n
  uint8_t hi[3][16] = {};    // ... and high nibble n
  uint64_t buckets[8] = {};  // bit i set when pattern i is in the bucket
};

struct Finder_Hit {
  int64_t start = -1;  // -1 when nothing was found
  int64_t length = 0;
};

// 1 to TEDDY_MAX_PATTERNS patterns, none empty.
Teddy teddy_init(std::span<const std::string_view> patterns, bool caseless);

// Index of the lowest pattern among the flagged buckets that matches at position, or -1.
int teddy_candidate(const Teddy &t, Bytes data, int64_t position, uint8_t flags);

// First occurrence of any pattern at or after `from` that lies wholly inside data; at one position
// the lowest pattern index wins. Uses AVX2 or SSSE3 shuffles when the processor has them.
Finder_Hit teddy_find(const Teddy &t, Bytes data, int64_t from);

// The paths teddy_find chooses between, for testing one against the other.
Finder_Hit teddy_find_scalar(const Teddy &t, Bytes data, int64_t from);
Finder_Hit teddy_find_ssse3(const Teddy &t, Bytes data, int64_t from);
Finder_Hit teddy_find_avx2(const Teddy &t, Bytes data, int64_t from);
bool teddy_ssse3_available();
bool teddy_avx2_available();

}
