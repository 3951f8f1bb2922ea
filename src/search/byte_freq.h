// How common each byte value is in text, used to pick the rarest bytes of a literal.
#pragma once
#include <cstdint>

namespace search {

// Higher is more common; 0 means practically never seen.
extern const uint8_t BYTE_FREQ[256];

inline bool is_ascii_letter(uint8_t b) { return uint8_t((b | 0x20) - 'a') < 26; }
inline uint8_t ascii_lower(uint8_t b) { return uint8_t(b - 'A') < 26 ? uint8_t(b | 0x20) : b; }

// Lower scores are rarer. Ignoring case, a letter is as common as both its forms together.
inline int byte_score(uint8_t b, bool caseless) {
  if (caseless && is_ascii_letter(b))
    return BYTE_FREQ[b | 0x20] + BYTE_FREQ[b & ~0x20];
  return BYTE_FREQ[b];
}

}
