/*
 * Turns presses, drags and autoscroll ticks into a pair of history points in t.selection, and
 * reads that pair back as per-row columns or as UTF-8 text. Incoming cells pass through point_of;
 * a press then stores its click count and anchors in t.gesture, and later drags rebuild the
 * selection from those until the release. A drag may run backwards, so start can lie after end:
 * the readers order the two ends before comparing rows.
 */
#include "vt/selection.h"

#include "base/utf8.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vt {
namespace {

// The inner max keeps the upper bound from falling below 0, which std::clamp does not allow. With
// 80 columns, col 95 becomes 79 and -3 becomes 0.
Point point_of(const Terminal &t, int64_t col, int64_t row) {
  const int c = int(std::clamp<int64_t>(col, 0, std::max(int(t.cols) - 1, 0)));
  const int r = int(std::clamp<int64_t>(row, 0, std::max(int(t.rows) - 1, 0)));
  return Point{history_row_of(t, r), c};
}

// 0 blank, 1 word, 2 a delimiter (a word of its own).
int char_class(uint32_t c) {
  // A cell without a character counts as blank too, so spaces and empty cells side by side select
  // as one run.
  if (c == 0 || c == ' ' || c == '\t')
    return 0;
  return word_char(c) ? 1 : 2;
}

// Reads cells of history rows, one row at a time.
struct Row_Reader {
  const Terminal &t;
  // A row no cell has, so the first at() loads its row.
  int64_t row = INT64_MIN;
  std::vector<Cell> cells;

  // The reference points into the one-row cache and holds only until a cell of another row is
  // asked for.
  const Cell &at(Point p) {
    if (p.row != row) {
      history_row_cells(t, p.row, cells);
      row = p.row;
    }
    return cells[size_t(p.col)];
  }
  // The character of a cell; a wide character's right half reads as its left.
  uint32_t char_at(Point p) {
    if (p.col > 0 && at(p).width == 0)
      p.col--;
    return at(p).chars[0];
  }
};

// The cell before (or after) p on its logical line, following soft wraps; false at the line's end.
bool step(const Terminal &t, Point &p, int dir) {
  if (dir < 0) {
    if (p.col > 0) {
      p.col--;
      return true;
    }
    // The wrap flag belongs to the upper row of a pair: going back asks the row above, going on
    // asks p's own. With 80 columns, stepping back from column 0 of row 5 gives column 79 of row
    // 4.
    if (p.row > first_history_row(t) && history_row_wrapped(t, p.row - 1)) {
      p = Point{p.row - 1, t.cols - 1};
      return true;
    }
    return false;
  }
  if (p.col + 1 < t.cols) {
    p.col++;
    return true;
  }
  if (p.row + 1 < history_rows(t) && history_row_wrapped(t, p.row)) {
    p = Point{p.row + 1, 0};
    return true;
  }
  return false;
}

void word_at(const Terminal &t, Point p, Point &first, Point &last) {
  Row_Reader cells{t};
  const int kind = char_class(cells.char_at(p));
  first = last = p;
  if (kind == 2)
    return;
  // q runs one cell ahead and is taken only once its class matches, so first stays on the last
  // good cell. In "foo (bar)", column 6 selects 5 to 7.
  for (Point q = first; step(t, q, -1) && char_class(cells.char_at(q)) == kind;) first = q;
  for (Point q = last; step(t, q, +1) && char_class(cells.char_at(q)) == kind;) last = q;
}

void line_at(const Terminal &t, Point p, Point &first, Point &last) {
  int64_t top = p.row, bottom = p.row;
  while (top > first_history_row(t) && history_row_wrapped(t, top - 1)) top--;
  while (bottom + 1 < history_rows(t) && history_row_wrapped(t, bottom)) bottom++;
  first = Point{top, 0};
  last = Point{bottom, t.cols - 1};
}

// The unit (word or line) around p.
void unit_at(const Terminal &t, int clicks, Point p, Point &first, Point &last) {
  if (clicks == 3)
    line_at(t, p, first, last);
  else
    word_at(t, p, first, last);
}

void drag_to(Terminal &t, Point p, bool rectangle, double y) {
  Gesture &g = t.gesture;
  const double height = double(t.rows) * double(t.cell_height);
  g.autoscroll = y < 0 ? Autoscroll::Up : y >= height ? Autoscroll::Down : Autoscroll::None;
  if (g.clicks <= 1) {
    // A press that has not left its cell selects nothing; once a selection exists, dragging back
    // to the anchor leaves that one cell selected.
    if (p == g.anchor && !t.selection)
      return;
    t.selection = Selection{g.anchor, p, rectangle};
    return;
  }
  Point first, last;
  unit_at(t, g.clicks, p, first, last);
  // Dragging backwards starts from the anchor unit's far end, so that unit stays selected. With a
  // word at columns 10 to 14, a drag into one at 2 to 5 runs from 14 to 2; a drag into one at 18
  // to 22 runs from 10 to 22.
  if (p < g.anchor_first)
    t.selection = Selection{g.anchor_last, first, false};
  else
    t.selection = Selection{g.anchor_first, std::max(last, g.anchor_last), false};
}

void ordered(const Selection &s, Point &a, Point &b) {
  a = std::min(s.start, s.end);
  b = std::max(s.start, s.end);
}

}

bool word_char(uint32_t c) {
  if (c <= 0x20 || c == 0x7F)
    return false;
  switch (c) {
  case '"':
  case '\'':
  case '`':
  case '(':
  case ')':
  case '[':
  case ']':
  case '{':
  case '}':
  case '<':
  case '>':
  case '|':
  case 0x2502:  // │
    return false;
  default: return true;
  }
}

