/*
 * Scores candidates against every term and keeps the best in a bounded heap. rank offers each
 * match to top_push, and top_sorted copies the heap into final order. The limit rank sets is the
 * largest int64_t, so no match is dropped.
 */
#include "fuzzy/rank.h"

#include <algorithm>

#include "fuzzy/score.h"

namespace fuzzy {

void top_push(Top &top, Result result) {
  if (top.limit <= 0)
    return;
  std::vector<Result> &heap = top.heap;
  auto worse = [&](size_t a, size_t b) { return better(heap[b], heap[a], top.candidates); };
  if (int64_t(heap.size()) < top.limit) {
    heap.push_back(result);
    for (size_t k = heap.size() - 1; k > 0;) {
      const size_t parent = (k - 1) / 2;
      if (!worse(k, parent))
        break;
      std::swap(heap[k], heap[parent]);
      k = parent;
    }
    return;
  }
  // A full heap takes only a result that beats its root. With a limit of 2 and scores 30 and 50
  // kept, 40 replaces the root 30 and stays there, since 50 is not worse.
  if (!better(result, heap[0], top.candidates))
    return;
  heap[0] = result;
  for (size_t k = 0;;) {
    size_t worst = k;
    const size_t left = 2 * k + 1, right = left + 1;
    if (left < heap.size() && worse(left, worst))
      worst = left;
    if (right < heap.size() && worse(right, worst))
      worst = right;
    if (worst == k)
      break;
    std::swap(heap[k], heap[worst]);
    k = worst;
  }
}

std::vector<Result> top_sorted(const Top &top) {
  std::vector<Result> out = top.heap;
  if (out.size() > 1)
    std::sort(out.begin(), out.end(), [&](const Result &a, const Result &b) { return better(a, b, top.candidates); });
  return out;
}

std::vector<Result> rank(const Pattern &pattern, std::span<const std::string_view> candidates,
                         std::span<const int32_t> values) {
  Top top{std::numeric_limits<int64_t>::max(), candidates, {}};
  for (size_t i = 0; i < candidates.size(); ++i) {
    // Unsigned, so a sum past 32 bits wraps, where signed overflow would be undefined.
    uint32_t sum = 0;
    bool matched = true;
    for (const Term &term : pattern.terms) {
      const Score r = score_term(term, candidates[i]);
      if (!r.ok) {
        matched = false;
        break;
      }
      sum += uint32_t(r.score);
    }
    if (!matched)
      continue;
    if (!values.empty())
      sum += uint32_t(values[i]);
    top_push(top, {int32_t(i), int32_t(sum)});
  }
  return top_sorted(top);
}

}
