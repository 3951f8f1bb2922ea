// Find next, previous and all matches of a compiled query in a text snapshot. Together they define
// the sequence of matches of a text: non-overlapping matches found left to right, each search going
// on at the end of the previous match, and one character further after an empty match.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "search/scanner.h"

namespace search {

struct Find_Result {
  bool found = false;
  int64_t start = 0;  // (0, 0) when nothing was found
  int64_t end = 0;
};

struct Match_Range {
  int64_t start = 0;
  int64_t end = 0;
  friend bool operator==(const Match_Range &, const Match_Range &) = default;
};

// The next match from `from`; an empty match at exactly `from` is refused. With `wrap` and
// nothing ahead, the search starts again at 0.
Find_Result find_next(const Search_Query *query, const text::Node *root, int64_t from, bool wrap);

// The last match that ends at or before `from`. With `wrap` and nothing before, the last match of
// the whole text, an empty one at its very end included.
Find_Result find_prev(const Search_Query *query, const text::Node *root, int64_t from, bool wrap);

// Every match starting in [from, to) (at the text end too when `to` reaches it), appended to `out`
// when given. True when the range was searched to its end; false when `limit` (> 0) matches were
// reached, the stop flag was seen or PCRE2 failed. Matches found so far stay in `out`.
bool find_all(const Search_Query *query, const text::Node *root, int64_t from, int64_t to,
              std::vector<Match_Range> *out, int64_t limit, const std::atomic<bool> *stop);

// The loop of find_all on a caller's scanner: Found when `limit` was reached, None when the range is
// done, Stopped or Failed.
Scan_Status scan_all(Scanner &s, int64_t from, int64_t to, std::vector<Match_Range> *out, int64_t limit);

// How many matches scan_all finds in [from, to), none of them kept; with `after`, those of the
// sequence that follow that match. Stops (with what it counted) where scan_all would stop.
int64_t count_all(Scanner &s, int64_t from, int64_t to, const Match_Range *after = nullptr);

// The last match, in the sequence of matches from a window start, whose end is at or before
// `position`; an empty match at exactly `position` only when allowed.
Find_Result last_before(Scanner &s, int64_t position, bool allow_empty_at_position);

}
