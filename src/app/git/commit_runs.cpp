/*
 * Turns a diff's hunks into shown and folded stretches of display rows: hunks are widened by
 * context, merged where they touch, and the gaps between them filled.
 */
#include "app/git/commit_runs.h"

#include <algorithm>

namespace app {
namespace {

// A stretch of unchanged rows between shown ones: folded unless it is a single row, which a fold
// row would not make shorter, or the user opened it.
void gap(std::vector<Diff_Run> &runs, int64_t from, int64_t to, std::span<const int64_t> expanded) {
  // Touching regions leave an empty gap, which gets no run.
  if (to - from < 1)
    return;
  const bool opened = std::find(expanded.begin(), expanded.end(), from) != expanded.end();
  runs.push_back({from, to - from, to - from != 1 && !opened});
}

}

// Thirty old lines with a hunk of 2 old and 5 new lines make 33 rows.
int64_t diff_rows(std::span<const git::Hunk> hunks, int64_t old_lines) {
  int64_t total = old_lines;
  for (const git::Hunk &h : hunks) total += std::max(h.old_count, h.new_count) - h.old_count;
  return total;
}

void diff_runs(std::span<const git::Hunk> hunks, int64_t old_lines, std::span<const int64_t> expanded,
               std::vector<Diff_Run> &runs) {
  struct Region {
    int64_t start, end;
  };
  std::vector<Region> regions;
  int64_t row_after = 0, prev_start = 0, prev_count = 0;
  for (const git::Hunk &h : hunks) {
    const int64_t r = h.old_start - prev_start - prev_count + row_after;
    row_after = r + std::max(h.old_count, h.new_count);
    prev_start = h.old_start;
    prev_count = h.old_count;
    const Region region{std::max<int64_t>(r - RUN_CONTEXT, 0), row_after + RUN_CONTEXT};
    if (!regions.empty() && regions.back().end >= region.start)
      regions.back().end = region.end;
    else
      regions.push_back(region);
  }
  const int64_t total = diff_rows(hunks, old_lines);
  runs.clear();
  int64_t m = 0;
  for (const Region &region : regions) {
    // Context may reach past the last row, so both ends are capped.
    const int64_t start = std::min(region.start, total), end = std::min(region.end, total);
    gap(runs, m, start, expanded);
    if (end > start)
      runs.push_back({start, end - start, false});
    m = std::max(m, end);
  }
  gap(runs, m, total, expanded);
}

}
