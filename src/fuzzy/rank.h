// Ranking candidates by fuzzy score: one total result order (higher score, then the shorter
// text, then the lower index), a bounded best-N heap, and ranking a short list on the calling
// thread (commands, symbols and other picker lists).
#pragma once
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "fuzzy/pattern.h"

namespace fuzzy {

struct Result {
  int32_t index = 0;  // into the candidate list
  int32_t score = 0;  // term scores plus the candidate's extra value
};

// Whether a ranks before b.
inline bool better(const Result &a, const Result &b, std::span<const std::string_view> candidates) {
  if (a.score != b.score)
    return a.score > b.score;
  const size_t la = candidates[size_t(a.index)].size(), lb = candidates[size_t(b.index)].size();
  if (la != lb)
    return la < lb;
  return a.index < b.index;
}

// The best `limit` results offered so far, kept as a heap whose root is the worst of them.
struct Top {
  int64_t limit = std::numeric_limits<int64_t>::max();  // 0 keeps none
  std::span<const std::string_view> candidates;         // for the length tie-break; not owned
  std::vector<Result> heap;
};

void top_push(Top &top, Result result);
// A copy of the kept results, best first.
std::vector<Result> top_sorted(const Top &top);

// Every candidate that matches every term (no path mode), plus values[i] when `values` is not
// empty, best first.
std::vector<Result> rank(const Pattern &pattern, std::span<const std::string_view> candidates,
                         std::span<const int32_t> values = {});

}
