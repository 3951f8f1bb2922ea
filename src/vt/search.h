// The find bar's search over a terminal's scrollback and screen: a literal needle, ASCII letters
// matched without regard to case, found in logical lines (rows joined across soft wraps, so a match
// may run over a wrap). The scan is done in steps of bounded time so a frame never waits for a long
// history: the screen and the lines that scrolled off since the last step first, then the
// scrollback from the newest line back to the oldest. Matches are kept by their place in the whole
// history (vt::history_row_of), so new output scrolling them up moves nothing; lines dropped off the
// scrollback's top take their matches with them.
//
// Matches are numbered from the newest: "next" goes up towards older output, as the user reading
// back from the prompt expects; the first step selects the match nearest the bottom.
#pragma once
#include "vt/point.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

struct Terminal;

// A match from its first to its last cell, both included.
struct Match {
  Point first, last;
  bool operator==(const Match &) const = default;
};

struct Search {
  std::string needle;           // as given; empty: no search
  std::deque<Match> settled;    // in scrollback lines that no longer change, oldest first
  std::vector<Match> live;      // in the lines reaching the screen, oldest first
  int64_t back = 0, front = 0;  // settled rows [back, front) are searched
  int64_t live_start = 0;       // the first row of the live lines at the last step
  uint64_t live_version = 0;    // the terminal's content version the live matches were found in
  bool started = false;
  std::optional<Point> selected;  // the first cell of the selected match
  int64_t rows_scanned = 0;       // for tests and benchmarks
};

// Sets the needle and starts the search again; an empty needle ends it. Terminal lock held.
void search_set_needle(Terminal &t, std::string_view needle);
// Searches for about `budget_ns` (at least one line); true when the whole history is searched.
bool search_step(Terminal &t, int64_t budget_ns);
bool search_complete(const Terminal &t);
// Matches found so far, and the selected one's number counted from the newest (-1 when none).
int64_t search_total(const Terminal &t);
int64_t search_selected_index(const Terminal &t);
// Selects the next (older) or previous (newer) match, wrapping around, and scrolls the viewport to
// it when it is not shown. Going past the oldest match found so far searches on until an older one
// is found or the history is done. False when there is no match.
bool search_select(Terminal &t, bool older);
// The matches that touch the viewport, oldest first, and which of them is selected (-1 for none).
void search_viewport_matches(const Terminal &t, std::vector<Match> &out, int &selected);

}
