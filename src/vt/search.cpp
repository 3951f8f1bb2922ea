#include "vt/search.h"

#include "base/utf8.h"
#include "search/literal.h"
#include "vt/terminal.h"
#include "vt/terminal_impl.h"

#include <algorithm>
#include <chrono>

namespace vt {
namespace {

// Lines searched between two looks at the clock.
constexpr int CLOCK_EVERY = 16;

int64_t clock_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One logical line gathered for the search: its text, the row each byte lies in (an offset from
// the first row) and its column.
struct Gathered {
  std::string text;
  std::vector<size_t> row_start;  // byte where each row begins
  std::vector<uint16_t> columns;  // filled only for a line with a match
};

// Appends one row's text; a row that wraps counts as `cols` cells, blanks included.
void append_row(const Terminal &t, int64_t row, bool wrapped, std::string &out, std::vector<uint16_t> *columns) {
  const Terminal_Impl &m = *t.impl;
  const int64_t i = row - m.dropped;
  int used = 0;
  if (i >= 0 && i < int64_t(m.sb.count)) {
    const Line &line = sb_at(m.sb, size_t(i));
    line_text(line, out, columns);
    used = line_cells(line);
  } else {
    thread_local std::vector<Cell> cells;
    history_row_cells(t, row, cells);
    int end = int(cells.size());
    if (!wrapped)
      while (end > 0 && cells[size_t(end - 1)].chars[0] == 0 && cells[size_t(end - 1)].width == 1) end--;
    for (int col = 0; col < end; col++) {
      const Cell &c = cells[size_t(col)];
      if (c.width == 0)
        continue;
      const size_t before = out.size();
      if (c.chars[0] == 0)
        out.push_back(' ');
      else
        for (int k = 0; k < MAX_CHARS_PER_CELL && c.chars[k] != 0; k++) base::append_utf8(out, c.chars[k]);
      if (columns)
        columns->insert(columns->end(), out.size() - before, uint16_t(col));
    }
    used = end;
  }
  if (wrapped && used < t.cols) {
    if (columns)
      for (int col = used; col < t.cols; col++) columns->push_back(uint16_t(col));
    out.append(size_t(t.cols - used), ' ');
  }
}

// The cell a byte of the gathered line lies in.
Point point_of(const Gathered &g, int64_t first_row, size_t byte) {
  const auto it = std::upper_bound(g.row_start.begin(), g.row_start.end(), byte);
  const int64_t r = int64_t(it - g.row_start.begin()) - 1;
  return Point{first_row + r, int(g.columns[byte])};
}

// The matches in rows [first, last] (one logical line), appended oldest first.
template <typename Out>
void scan_line(Terminal &t, const search::Literal &lit, int64_t first, int64_t last, Out &&out) {
  thread_local Gathered g;
  g.text.clear();
  g.row_start.clear();
  for (int64_t r = first; r <= last; r++) {
    g.row_start.push_back(g.text.size());
    append_row(t, r, r < last, g.text, nullptr);
  }
  t.search.rows_scanned += last - first + 1;
  const search::Bytes bytes = search::as_bytes(g.text);
  int64_t at = search::literal_find(lit, bytes, 0);
  if (at < 0)
    return;
  // A hit: the line again with the column of each byte (the text comes out the same).
  g.text.clear();
  g.columns.clear();
  for (int64_t r = first; r <= last; r++) append_row(t, r, r < last, g.text, &g.columns);
  const search::Bytes again = search::as_bytes(g.text);
  for (; at >= 0; at = search::literal_find(lit, again, at + int64_t(lit.needle.size()))) {
    const size_t end = size_t(at) + lit.needle.size() - 1;
    Match match{point_of(g, first, size_t(at)), point_of(g, first, end)};
    // A wide character's match ends on its right half.
    const size_t tail = end + 1;
    const bool ends_char = tail >= g.text.size() || g.columns[tail] != g.columns[end];
    if (ends_char) {
      thread_local std::vector<Cell> cells;
      history_row_cells(t, match.last.row, cells);
      if (match.last.col < int(cells.size()) && cells[size_t(match.last.col)].width == 2)
        match.last.col++;
    }
    out(match);
  }
}

search::Literal literal_of(const Search &s) { return search::literal_init(s.needle, true); }

int64_t live_start(const Terminal &t) {
  const Terminal_Impl &m = *t.impl;
  int64_t start = m.dropped + int64_t(m.sb.count);
  while (start > m.dropped && history_row_wrapped(t, start - 1)) start--;
  return start;
}

// Brings the search up to the terminal's rows: drops what left them and searches the live lines
// again when they may have changed. Returns the first row of the live lines.
int64_t catch_up(Terminal &t, const search::Literal &lit) {
  Search &s = t.search;
  const Terminal_Impl &m = *t.impl;
  const int64_t dropped = m.dropped;
  const int64_t live = live_start(t);
  if (!s.started) {
    s.back = s.front = live;
    s.started = true;
    s.live_version = m.version - 1;
  }
  while (!s.settled.empty() && s.settled.front().first.row < dropped) s.settled.pop_front();
  s.back = std::max(s.back, dropped);
  s.front = std::max(s.front, dropped);
  if (live < s.front) {
    // Lines came back from the scrollback onto the screen (a taller screen): they are live again.
    while (!s.settled.empty() && s.settled.back().first.row >= live) s.settled.pop_back();
    s.front = live;
    s.back = std::min(s.back, live);
  }
  if (m.version != s.live_version || live != s.live_start) {
    s.live.clear();
    const int64_t end = history_rows(t);
    for (int64_t first = live; first < end;) {
      int64_t last = first;
      while (last + 1 < end && history_row_wrapped(t, last)) last++;
      scan_line(t, lit, first, last, [&](const Match &match) { s.live.push_back(match); });
      first = last + 1;
    }
    s.live_version = m.version;
    s.live_start = live;
  }
  return live;
}

// Searches one logical line back from `back`; false when there is none left.
bool step_back(Terminal &t, const search::Literal &lit) {
  Search &s = t.search;
  const int64_t dropped = t.impl->dropped;
  if (s.back <= dropped)
    return false;
  const int64_t last = s.back - 1;
  int64_t first = last;
  while (first > dropped && history_row_wrapped(t, first - 1)) first--;
  thread_local std::vector<Match> found;
  found.clear();
  scan_line(t, lit, first, last, [&](const Match &match) { found.push_back(match); });
  for (auto it = found.rbegin(); it != found.rend(); ++it) s.settled.push_front(*it);
  s.back = first;
  return true;
}

// Searches the lines that became settled since the last step, up to `live`, one logical line.
bool step_front(Terminal &t, const search::Literal &lit, int64_t live) {
  Search &s = t.search;
  if (s.front >= live)
    return false;
  int64_t last = s.front;
  while (last + 1 < live && history_row_wrapped(t, last)) last++;
  scan_line(t, lit, s.front, last, [&](const Match &match) { s.settled.push_back(match); });
  s.front = last + 1;
  return true;
}

// Every match oldest first is settled then live; `i` counts in that order.
const Match &match_at(const Search &s, size_t i) {
  return i < s.settled.size() ? s.settled[i] : s.live[i - s.settled.size()];
}

// The number (oldest first) of the first match whose first cell is not before p.
size_t lower_index(const Search &s, Point p) {
  auto less = [](const Match &m, Point q) { return m.first < q; };
  const auto a = std::lower_bound(s.settled.begin(), s.settled.end(), p, less);
  if (a != s.settled.end())
    return size_t(a - s.settled.begin());
  const auto b = std::lower_bound(s.live.begin(), s.live.end(), p, less);
  return s.settled.size() + size_t(b - s.live.begin());
}

void show_row(Terminal &t, const Match &match) {
  const Terminal_Impl &m = *t.impl;
  const int64_t top = history_row_of(t, 0);
  if (match.first.row >= top && match.last.row < top + t.rows)
    return;
  const int64_t screen = m.dropped + int64_t(m.sb.count);
  const int64_t want = std::clamp<int64_t>(match.first.row - t.rows / 2, m.dropped, screen);
  const int64_t offset = screen - want;
  scroll_viewport(t, int64_t(m.offset) - offset);
}

}

void search_set_needle(Terminal &t, std::string_view needle) {
  t.search = Search{};
  t.search.needle = std::string(needle);
}

bool search_step(Terminal &t, int64_t budget_ns) {
  Search &s = t.search;
  if (s.needle.empty())
    return true;
  const search::Literal lit = literal_of(s);
  const int64_t live = catch_up(t, lit);
  const int64_t deadline = clock_ns() + budget_ns;
  for (int n = 1;; n++) {
    if (!step_front(t, lit, live) && !step_back(t, lit))
      return true;
    if (n % CLOCK_EVERY == 0 && clock_ns() >= deadline)
      return search_complete(t);
  }
}

bool search_complete(const Terminal &t) {
  const Search &s = t.search;
  return s.needle.empty() ||
         (s.started && s.back <= t.impl->dropped && s.front >= live_start(t) && s.live_version == t.impl->version);
}

int64_t search_total(const Terminal &t) { return int64_t(t.search.settled.size() + t.search.live.size()); }

int64_t search_selected_index(const Terminal &t) {
  const Search &s = t.search;
  if (!s.selected)
    return -1;
  const size_t i = lower_index(s, *s.selected);
  const size_t total = s.settled.size() + s.live.size();
  if (i >= total || match_at(s, i).first != *s.selected)
    return -1;
  return int64_t(total - 1 - i);
}

bool search_select(Terminal &t, bool older) {
  Search &s = t.search;
  if (s.needle.empty())
    return false;
  const search::Literal lit = literal_of(s);
  const int64_t live = catch_up(t, lit);
  while (step_front(t, lit, live)) {}
  auto total = [&] { return s.settled.size() + s.live.size(); };
  std::optional<size_t> pick;
  if (!s.selected) {
    if (total() == 0)
      while (total() == 0 && step_back(t, lit)) {}
    if (total() > 0)
      pick = total() - 1;
  } else if (older) {
    const Point at = *s.selected;
    size_t i = lower_index(s, at);
    // Nothing older found yet: search further back until something is, or the history ends.
    while (i == 0 && step_back(t, lit)) i = lower_index(s, at);
    if (i > 0)
      pick = i - 1;
    else if (total() > 0)
      pick = total() - 1;
  } else {
    const Point at = *s.selected;
    size_t i = lower_index(s, at);
    if (i < total() && match_at(s, i).first == at)
      i++;
    if (i < total()) {
      pick = i;
    } else {
      // Past the newest: the oldest, once the whole history is known.
      while (step_back(t, lit)) {}
      if (total() > 0)
        pick = 0;
    }
  }
  if (!pick)
    return false;
  const Match match = match_at(s, *pick);
  s.selected = match.first;
  show_row(t, match);
  return true;
}

void search_viewport_matches(const Terminal &t, std::vector<Match> &out, int &selected) {
  out.clear();
  selected = -1;
  const Search &s = t.search;
  if (s.needle.empty())
    return;
  const int64_t top = history_row_of(t, 0), bottom = top + t.rows;
  auto last_before = [](const Match &m, int64_t row) { return m.last.row < row; };
  auto take = [&](const auto &list) {
    for (auto it = std::lower_bound(list.begin(), list.end(), top, last_before);
         it != list.end() && it->first.row < bottom; ++it) {
      if (s.selected && it->first == *s.selected)
        selected = int(out.size());
      out.push_back(*it);
    }
  };
  take(s.settled);
  take(s.live);
}

}
