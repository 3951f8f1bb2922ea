/*
 * Finds the search matches that touch the shown byte ranges, without searching whole long lines
 * each time. Short lines are searched afresh on each call; a long line keeps its hits and how far
 * it has been scanned. Hits are stored relative to their line's start, so after an edit a line
 * moves by changing its key alone. The cache must match the buffer's version and query before
 * collecting: edits are followed one version at a time, and the caller empties it otherwise.
 */
#include "app/vim/vim_hits.h"

#include "search/find.h"
#include "text/edits.h"
#include "text/piece_tree.h"

#include <algorithm>

namespace app {

namespace {

// Multi-line patterns look back this far before a shown range for matches that reach into it.
constexpr int64_t LOOK_BACK_LINES = 100;
// Bounds the look-back as well, since a hundred lines can be very long.
constexpr int64_t LOOK_BACK_BYTES = 65536;

int64_t line_end_of(const text::Node *root, int64_t line, int64_t length) {
  int64_t next = text::line_start(root, line + 1);
  return next > text::line_start(root, line) && next <= length && text::line_of(root, next) == line + 1 ? next - 1
                                                                                                        : length;
}

void append(std::vector<ui::Byte_Range> &out, int64_t start, int64_t end) { out.push_back({start, end}); }

}

void vim_hits_destroy(Vim_Hits &cache) { cache = Vim_Hits{}; }

void vim_hits_follow_one(Vim_Hits &cache, const text::Change &c) {
  const int64_t first = c.start_point.line, old_last = c.old_end_point.line, new_last = c.new_end_point.line;
  // A change that ended at a line's start and left only whole lines before it keeps that line.
  const bool keeps_end_line = c.old_end_point.column == 0 && c.new_end_point.column == 0;
  std::unordered_map<int64_t, Vim_Line_Hits> kept;
  for (auto &[line, hits] : cache.lines) {
    if (line < first) {
      // A multi-line match may reach from an earlier line into the change, so those lines are
      // dropped too.
      if (!cache.multiline)
        kept.emplace(line, std::move(hits));
    } else if (line > old_last || (line == old_last && keeps_end_line)) {
      kept.emplace(line + (new_last - old_last), std::move(hits));
    }
  }
  cache.lines = std::move(kept);
}

void vim_hits_follow(Vim_Hits &cache, uint64_t buffer_id, uint64_t new_version, std::span<const text::Change> changes) {
  // A skipped version means an unseen edit. The cache then keeps its old version, and `vim_view`
  // clears it on the mismatch.
  if (cache.lines.empty() || cache.buffer_id != buffer_id || cache.version + 1 != new_version)
    return;
  for (const text::Change &c : changes) vim_hits_follow_one(cache, c);
  cache.version = new_version;
}

void vim_hits_collect(Vim_Hits &cache, const search::Search_Query *query, const text::Node *root,
                      std::span<const ui::Byte_Range> ranges, std::vector<ui::Byte_Range> &out) {
  out.clear();
  const int64_t length = text::tree_length(root);
  std::vector<search::Match_Range> found;
  auto search = [&](int64_t from, int64_t to) {
    found.clear();
    // An empty span is searched only at the buffer's end, where a pattern may still match. The
    // results share `found`, so each must be used up before the next call.
    if (from < to || (from == to && to == length))
      search::find_all(query, root, from, to, &found, 0, nullptr);
    return &found;
  };
  int64_t previous_end = 0;
  for (const ui::Byte_Range &range : ranges) {
    const int64_t line = text::line_of(root, range.start);
    const int64_t line_start = text::line_start(root, line);
    const int64_t line_end = line_end_of(root, line, length);
    const int64_t end = std::min(range.end + 1, length);
    if (cache.multiline && line > 0) {
      // Starts at the nearest of the two limits and the previous range's end. That end can lie
      // beyond `line_start` when two ranges share a line, hence the `min` below.
      int64_t from = std::max({text::line_start(root, std::max<int64_t>(0, line - LOOK_BACK_LINES)),
                               line_start - LOOK_BACK_BYTES, previous_end});
      for (const search::Match_Range &m : *search(std::min(from, line_start), line_start))
        if (m.end > line_start)
          append(out, m.start, m.end);
    }
    if (line_end - line_start < VIM_LONG_LINE) {
      for (const search::Match_Range &m : *search(line_start, end)) append(out, m.start, m.end);
    } else {
      Vim_Line_Hits &lh = cache.lines[line];
      const int64_t target = std::min(end, line_end + 1);
      // `scanned` is the offset up to which the line has been searched. With 10000 scanned and a
      // target at 12000, only the 2000 bytes between are searched.
      if (line_start + lh.scanned < target) {
        int64_t reach = target - line_start;
        for (const search::Match_Range &m : *search(line_start + lh.scanned, target)) {
          lh.hits.push_back({m.start - line_start, m.end - line_start});
          // A match may run past the target: one from 11990 to 12010 moves the mark to 12010, so
          // the next scan does not start inside it.
          reach = std::max(reach, m.end - line_start);
        }
        lh.scanned = reach;
      }
      // The binary search relies on hits being in order, which holds because each scan appends
      // after the last.
      auto it = std::partition_point(lh.hits.begin(), lh.hits.end(), [&](const std::pair<int64_t, int64_t> &h) {
        return h.second + line_start < range.start;
      });
      for (; it != lh.hits.end() && it->first + line_start < target; ++it)
        append(out, it->first + line_start, it->second + line_start);
      if (end > line_end + 1)
        for (const search::Match_Range &m : *search(line_end + 1, end)) append(out, m.start, m.end);
    }
    previous_end = end;
  }
  // Ranges that share a line find its matches twice; the view wants them sorted and once.
  std::sort(out.begin(), out.end(), [](const ui::Byte_Range &a, const ui::Byte_Range &b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  // `unique` removes only neighbours that are equal, so the sort must come first.
  out.erase(std::unique(
                out.begin(), out.end(),
                [](const ui::Byte_Range &a, const ui::Byte_Range &b) { return a.start == b.start && a.end == b.end; }),
            out.end());
}

}
