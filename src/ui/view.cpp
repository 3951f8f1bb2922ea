#include "ui/view.h"

#include <algorithm>
#include <cmath>

namespace ui {

void view_set_font(View &view, ImFont *font, float size) {
  view.font = font;
  view.size = size;
  view.row_height = std::round(size * 1.5f);
}

editor::Viewport view_viewport(View &view) {
  editor::Viewport vp;
  int64_t rows = view.row_height > 0 ? int64_t(std::floor(view.text_h / view.row_height)) : 0;
  vp.page_rows = std::max<int64_t>(1, rows);
  vp.wrap_width = base::Visual_Column(view.wrap_column > 0 ? view.wrap_column : 0);
  if (!view.folds.empty()) {
    vp.hidden = view_viewport_hidden;
    vp.hidden_data = &view;
  }
  return vp;
}

void view_on_change(View &view, std::span<const text::Change> changes) {
  if (view.folds.empty() || changes.empty())
    return;
  const text::Offset_Map map = text::offset_map(changes);
  const std::vector<int64_t> &added = map.added;
  auto old_start = [&](size_t i) { return map.spans[i].start; };
  auto old_end = [&](size_t i) { return map.spans[i].old_end; };
  size_t kept = 0;
  for (const Fold &f : view.folds) {
    // n: the changes whose old start is at or before the fold's end.
    size_t lo = 0, hi = changes.size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (old_start(mid) <= f.end)
        lo = mid + 1;
      else
        hi = mid;
    }
    size_t n = lo;
    if (n >= 1 && old_end(n - 1) >= f.start)
      continue;
    view.folds[kept++] = {f.start + added[n], f.end + added[n]};
  }
  view.folds.resize(kept);
}

namespace {

// The folds hiding a line: each starts before the line's start and ends at or after it. Gives the
// smallest line holding such a fold's start and the largest holding its end; false when none.
bool hiding(const View &view, int64_t line, int64_t &first, int64_t &last) {
  const editor::Editor &ed = *view.editor;
  if (line <= 0 || line >= editor::line_count(ed))
    return false;
  int64_t start = editor::line_start(ed, line);
  bool hidden = false;
  for (const Fold &f : view.folds) {
    if (!(f.start < start && f.end >= start))
      continue;
    int64_t a = editor::line_of(ed, f.start), b = editor::line_of(ed, std::min(f.end, editor::text_length(ed)));
    first = hidden ? std::min(first, a) : a;
    last = hidden ? std::max(last, b) : b;
    hidden = true;
  }
  return hidden;
}

}

editor::Hidden_Lines view_viewport_hidden(void *data, int64_t line) {
  const View &view = *static_cast<const View *>(data);
  int64_t first = 0, last = 0;
  if (!hiding(view, line, first, last))
    return {};
  // Widen over neighbouring folds: up while the first line is itself hidden, down while the line
  // after the last is hidden.
  for (int64_t a, b; hiding(view, first, a, b);) first = a;
  for (int64_t a, b; hiding(view, last + 1, a, b);) last = std::max(last, b);
  return {true, first, last};
}

}
