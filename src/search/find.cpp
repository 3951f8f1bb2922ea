#include "search/find.h"

#include <algorithm>
#include <cstring>

namespace search {

// find_prev looks back this far first, aligned to a line start, and widens fourfold only while the
// window holds no suitable match. A line start within LINE_SEARCH bytes is looked for first.
constexpr int64_t LOOK_BACK = 65536;
constexpr int64_t LINE_SEARCH = 1048576;

static int64_t step_past(const Scanner &s, int64_t start, int64_t end) {
  return end > start ? end : advance_past(s, end);
}

Find_Result find_next(const Search_Query *query, const text::Node *root, int64_t from, bool wrap) {
  Scanner s = scanner_make(query, root);
  from = std::clamp<int64_t>(from, 0, s.length);
  Scan_Result r = next_match(s, from, s.length, true);
  if (r.status != Scan_Status::Found && wrap && from > 0)
    r = next_match(s, 0, s.length, false);
  if (r.status != Scan_Status::Found)
    return {};
  return {true, r.start, r.end};
}

static Find_Result last_before_or_failed(Scanner &s, int64_t a, bool allow_empty, bool &failed);

Find_Result find_prev(const Search_Query *query, const text::Node *root, int64_t from, bool wrap) {
  Scanner s = scanner_make(query, root);
  bool failed = false;
  Find_Result r = last_before_or_failed(s, std::clamp<int64_t>(from, 0, s.length), false, failed);
  if (!r.found && !failed && wrap)
    r = last_before_or_failed(s, s.length, true, failed);
  return r;
}

// Offset of the last line feed in [low, high], searched backwards piece by piece in place; -1 if none.
static int64_t last_line_feed(const Scanner &s, int64_t low, int64_t high) {
  while (high >= low) {
    const text::Piece_At at = text::piece_at(s.root, high);
    if (!at.piece)
      return -1;
    const char *bytes = text::piece_bytes(*at.piece).data();
    const int64_t base = at.start;
    const int64_t from = std::max(low, base);
    const void *hit = memrchr(bytes + (from - base), '\n', size_t(high - from + 1));
    if (hit)
      return base + (static_cast<const char *>(hit) - bytes);
    high = base - 1;
  }
  return -1;
}

Find_Result last_before(Scanner &s, int64_t position, bool allow_empty_at_position) {
  bool failed = false;
  return last_before_or_failed(s, position, allow_empty_at_position, failed);
}

static Find_Result last_before_or_failed(Scanner &s, int64_t a, bool allow_empty, bool &failed) {
  const auto unsuitable = [&](const Scan_Result &r) {
    return r.status != Scan_Status::Found || r.end > a || (r.start == a && r.end == a && !allow_empty);
  };
  for (int64_t look_back = LOOK_BACK;; look_back *= 4) {
    const int64_t d = a - look_back;
    // The matches found from a window start are those of the whole text only when no match can
    // run across the start: a line start for a query whose matches stay within a line, and the
    // text start for any other.
    int64_t window = 0;
    if (d > 0 && s.query->line_bound) {
      int64_t k = last_line_feed(s, std::max<int64_t>(d - LINE_SEARCH, 0), d - 1);
      if (k < 0 && d > LINE_SEARCH)
        k = last_line_feed(s, 0, d - LINE_SEARCH - 1);
      window = k + 1;
    }
    Scan_Result r = next_match(s, window, a, false);
    if (r.status == Scan_Status::Failed) {
      failed = true;
      return {};
    }
    if (unsuitable(r)) {
      if (window == 0)
        return {};
      continue;
    }
    Find_Result best{true, r.start, r.end};
    for (int64_t pos = step_past(s, r.start, r.end); pos <= a; pos = step_past(s, r.start, r.end)) {
      r = next_match(s, pos, a, false);
      if (unsuitable(r))
        break;
      best = {true, r.start, r.end};
    }
    return best;
  }
}

namespace {

// The loop of scan_all, counting the matches it goes past in `count`.
Scan_Status scan_counting(Scanner &s, int64_t from, int64_t to, std::vector<Match_Range> *out, int64_t limit,
                          int64_t &count) {
  from = std::max<int64_t>(from, 0);
  // A match must start before `to`; at the text end an empty match may start at the end itself.
  const int64_t last = to >= s.length ? s.length : to - 1;
  while (from <= last) {
    const Scan_Result r = next_match(s, from, last, false);
    if (r.status != Scan_Status::Found)
      return r.status;
    if (out)
      out->push_back({r.start, r.end});
    if (++count == limit)
      return Scan_Status::Found;
    from = step_past(s, r.start, r.end);
  }
  return Scan_Status::None;
}

}

Scan_Status scan_all(Scanner &s, int64_t from, int64_t to, std::vector<Match_Range> *out, int64_t limit) {
  int64_t count = 0;
  return scan_counting(s, from, to, out, limit, count);
}

int64_t count_all(Scanner &s, int64_t from, int64_t to, const Match_Range *after) {
  int64_t count = 0;
  scan_counting(s, after ? step_past(s, after->start, after->end) : from, to, nullptr, 0, count);
  return count;
}

bool find_all(const Search_Query *query, const text::Node *root, int64_t from, int64_t to,
              std::vector<Match_Range> *out, int64_t limit, const std::atomic<bool> *stop) {
  Scanner s = scanner_make(query, root, stop);
  return scan_all(s, from, to, out, limit) == Scan_Status::None;
}

}
