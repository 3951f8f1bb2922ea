/*
 * Replaces or adjusts the editor's selection list without touching the text. Most commands take a
 * snapshot with cursor_begin, rewrite ed.selections and ed.primary directly, and hand the snapshot
 * to cursor_end. Between those two calls the list may be out of order or hold duplicates. Undoing
 * a cursor change instead pops the stored snapshot and does its own normalizing and version bump.
 */
#include "editor/selection.h"

#include "editor/columns.h"
#include "editor/motions.h"

#include <algorithm>

namespace editor {

namespace {

// Takes the selection by value, so a caller can build it from an entry of the list that is cleared
// here.
void single(Editor &ed, Selection s) {
  ed.selections.clear();
  ed.selections.push_back(s);
  ed.primary = 0;
}

int64_t clamp_offset(const Editor &ed, int64_t offset) { return std::clamp<int64_t>(offset, 0, text_length(ed)); }

}

void set_selections(Editor &ed, std::span<const Selection> selections, int64_t primary) {
  Cursor_State before = cursor_begin(ed);
  ed.selections.assign(selections.begin(), selections.end());
  // The inner max keeps the upper bound at 0 for an empty list; std::clamp is undefined when its
  // upper bound is below the lower.
  ed.primary = std::clamp<int64_t>(primary, 0, std::max<int64_t>(0, int64_t(ed.selections.size()) - 1));
  cursor_end(ed, std::move(before));
}

void select_range(Editor &ed, int64_t anchor, int64_t head) {
  Cursor_State before = cursor_begin(ed);
  single(ed, {grapheme_floor(ed, anchor), grapheme_floor(ed, head)});
  cursor_end(ed, std::move(before));
}

// Keeps the primary's anchor and moves only its head; the other selections are dropped.
void extend_to(Editor &ed, int64_t offset) {
  Cursor_State before = cursor_begin(ed);
  single(ed, {ed.selections[ed.primary].anchor, grapheme_floor(ed, offset)});
  cursor_end(ed, std::move(before));
}

void select_all(Editor &ed) {
  Cursor_State before = cursor_begin(ed);
  single(ed, {0, text_length(ed)});
  cursor_end(ed, std::move(before));
}

void keep_primary(Editor &ed) {
  Cursor_State before = cursor_begin(ed);
  Selection p = ed.selections[ed.primary];
  // A second use drops the selection itself.
  if (ed.selections.size() == 1)
    p = {p.head, p.head};
  single(ed, p);
  cursor_end(ed, std::move(before));
}

void select_words_between(Editor &ed, int64_t a, int64_t b) {
  Cursor_State before = cursor_begin(ed);
  a = clamp_offset(ed, a);
  b = clamp_offset(ed, b);
  // Runs of blanks and punctuation count too, not just words. A failed run has both ends at its
  // offset, so the min and max below still hold. With runs 4..7 and 10..15, going forward from the
  // first gives anchor 4 and head 15; going back from the second gives anchor 15 and head 4.
  Run r1 = run_at(ed, a, false), r2 = run_at(ed, b, false);
  // The anchor stays on the side of the first click.
  if (b < a)
    single(ed, {std::max(r1.end, r2.end), std::min(r1.start, r2.start)});
  else
    single(ed, {std::min(r1.start, r2.start), std::max(r1.end, r2.end)});
  cursor_end(ed, std::move(before));
}

void select_lines_between(Editor &ed, int64_t a, int64_t b) {
  Cursor_State before = cursor_begin(ed);
  int64_t la = line_of(ed, clamp_offset(ed, a)), lb = line_of(ed, clamp_offset(ed, b));
  if (lb >= la)
    single(ed, {line_start(ed, la), line_start(ed, lb + 1)});
  else
    single(ed, {line_start(ed, la + 1), line_start(ed, lb)});
  cursor_end(ed, std::move(before));
}

void select_line(Editor &ed) {
  Cursor_State before = cursor_begin(ed);
  for (Selection &s : ed.selections) {
    auto [first, last] = selection_lines(ed, s);
    // A selection of whole lines grows by the next line.
    if (!s.empty() && s.start() == line_start(ed, first) && s.end() == line_start(ed, last + 1))
      last++;
    s = {line_start(ed, first), line_start(ed, last + 1)};
  }
  cursor_end(ed, std::move(before));
}

// Works as a toggle: a place no selection touches gets a new primary cursor, and a place inside
// one, or at either of its ends, removes that selection.
void add_cursor(Editor &ed, int64_t offset) {
  Cursor_State before = cursor_begin(ed);
  int64_t d = grapheme_floor(ed, offset);
  auto found = std::find_if(ed.selections.begin(), ed.selections.end(),
                            [&](const Selection &s) { return s.start() <= d && d <= s.end(); });
  if (found == ed.selections.end()) {
    ed.selections.push_back({d, d});
    ed.primary = int64_t(ed.selections.size()) - 1;
  } else if (ed.selections.size() >= 2) {
    int64_t i = found - ed.selections.begin();
    ed.selections.erase(found);
    // Removing the primary hands the role to the last selection. Removing one before it shifts its
    // index: primary 2 becomes 1 when entry 0 goes.
    if (i == ed.primary)
      ed.primary = int64_t(ed.selections.size()) - 1;
    else if (i < ed.primary)
      ed.primary--;
  }
  cursor_end(ed, std::move(before));
}

void add_cursor_vertical(Editor &ed, int direction, const Viewport &vp) {
  Cursor_State before = cursor_begin(ed);
  // The count is fixed first, so cursors added by the loop do not spawn more of their own. The
  // primary moves to an index past this count and is therefore matched only once.
  size_t count = ed.selections.size();
  for (size_t i = 0; i < count; i++) {
    Selection &s = ed.selections[i];
    Visual_Position at = offset_to_visual(ed, s.head, vp.wrap_width);
    // The goal column is kept on the old cursor and copied to the new one, so repeated calls
    // return to the same column after crossing a shorter row.
    if (s.goal_column == NO_GOAL)
      s.goal_column = at.column;
    base::Visual_Column goal = s.goal_column;
    Row_Step step = step_visual_rows(ed, at.line, at.row, direction, vp);
    if (step.stepped == 0)
      continue;
    int64_t d = visual_to_offset(ed, step.line, step.row, goal, vp.wrap_width);
    ed.selections.push_back({d, d, goal});  // may move the list: `s` is not used after this
    if (int64_t(i) == ed.primary)
      ed.primary = int64_t(ed.selections.size()) - 1;
  }
  cursor_end(ed, std::move(before));
}

void cursors_at_line_ends(Editor &ed) {
  Cursor_State before = cursor_begin(ed);
  // Collected apart because the loop is still reading ed.selections.
  std::vector<Selection> cursors;
  for (const Selection &s : ed.selections) {
    auto [first, last] = selection_lines(ed, s);
    for (int64_t line = first; line <= last; line++) {
      int64_t end = content_end(ed, line);
      cursors.push_back({end, end});
    }
  }
  ed.selections.assign(cursors.begin(), cursors.end());
  ed.primary = int64_t(cursors.size()) - 1;
  cursor_end(ed, std::move(before));
}

void column_select(Editor &ed, base::Line a, base::Visual_Column column_a, base::Line b, base::Visual_Column column_b) {
  Cursor_State before = cursor_begin(ed);
  int64_t max_line = line_count(ed) - 1;
  int64_t line_a = std::clamp<int64_t>(a.value, 0, max_line);
  int64_t line_b = std::clamp<int64_t>(b.value, 0, max_line);
  ed.selections.clear();
  for (int64_t line = std::min(line_a, line_b); line <= std::max(line_a, line_b); line++) {
    if (line == line_b)
      ed.primary = int64_t(ed.selections.size());
    ed.selections.push_back({offset_at_visual_column(ed, base::Line(line), column_a),
                             offset_at_visual_column(ed, base::Line(line), column_b), column_b});
  }
  cursor_end(ed, std::move(before));
}

void undo_cursor(Editor &ed) {
  if (ed.cursor_history.empty())
    return;
  // Restores the state without cursor_begin and cursor_end, so that the undo does not go on the
  // history itself.
  Cursor_State last = std::move(ed.cursor_history.back());
  ed.cursor_history.pop_back();
  ed.selections.assign(last.selections.begin(), last.selections.end());
  ed.primary = last.primary;
  // With the list empty, a closer typed next is inserted instead of stepping over an existing one.
  ed.auto_closed.clear();
  ed.whole_word = false;
  normalize(ed);
  ed.version++;
}

void move_out_of_hidden(Editor &ed, const Viewport &vp) {
  if (!vp.hidden)
    return;
  Cursor_State before = cursor_begin(ed);
  for (Selection &s : ed.selections) {
    Hidden_Lines h = vp.hidden(vp.hidden_data, line_of(ed, s.head));
    if (!h.hidden)
      continue;
    int64_t to = content_end(ed, h.first);
    // Tested before the head moves, since afterwards a cursor would no longer look empty. A cursor
    // moves as a whole; a real selection keeps its anchor, even inside hidden lines.
    if (s.empty())
      s.anchor = to;
    s.head = to;
    s.goal_column = NO_GOAL;
  }
  cursor_end(ed, std::move(before));
}

}
