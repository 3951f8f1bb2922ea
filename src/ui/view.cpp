/*
 * Turns a view's font into cell and row metrics, and its wrap column and folds into what the
 * editor's motions ask about rows and hidden lines. Folds are byte ranges in the order they were
 * made, possibly nested or overlapping, and hidden lines are worked out from them on each query.
 * So view_on_change has to carry the folds through an edit before they are queried against the new
 * text.
 */
#include "ui/view.h"

#include "editor/columns.h"
#include "fonts/fonts.h"
#include "ui/rtl.h"
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace ui {

float view_cell_width(const View &view, float density) {
  const fonts::Font_Source *source = view.font ? fonts::source_of(view.font) : nullptr;
  // Without a font source the cell is 0.6 of the size, rounded to whole device pixels: size 13 at
  // density 2 gives 15.6, so 16 pixels or 8 points.
  if (!source)
    return std::round(view.size * 0.6f * density) / density;
  return fonts::cell_width(*source, view.size, density);
}

float view_set_font(View &view, ImFont *font, float size) {
  view.font = font;
  for (int s = 0; s < 4; s++) view.fonts[s] = font ? fonts::styled(font, fonts::Font_Style(s)) : nullptr;
  view.size = size;
  // Rounded half away from zero, as std::round does.
  view.row_height = std::round(size * 1.5f);
  // Comes after the font and size are stored, since view_cell_width reads both from the view.
  view.cell_width = view_cell_width(view, 1);
  return view.cell_width;
}

void view_destroy(View &view) {
  view.rtl.reset();
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<View_Row>().swap(view.rows);
  std::vector<std::pair<float, float>>().swap(view.filler_bands);
  std::vector<Fold>().swap(view.folds);
  std::vector<syntax::Highlight_Span>().swap(view.spans);
}

int64_t line_end_offset(const View &view, int64_t line) {
  const editor::Editor &ed = *view.editor;
  if (line + 1 >= editor::line_count(ed))
    return editor::text_length(ed);
  // Never before the line's start, even where the bytes lost the line feeds the index counted.
  return std::max(editor::line_start(ed, line), editor::line_start(ed, line + 1) - 1);
}

editor::Row_Starts line_rows(View &view, int64_t line) {
  if (view.wrap_column > 0)
    return editor::wrap_line(*view.editor, base::Line(line), base::Visual_Column(view.wrap_column));
  return editor::Row_Starts(std::vector<int64_t>{editor::line_start(*view.editor, line)});
}

editor::Hidden_Lines hidden_by(const View &view, int64_t line) {
  const editor::Editor &ed = *view.editor;
  if (view.folds.empty() || line <= 0 || line >= editor::line_count(ed))
    return {};
  const int64_t b = editor::line_start(ed, line);
  // A line is hidden when its start lies in (f.start, f.end], so the fold's head line stays
  // visible: a fold of 10 to 30 hides a line starting at 20, but not those at 10 or 31.
  for (const Fold &f : view.folds) {
    if (f.start < b && b <= f.end)
      return {true, editor::line_of(ed, f.start), editor::line_of(ed, std::min(f.end, editor::text_length(ed)))};
  }
  return {};
}

editor::Hidden_Lines hidden_span(const View &view, int64_t line) {
  editor::Hidden_Lines h = hidden_by(view, line);
  if (!h.hidden)
    return h;
  for (editor::Hidden_Lines up = hidden_by(view, h.first); up.hidden; up = hidden_by(view, h.first)) h.first = up.first;
  for (editor::Hidden_Lines down = hidden_by(view, h.last + 1); down.hidden; down = hidden_by(view, h.last + 1))
    h.last = std::max(h.last + 1, down.last);
  return h;
}

editor::Hidden_Lines view_viewport_hidden(void *data, int64_t line) {
  return hidden_span(*static_cast<const View *>(data), line);
}

editor::Viewport view_viewport(View &view) {
  editor::Viewport vp;
  int64_t rows = view.row_height > 0 ? int64_t(std::trunc(view.text_h / view.row_height)) : 0;
  // At least one row, so paging still moves when the text area has no height.
  vp.page_rows = std::max<int64_t>(1, rows);
  vp.wrap_width = base::Visual_Column(view.wrap_column > 0 ? view.wrap_column : 0);
  if (!view.folds.empty()) {
    vp.hidden = view_viewport_hidden;
    // Borrowed pointer: the viewport must not outlive the view.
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
    // Changes are in ascending order, so the last of the n reaches furthest and is the only one to
    // test.
    if (n >= 1 && old_end(n - 1) >= f.start)
      continue;
    // Replacing bytes 10 to 12 with five bytes moves a fold of 100–200 to 103–203. `kept` never
    // passes the fold being read, so compacting in place is sound.
    view.folds[kept++] = {f.start + added[n], f.end + added[n]};
  }
  view.folds.resize(kept);
}

bool fold_at(View &view, int64_t line) {
  if (!view.syntax)
    return false;
  const syntax::Fold *best = nullptr;
  for (const syntax::Fold &r : view.syntax->folds) {
    // The latest start wins, which is the innermost of nested regions.
    if (r.start_line <= line && line <= r.end_line && (!best || r.start_line >= best->start_line))
      best = &r;
  }
  if (!best)
    return false;
  const int64_t start = editor::line_start(*view.editor, best->start_line);
  for (const Fold &f : view.folds)
    if (f.start == start)
      return false;
  view.folds.push_back({start, line_end_offset(view, best->end_line)});
  return true;
}

void unfold_at(View &view, int64_t line) {
  const editor::Editor &ed = *view.editor;
  const int64_t len = editor::text_length(ed);
  for (size_t i = 0; i < view.folds.size(); i++) {
    const Fold &f = view.folds[i];
    // The head line counts too, so a fold can be opened from the line left visible.
    if (editor::line_of(ed, std::min(f.start, len)) <= line && line <= editor::line_of(ed, std::min(f.end, len))) {
      view.folds.erase(view.folds.begin() + int64_t(i));
      return;
    }
  }
}

}
