/*
 * Links the find bar to the search state kept in the terminal. Stepping and counting take the lock
 * themselves, while the spans are rebuilt from a terminal the caller has locked.
 */
#include "ui/terminal_find.h"

#include "vt/search.h"

#include <algorithm>

namespace ui {

Find_Count terminal_find_step(Terminal_View &view, vt::Session &s, bool forward) {
  vt::Terminal_Lock lock(s);
  vt::Terminal &t = *s.terminal;
  vt::search_select(t, forward);
  view.scroll_px = 0;
  return {vt::search_selected_index(t), vt::search_total(t)};
}

Find_Count terminal_find_count(vt::Session &s) {
  vt::Terminal_Lock lock(s);
  return {vt::search_selected_index(*s.terminal), vt::search_total(*s.terminal)};
}

void terminal_find_spans(Terminal_View &v, vt::Terminal &t) {
  v.match_spans.clear();
  if (t.search.needle.empty())
    return;
  vt::search_step(t, TERMINAL_SEARCH_BUDGET_NS);
  thread_local std::vector<vt::Match> shown;
  int selected = -1;
  vt::search_viewport_matches(t, shown, selected);
  const int64_t top = vt::history_row_of(t, 0);
  const int rows = t.rows, cols = t.cols;
  for (size_t i = 0; i < shown.size(); i++) {
    const vt::Match &m = shown[i];
    int r0 = int(m.first.row - top), c0 = m.first.col;
    int r1 = int(m.last.row - top), c1 = m.last.col;
    // Cuts a match to the visible rows. With row 100 at the top, a match from row 98 to 101
    // becomes rows 0 to 1, starting at column 0.
    if (r0 < 0)
      r0 = 0, c0 = 0;
    if (r1 >= rows)
      r1 = rows - 1, c1 = cols - 1;
    for (int r = r0; r <= r1; r++)
      v.match_spans.push_back({r, r == r0 ? c0 : 0, std::min(r == r1 ? c1 : cols - 1, cols - 1), int(i) == selected});
  }
}

}
