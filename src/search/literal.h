// The one-literal finder: tests two rare bytes of the needle at many positions at once and
// verifies the whole needle only where both agree.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace search {

using Bytes = std::span<const uint8_t>;

inline Bytes as_bytes(std::string_view s) { return {reinterpret_cast<const uint8_t *>(s.data()), s.size()}; }

struct Literal {
  std::string needle;  // 'A'-'Z' stored lower-cased when caseless
  bool caseless = false;
  int rare1 = 0;  // index of the rarest byte
  int rare2 = 0;  // index of the rarest byte at another index (rare1 for a one-byte needle)
  uint8_t rare1_byte = 0, rare2_byte = 0;
  uint8_t rare1_mask = 0, rare2_mask = 0;  // 0x20 folds 'A'-'Z' onto 'a'-'z' for caseless letters
};

// The needle must not be empty.
Literal literal_init(std::string_view needle, bool caseless);

// Start of the first occurrence at or after `from` that lies wholly inside data, or -1.
int64_t literal_find(const Literal &lit, Bytes data, int64_t from);

// The same search one position at a time; the vector path is tested against it.
int64_t literal_find_scalar(const Literal &lit, Bytes data, int64_t from);

}
