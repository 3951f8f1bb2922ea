// Mapping between screen points, byte offsets and columns of a view, and scrolling by pixels.
#include "editor/clusters.h"
#include "editor/columns.h"
#include "ui/rtl.h"
#include "ui/view.h"

#include <algorithm>
#include <cmath>

namespace ui {

// Takes the last row that starts at or above `y`, so a point above the rows gives the first and
// one below gives the last. `rows` must not be empty.
const View_Row &row_at_y(const View &view, float y) {
  size_t ri = 0;
  for (size_t i = 0; i < view.rows.size(); i++)
    if (view.rows[i].y <= y)
      ri = i;
  return view.rows[ri];
}

int64_t inlay_cells(const Inlay_Item &hint) {
  return editor::columns_of(hint.label, 4, base::Visual_Column(0)).value + (hint.padding_left ? 1 : 0) +
         (hint.padding_right ? 1 : 0);
}

// A binary search, so `inlays` must be sorted by offset. Returns the list's size when no inlay
// lies at or after `offset`.
size_t first_inlay_at(const View &view, int64_t offset) {
  return size_t(std::lower_bound(view.inlays.begin(), view.inlays.end(), offset,
                                 [](const Inlay_Item &h, int64_t o) { return h.offset < o; }) -
                view.inlays.begin());
}

std::vector<Byte_Range> shown_ranges(const View &view) {
  std::vector<Byte_Range> out;
  for (const View_Row &r : view.rows) {
    // Joins rows whose gap is at most two bytes, enough for a line break: 0-10 and 11-20 become
    // 0-20. Very long lines contribute just their drawn part, from `lo` to `hi`.
    if (!out.empty() && r.lo <= out.back().end + 2)
      out.back().end = std::max(out.back().end, r.hi);
    else
      out.push_back({r.lo, r.hi});
  }
  return out;
}

std::pair<int64_t, int64_t> selections_in_view(const View &view) {
  if (view.rows.empty())
    return {0, 0};
  const auto &sel = view.editor->selections;
  const int64_t first = view.rows.front().start, last = view.rows.back().end;
  // Gives a half-open index range. The search needs selections in text order; one that merely
  // touches the first or last row is included.
  const int64_t lo =
      std::partition_point(sel.begin(), sel.end(), [&](const editor::Selection &s) { return s.end() < first; }) -
      sel.begin();
  int64_t hi = lo;
  while (hi < int64_t(sel.size()) && sel[size_t(hi)].start() <= last) hi++;
  return {lo, hi};
}

int64_t row_col(View &view, const View_Row &row, int64_t offset) {
  editor::Editor &ed = *view.editor;
  int64_t c = editor::visual_column(ed, offset).value - editor::visual_column(ed, row.start).value;
  if (view.inlays.empty())
    return c;
  const bool last_row = row.end >= editor::content_end(ed, row.line);
  // An inlay exactly at `offset` is not counted, so that position lies before it. With a 7-cell
  // inlay at column 3, text column 5 is shown at 12. An inlay at a wrap boundary belongs to the
  // next row.
  for (size_t i = first_inlay_at(view, row.start); i < view.inlays.size() && view.inlays[i].offset < offset; i++) {
    if (view.inlays[i].offset >= row.end && !last_row)
      break;
    c += inlay_cells(view.inlays[i]);
  }
  return c;
}

// The reverse of the inlay shift in `row_col`, for a whole line. A column that falls within an
// inlay maps to the inlay's text column plus `right`, so a caller can widen a range to that side.
int64_t text_column(View &view, int64_t line_start, int64_t line_end, int64_t c, int64_t right) {
  size_t first = first_inlay_at(view, line_start), last = first;
  while (last < view.inlays.size() && view.inlays[last].offset <= line_end) last++;
  if (first == last)
    return c;
  editor::Editor &ed = *view.editor;
  std::vector<int64_t> W{0}, vc;
  for (size_t i = first; i < last; i++) {
    W.push_back(W.back() + inlay_cells(view.inlays[i]));
    vc.push_back(editor::visual_column(ed, view.inlays[i].offset).value);
  }
  // `k` counts the inlays that start before shown column `c`, and `W[k]` is their total width.
  // With a 7-cell inlay at column 3, c = 12 gives 12 - 7 = 5, while c = 6 lies inside it and gives
  // 3 + `right`.
  size_t k = 0;
  while (k < vc.size() && vc[k] + W[k] < c) k++;
  if (k >= 1 && c < vc[k - 1] + W[k])
    return vc[k - 1] + right;
  return c - W[k];
}

namespace {

// `leading` looks for the item that starts at `offset`, otherwise for the one that contains or
// ends at it. `in` is set only on a match.
const Rtl_Item *item_where(const std::vector<Rtl_Box> &boxes, int64_t offset, bool leading, const Rtl_Box **in) {
  for (const Rtl_Box &b : boxes) {
    for (const Rtl_Item &it : b.items) {
      if (leading ? it.start == offset : (it.start < offset && offset <= it.end)) {
        *in = &b;
        return &it;
      }
    }
  }
  return nullptr;
}

}

float caret_x(View &view, const View_Row &row, int64_t offset) {
  const std::vector<Rtl_Box> &boxes = rtl_boxes_of(view, row);
  if (!boxes.empty()) {
    const Rtl_Box *box = nullptr;
    // Between two directions one offset has two places on screen. The side remembered by
    // `view_mouse` counts only for the same offset and editor version; otherwise the caret takes
    // the trailing edge of the item before it.
    if (view.affinity_trailing && view.affinity_offset == offset && view.affinity_stamp == view.editor->version) {
      if (const Rtl_Item *it = item_where(boxes, offset, true, &box))
        return box_left(view, row, *box) + (it->rtl ? it->x1 : it->x0);
    }
    for (const Rtl_Box &b : boxes) {
      if (!(b.start < offset && offset <= b.end))
        continue;
      for (const Rtl_Item &it : b.items)
        if (it.start < offset && offset <= it.end)
          return box_left(view, row, b) + (it.rtl ? it.x0 : it.x1);
    }
  }
  return column_x(view, double(row_col(view, row, offset)));
}

Offset_Answer view_offset_at(View &view, float x, float y) {
  if (!(x >= view.text_x && x < view.text_x + view.text_w && y >= view.text_y && y < view.text_y + view.text_h) ||
      view.rows.empty())
    return {};
  const View_Row row = row_at_y(view, y);
  for (const Rtl_Box &b : rtl_boxes_of(view, row)) {
    const float left = box_left(view, row, b);
    if (!(x >= left && x <= left + view.cell_width * float(b.cells)))
      continue;
    if (b.items.empty())
      return {b.start, true};
    const float dx = x - left;
    const Rtl_Item *best = nullptr;
    float best_d = 0;
    for (const Rtl_Item &it : b.items) {
      // Zero inside an item, else the distance to its nearer edge, so a point in a gap still gets
      // an item. The first one wins a tie.
      const float d = std::max({it.x0 - dx, dx - it.x1, 0.0f});
      if (!best || d < best_d) {
        best = &it;
        best_d = d;
      }
    }
    return {best->start, true};
  }
  return {hit_test(view, x - 0.5f * view.cell_width, y).offset, true};
}

Point_Answer view_offset_pos(View &view, int64_t offset) {
  for (size_t i = 0; i < view.rows.size(); i++) {
    const View_Row &row = view.rows[i];
    if (!(row.start <= offset && offset <= row.end))
      continue;
    if (offset == row.end && row.end < editor::content_end(*view.editor, row.line))
      continue;  // a wrap boundary: the next row starts there
    // Unlike `caret_x`, this takes the item that starts at or contains the offset and returns its
    // leading edge, which is the right one for right-to-left text.
    for (const Rtl_Box &b : rtl_boxes_of(view, row))
      for (const Rtl_Item &it : b.items)
        if (it.start <= offset && offset < it.end)
          return {box_left(view, row, b) + (it.rtl ? it.x1 : it.x0), row.y, true};
    return {column_x(view, double(row_col(view, row, offset))), row.y, true};
  }
  return {};
}

bool scroll_before(const Scroll &a, const Scroll &b) {
  if (a.line != b.line)
    return a.line < b.line;
  if (a.row != b.row)
    return a.row < b.row;
  return a.pixel < b.pixel;
}

namespace {

int64_t row_count(View &view, int64_t line) { return int64_t(line_rows(view, line).size()); }

}

// Changes the line and row but leaves `pixel` to the caller. At the top it returns false with `s`
// untouched.
bool step_row_up(View &view, Scroll &s) {
  if (s.row > 0) {
    s.row--;
    return true;
  }
  if (s.line <= 0)
    return false;
  int64_t prev = s.line - 1;
  editor::Hidden_Lines h = hidden_span(view, prev);
  // Going up lands on the first line of the hidden span, while `step_row_down` goes to the line
  // after its last.
  if (h.hidden)
    prev = h.first;
  s.line = prev;
  s.row = row_count(view, prev) - 1;
  return true;
}

bool step_row_down(View &view, Scroll &s) {
  if (s.row + 1 < row_count(view, s.line)) {
    s.row++;
    return true;
  }
  int64_t next = s.line + 1;
  editor::Hidden_Lines h = hidden_span(view, next);
  if (h.hidden)
    next = h.last + 1;
  if (next >= editor::line_count(*view.editor))
    return false;
  s.line = next;
  s.row = 0;
  return true;
}

int64_t row_of_offset(View &view, int64_t line, int64_t offset) {
  editor::Row_Starts starts = line_rows(view, line);
  int64_t row = 0;
  // Takes the last row starting at or before the offset, so a wrap boundary belongs to the lower
  // row: with starts 0, 80, 160, offset 80 is in row 1.
  for (size_t i = 0; i < starts.size(); i++)
    if (starts[i] <= offset)
      row = int64_t(i);
  return row;
}

void scroll_by(View &view, float delta) {
  view.fillers_above = 0;
  const float rh = view.row_height;
  if (!(rh > 0))
    return;
  Scroll s = view.scroll;
  // Carries whole rows out of the pixel part until it lies within one row: with 20 px rows, pixel
  // 5 plus 50 is 55, so two steps down leave 15. At either end of the text the rest is dropped.
  float p = s.pixel + delta;
  while (p < 0) {
    if (!step_row_up(view, s)) {
      p = 0;
      break;
    }
    p += rh;
  }
  while (p >= rh) {
    if (!step_row_down(view, s)) {
      p = 0;
      break;
    }
    p -= rh;
  }
  s.pixel = p;
  view.scroll = s;
}

Scroll max_scroll(View &view) {
  Scroll s;
  const float rh = view.row_height;
  if (!(rh > 0))
    return s;
  s.line = editor::line_count(*view.editor) - 1;
  editor::Hidden_Lines h = hidden_span(view, s.line);
  if (h.hidden)
    s.line = h.first;
  s.row = row_count(view, s.line) - 1;
  // Walks up from the last row until the text area is filled. With 20 px rows and 210 px of
  // height, -190 takes ten steps and leaves 10, so the last row ends exactly at the bottom. Text
  // shorter than the view stops at the top with pixel 0.
  float p = rh - view.text_h;
  while (p < 0) {
    if (!step_row_up(view, s)) {
      p = 0;
      break;
    }
    p += rh;
  }
  s.pixel = p;
  return s;
}

void view_place_primary(View &view, int placement) {
  editor::Editor &ed = *view.editor;
  if (ed.selections.empty())
    return;
  const int64_t head = ed.selections[size_t(ed.primary)].head;
  const int64_t line = editor::line_of(ed, head);
  view.scroll = {line, row_of_offset(view, line, head), 0};
  const int64_t n = std::max<int64_t>(1, view.row_height > 0 ? int64_t(std::trunc(view.text_h / view.row_height)) : 1);
  // 2 puts the caret's row at the bottom of the page, 1 in the middle, and other values leave it
  // at the top.
  if (placement == 2)
    scroll_by(view, -float(n - 1) * view.row_height);
  else if (placement == 1)
    scroll_by(view, -float(n / 2) * view.row_height);
}

}
