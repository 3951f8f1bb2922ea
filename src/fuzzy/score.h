// Scoring a fuzzy pattern against one candidate text: whether every term's bytes occur in order,
// how good the best such alignment is (16 a byte, bonuses at word starts and for runs, penalties
// for gaps), and which bytes it used, for highlighting. Pure and re-entrant: ranking workers share
// one pattern.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzzy/pattern.h"

namespace fuzzy {

struct Score {
  int32_t score = 0;  // 0 when not ok
  bool ok = false;    // false: no match
};

// One term. Windows up to 512 bytes (from the first possible start to the last occurrence of the
// term's last byte) get the best alignment; wider ones a single linear pass. Matched offsets are
// appended to `positions` when one is given. Allocates nothing without positions.
Score score_term(const Term &term, std::string_view text, std::vector<int64_t> *positions = nullptr);

// The whole pattern: the sum of the term scores (no terms match everything with 0). In path mode a
// term without '/' found in the file name (after the last '/') scores there, plus 64.
Score score(const Pattern &pattern, std::string_view text, bool path_mode);

// The offsets the same walk matched, ascending (one entry per term that used an offset); empty
// when the pattern does not match.
std::vector<int64_t> positions(const Pattern &pattern, std::string_view text, bool path_mode);

}