void select_press(Terminal &t, int64_t col, int64_t row, int64_t time_ns, double x, double y) {
  Gesture &g = t.gesture;
  const Point p = point_of(t, col, row);
  // Time and distance are measured from the previous press, not the first: presses at 0, 400 and
  // 800 ms make a triple click. A fourth press counts as one again.
  const bool repeat = g.clicks > 0 && g.clicks < 3 && time_ns - g.last_press_ns <= REPEAT_INTERVAL_NS &&
                      std::hypot(x - g.last_x, y - g.last_y) <= double(t.cell_width);
  g.clicks = repeat ? g.clicks + 1 : 1;
  g.last_press_ns = time_ns;
  g.last_x = x;
  g.last_y = y;
  g.anchor = p;
  g.down = true;
  g.autoscroll = Autoscroll::None;
  if (g.clicks == 1) {
    t.selection.reset();
    return;
  }
  unit_at(t, g.clicks, p, g.anchor_first, g.anchor_last);
  t.selection = Selection{g.anchor_first, g.anchor_last, false};
}

void select_drag(Terminal &t, int64_t col, int64_t row, bool rectangle, double, double y) {
  if (!t.gesture.down)
    return;
  drag_to(t, point_of(t, col, row), rectangle, y);
}

void select_release(Terminal &t, int64_t, int64_t) {
  t.gesture.down = false;
  t.gesture.autoscroll = Autoscroll::None;
}

void select_autoscroll_tick(Terminal &t, int64_t col, int64_t row, bool rectangle, double, double y) {
  const Autoscroll dir = t.gesture.autoscroll;
  if (!t.gesture.down || dir == Autoscroll::None)
    return;
  // The scroll comes first, so the same viewport cell then maps to a new history row and the
  // selection grows with the tick.
  scroll_viewport(t, int64_t(dir));
  drag_to(t, point_of(t, col, row), rectangle, y);
}

void select_extend(Terminal &t, int64_t col, int64_t row) {
  const Point p = point_of(t, col, row);
  // Keeps the start as it was made, even when it lies after the end: a selection from column 20
  // back to 5, extended to 30, runs from 20 to 30.
  const Point start = t.selection ? t.selection->start : p;
  const bool rectangle = t.selection && t.selection->rectangle;
  t.gesture = Gesture{};
  t.selection = Selection{start, p, rectangle};
}

void select_all(Terminal &t) {
  std::vector<Cell> cells;
  int64_t last = history_rows(t) - 1;
  // Stops at the oldest kept row without testing it, so a blank history still selects that row.
  for (; last > first_history_row(t); last--) {
    history_row_cells(t, last, cells);
    if (std::any_of(cells.begin(), cells.end(), [](const Cell &c) { return c.chars[0] > ' '; }))
      break;
  }
  t.gesture = Gesture{};
  t.selection = Selection{Point{first_history_row(t), 0}, Point{last, t.cols - 1}, false};
}

void clear_selection(Terminal &t) { t.selection.reset(); }

bool selection_columns(const Terminal &t, int viewport_row, int &first, int &last) {
  if (!t.selection)
    return false;
  Point a, b;
  ordered(*t.selection, a, b);
  const int64_t row = history_row_of(t, viewport_row);
  if (row < a.row || row > b.row)
    return false;
  // The corners are ordered by row, so their columns may be the other way round: row 2, column 30
  // to row 5, column 10 covers columns 10 to 30 on each row.
  if (t.selection->rectangle) {
    first = std::min(t.selection->start.col, t.selection->end.col);
    last = std::max(t.selection->start.col, t.selection->end.col);
  } else {
    first = row == a.row ? a.col : 0;
    last = row == b.row ? b.col : t.cols - 1;
  }
  return true;
}

std::string selection_text(const Terminal &t) {
  if (!t.selection)
    return {};
  Point a, b;
  ordered(*t.selection, a, b);
  const bool rectangle = t.selection->rectangle;
  std::string out;
  std::vector<Cell> cells;
  auto trim = [&] {
    while (!out.empty() && out.back() == ' ') out.pop_back();
  };
  // When the first selected row has left the scrollback, copying begins at column 0 of the oldest
  // kept row, since no remaining row equals a.row.
  for (int64_t row = std::max(a.row, first_history_row(t)); row <= b.row && row < history_rows(t); row++) {
    history_row_cells(t, row, cells);
    int first = 0, last = t.cols - 1;
    if (rectangle) {
      first = std::min(t.selection->start.col, t.selection->end.col);
      last = std::max(t.selection->start.col, t.selection->end.col);
    } else {
      first = row == a.row ? a.col : 0;
      last = row == b.row ? b.col : t.cols - 1;
    }
    // A selection that begins on a wide character's right half takes the character.
    if (first > 0 && first < int(cells.size()) && cells[size_t(first)].width == 0)
      first--;
    for (int c = first; c <= last && c < int(cells.size()); c++) {
      const Cell &cell = cells[size_t(c)];
      // The right half of a wide character has no text of its own; without the skip it would add a
      // space.
      if (cell.width == 0)
        continue;
      if (cell.chars[0] == 0) {
        out += ' ';
        continue;
      }
      for (int i = 0; i < MAX_CHARS_PER_CELL && cell.chars[i] != 0; i++) base::append_utf8(out, cell.chars[i]);
    }
    if (row == b.row)
      break;
    // Skips the trim as well as the newline, because blanks before a soft wrap are part of the
    // text. A rectangle breaks after each row, wrapped or not.
    if (!rectangle && history_row_wrapped(t, row))
      continue;
    // Trimming stops at the previous newline, so blank rows inside the selection stay as empty
    // lines.
    trim();
    out += '\n';
  }
  trim();
  return out;
}

}
