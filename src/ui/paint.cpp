// The editor view's frame: the steps before painting (view_frame.h), then the gutter and the text
// area layer by layer; later layers cover earlier ones.
#include "ui/paint.h"

#include "editor/clusters.h"
#include "editor/columns.h"
#include "editor/selection.h"
#include "icons/icons.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "syntax/captures.h"
#include "syntax/nodes.h"
#include "ui/indent_rainbow.h"
#include "ui/look_tables.h"
#include "ui/rtl.h"
#include "ui/scrollbar.h"
#include "ui/shaped.h"
#include "ui/view_frame.h"
#include "ui/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Half a blink cycle in nanoseconds: the caret is shown for 530 ms, then hidden for 530 ms, so a
// full cycle takes 1060 ms.
constexpr int64_t BLINK_NS = 530000000;

// Rounds a coordinate to a whole device pixel, d being pixels per unit: 10.3 at d = 2 becomes
// 20.6, then 21, then 10.5.
float snap_to(float v, float d) { return std::round(v * d) / d; }

uint32_t palette(uint32_t theme::Palette::*slot, float alpha = 1) { return gui_color(look().palette.*slot, alpha); }
uint32_t editor_colour(theme::Rgba theme::Editor_Colors::*slot) { return gui_rgba(look().editor.*slot); }

// The row that shows a caret: start <= head <= end, a head at a wrap boundary on the row that
// starts there.
const View_Row *caret_row(const View &view, int64_t head) {
  for (size_t i = 0; i < view.rows.size(); i++) {
    const View_Row &r = view.rows[i];
    if (!(r.start <= head && head <= r.end))
      continue;
    // At a wrap boundary both rows pass the range test and the upper one is met first, hence the
    // look ahead. The line check keeps a head at a real line end on its own row.
    if (head == r.end && i + 1 < view.rows.size() && view.rows[i + 1].line == r.line && view.rows[i + 1].start == head)
      return &view.rows[i + 1];
    return &r;
  }
  // The head is on no laid-out row; paint_carets skips such a caret.
  return nullptr;
}

// The spans of a clamped range on a row, or a zero-width span at the caret x when it is empty.
std::vector<Span_X> spans_or_caret(View &v, const View_Row &r, int64_t a, int64_t b) {
  if (a < b)
    return range_x(v, r, a, b);
  // Clamping can also leave a past b, and that case lands here too, so callers need not check for
  // it.
  const float cx = caret_x(v, r, a);
  return {{cx, cx}};
}

// What the painters share during one frame. draw_editor fills it after scrolling, layout and mouse
// handling, so the rows in view match the scroll position being painted. It refers to the view and
// does not own it.
struct Frame {
  View &view;
  platform::Platform_Window *window;
  ImDrawList *dl;
  float x, y, w, h;  // the view rectangle without the vertical scrollbar (w is w')
  Frame_Geometry g;
  float d;
  int64_t now;
  bool hovered;
  ImVec2 mouse;
};

// Paints the gutter and reads its clicks in the same pass, straight from ImGui. Folding acts at
// once; lightbulb and change mark clicks are left in the view as lightbulb_clicked and
// clicked_mark, which are reset on each call and so last one frame.
void paint_gutter(Frame &f) {
  View &v = f.view;
  editor::Editor &ed = *v.editor;
  ImDrawList *dl = f.dl;
  dl->AddRectFilled(ImVec2(f.x, f.y), ImVec2(f.x + v.gutter_width, f.y + f.h), palette(&theme::Palette::base));
  const editor::Selection *primary = ed.selections.empty() ? nullptr : &ed.selections[size_t(ed.primary)];
  // The line of the primary caret: the modal engine's when it draws its own (in its Visual modes
  // the editor's selection ends after the cursor, on the next line for a whole-line selection).
  int64_t caret = primary ? primary->head : -1;
  if (primary && !v.modal_carets.empty())
    caret = v.modal_carets.size() == ed.selections.size() ? v.modal_carets[size_t(ed.primary)] : v.modal_carets.back();
  // Modal carets pair with selections by index only when the counts agree. With five selections
  // and one modal caret, the primary index could run past the end, so the last modal caret is used
  // instead.
  const int64_t caret_line = primary ? editor::line_of(ed, caret) : -1;
  // The band spans gutter and text, so it comes after the gutter's base fill and before the
  // numbers. It covers each wrapped row of the caret's line, and is left out while the primary
  // selection holds text or an embedded view lacks focus.
  if (primary && primary->empty() && (!v.embedded || v.focused)) {
    for (const View_Row &r : v.rows)
      if (r.line == caret_line)
        dl->AddRectFilled(ImVec2(f.x, r.y), ImVec2(f.x + f.w, r.y + v.row_height),
                          editor_colour(&theme::Editor_Colors::current_line));
  }
  if (!v.fixed_gutter) {
    char digits[24];
    for (const View_Row &r : v.rows) {
      if (!r.first)
        continue;
      // Lines count from 0 and are shown from 1. The buffer has room for the longest 64-bit number
      // with its sign and terminator, and n doubles as the width in cells: "128" starts three
      // cells left of the right edge.
      const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(r.line + 1));
      const float right = f.x + v.gutter_width - 24;
      const uint32_t c = r.line == caret_line ? editor_colour(&theme::Editor_Colors::active_line_number)
                                              : editor_colour(&theme::Editor_Colors::line_number);
      draw_mono(v, dl, c, std::string_view(digits, size_t(n)), 0, right - v.cell_width * float(n), row_text_y(v, r));
    }
  }
  // Error and warning icons.
  for (const View_Row &r : v.rows) {
    if (!r.first || v.diagnostics.empty())
      continue;
    // r.end is just the end of the first wrapped row. Taking the largest end among the line's
    // shown rows lets a diagnostic that starts further along the wrapped line still put its icon
    // beside the line number.
    int64_t last_end = r.end;
    for (const View_Row &o : v.rows)
      if (o.line == r.line)
        last_end = std::max(last_end, o.end);
    // Keeps the smallest severity value, which ranks errors before warnings: a line with both gets
    // the red icon. -1 means neither was found.
    int best = -1;
    for (const Diagnostic_Mark &m : v.diagnostics)
      if ((m.severity == Severity::Error || m.severity == Severity::Warning) && m.start >= r.start &&
          m.start <= last_end)
        best = best < 0 ? int(m.severity) : std::min(best, int(m.severity));
    if (best >= 0) {
      const uint32_t tint = palette(best == 0 ? &theme::Palette::red : &theme::Palette::yellow);
      icons::draw(dl, best == 0 ? 647 : 648, tint, snap_to(f.x + 3, f.d), snap_to(r.y + (v.row_height - 12) / 2, f.d),
                  12, f.d);
    }
  }
  // The lightbulb.
  v.lightbulb_clicked = false;
  for (const View_Row &r : v.rows) {
    if (!r.first || r.line != v.lightbulb_line)
      continue;
    const float bx = f.x + 1;
    // Hides a diagnostic icon on the same row: that icon spans 3 to 15 units from the left edge,
    // this box 1 to 17. The lightbulb must therefore be drawn after the icons.
    dl->AddRectFilled(ImVec2(bx, r.y), ImVec2(bx + 16, r.y + v.row_height), palette(&theme::Palette::base));
    const Point p = ink_centre("\uEA61", bx, r.y, 16, v.row_height);
    draw_mono(v, dl, palette(&theme::Palette::yellow), "\uEA61", 0, p.x, p.y);
    if (f.hovered && f.mouse.x >= bx && f.mouse.x < bx + 16 && f.mouse.y >= r.y && f.mouse.y < r.y + v.row_height) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      if (ImGui::IsMouseClicked(0))
        v.lightbulb_clicked = true;
    }
  }
  // Fold markers.
  if (v.syntax) {
    // The triangles sit in the last 14 units of the gutter. The click zone below runs from 16 to 2
    // units before the gutter's right edge, a little wider than the triangle.
    const float fc = f.x + v.gutter_width - 14;
    const uint32_t c = editor_colour(&theme::Editor_Colors::fold);
    const auto &regions = v.syntax->folds;
    const bool in_gutter = f.hovered && f.mouse.x >= f.x && f.mouse.x < f.x + v.gutter_width;
    for (size_t i = 0; i < v.rows.size(); i++) {
      // A copy, with the loop going by index, so r stays valid even if fold_at or unfold_at
      // changes the rows.
      const View_Row r = v.rows[i];
      if (!r.first)
        continue;
      const float cy = r.y + v.row_height / 2;
      const bool hit = in_gutter && ImGui::IsMouseClicked(0) && f.mouse.x >= fc - 2 && f.mouse.x < fc + 12 &&
                       f.mouse.y >= r.y && f.mouse.y < r.y + v.row_height;
      bool folded = false;
      // A fold belongs to the row whose start offset equals the fold's start, not to a line
      // number.
      for (const Fold &fo : v.folds) folded = folded || fo.start == r.start;
      if (folded) {
        // Points right for a folded region; the open marker below points down.
        dl->AddTriangleFilled(ImVec2(fc + 3, cy - 4), ImVec2(fc + 3, cy + 4), ImVec2(fc + 8, cy), c);
        if (hit)
          unfold_at(v, r.line);
        // Leaving the row here keeps one click from unfolding a region and folding it again in the
        // same pass.
        continue;
      }
      // The binary search needs the regions sorted by start_line. It finds the first region at or
      // after this line, so the equality test below decides whether one starts here.
      auto it = std::lower_bound(regions.begin(), regions.end(), r.line,
                                 [](const syntax::Fold &a, int64_t l) { return a.start_line < l; });
      if (it != regions.end() && it->start_line == r.line) {
        dl->AddTriangleFilled(ImVec2(fc + 1, cy - 2), ImVec2(fc + 9, cy - 2), ImVec2(fc + 5, cy + 3), c);
        // Carets are moved only when fold_at reports success, since otherwise no text was hidden
        // from them.
        if (hit && fold_at(v, r.line))
          editor::move_out_of_hidden(*v.editor, view_viewport(v));
      }
    }
  }
  // Change marks.
  v.clicked_mark = -1;
  if (!v.rows.empty()) {
    // The marks are 3 units wide and end 16 units before the gutter's right edge, exactly where
    // the fold click zone begins.
    const float bx = f.x + v.gutter_width - 19;
    const int64_t top = v.rows.front().line, bottom = v.rows.back().line;
    for (size_t i = 0; i < v.change_marks.size(); i++) {
      const Change_Mark &m = v.change_marks[i];
      if (m.last_line < top || m.first_line > bottom + 1)
        continue;
      uint32_t c = editor_colour(m.kind == 0   ? &theme::Editor_Colors::git_added
                                 : m.kind == 1 ? &theme::Editor_Colors::git_modified
                                               : &theme::Editor_Colors::git_deleted);
      if (m.staged)
        c = scale_alpha(c, 0.4f);
      // The extent starts inverted so that the first row drawn sets both ends through min and max.
      // If no row is drawn, y0 stays above y1 and the hover test below fails.
      float y0 = 1e30f, y1 = -1e30f, x1 = bx + 3;
      // A deletion has no lines of its own, so it shows as a triangle centred on the top edge of
      // first_line. With a row height of 20 it reaches 6 units above and below that edge and 8.4
      // units to the right.
      if (m.kind == 2) {
        for (const View_Row &r : v.rows) {
          if (r.first && r.line == m.first_line) {
            const float rh = v.row_height;
            dl->AddTriangleFilled(ImVec2(bx, r.y - 0.3f * rh), ImVec2(bx + 0.42f * rh, r.y),
                                  ImVec2(bx, r.y + 0.3f * rh), c);
            y0 = r.y - 0.3f * rh;
            y1 = r.y + 0.3f * rh;
            x1 = bx + 0.42f * rh;
          }
        }
      } else {
        for (const View_Row &r : v.rows) {
          if (r.line < m.first_line || r.line > m.last_line)
            continue;
          dl->AddRectFilled(ImVec2(bx, r.y), ImVec2(bx + 3, r.y + v.row_height), c);
          y0 = std::min(y0, r.y);
          y1 = std::max(y1, r.y + v.row_height);
        }
      }
      if (y0 < y1 && f.hovered && f.mouse.x >= bx - 3 && f.mouse.x < x1 + 3 && f.mouse.y >= y0 && f.mouse.y < y1) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // Stores the index into change_marks. Where the hover zones of two marks overlap, the
        // later mark wins.
        if (ImGui::IsMouseClicked(0))
          v.clicked_mark = int64_t(i);
      }
    }
  }
}

// Fills everything that lies beneath the glyphs. The order sets what covers what: line bands,
// indent colours, rulers, hatching, range marks, find matches, and selections on top. The caller
// has already clipped drawing to the text area.
void paint_backgrounds(Frame &f) {
  View &v = f.view;
  ImDrawList *dl = f.dl;
  const float tx0 = v.text_x, tx1 = v.text_x + v.text_w;
  for (const Line_Band &b : v.line_bands)
    for (const View_Row &r : v.rows)
      if (r.line >= b.first_line && r.line <= b.last_line)
        dl->AddRectFilled(ImVec2(tx0, r.y), ImVec2(tx1, r.y + v.row_height), b.colour);
  for (const View_Row &r : v.rows)
    if (r.first)
      draw_indent_rainbow(v, dl, r);
  const uint32_t ruler = palette(&theme::Palette::surface1);
  for (int64_t col : v.editor->settings.rulers) {
    if (col == 0)
      continue;
    // The half unit added here and the half taken off below cancel out, so the ruler covers one
    // unit starting at the column's left edge.
    const float rx = column_x(v, double(col)) + 0.5f;
    dl->AddRectFilled(ImVec2(rx - 0.5f, v.text_y), ImVec2(rx + 0.5f, v.text_y + v.text_h), ruler);
  }
  const uint32_t hatch = palette(&theme::Palette::surface1, 0x90 / 255.0f);
  for (auto [b0, b1] : v.filler_bands) {
    dl->PushClipRect(ImVec2(tx0, b0), ImVec2(tx1, b1), true);
    const float height = b1 - b0;
    // Each stroke rises to the right by the band's height. Starting that far left of the text
    // makes the first stroke meet the top left corner, so no bare wedge remains; the clip
    // rectangle cuts off the overhang.
    for (float sx = tx0 - height; sx < tx1; sx += 8) dl->AddLine(ImVec2(sx, b1), ImVec2(sx + height, b0), hatch, 1);
    dl->PopClipRect();
  }
  for (const Range_Mark &m : v.filled_ranges) fill_range(v, dl, m.start, m.end, m.colour, false);
  // One device pixel in view units, for instance 0.5 at a density of 2.
  const float t = 1 / f.d;
  for (const Range_Mark &m : v.outlined_ranges) {
    for (const View_Row &r : v.rows) {
      // An empty range inside a row passes the first test, since 5..5 lies within 0..10. At the
      // row's very start the strict comparison fails, and the second test lets it in.
      if (!(m.end > r.start && m.start < r.end) && !(m.start == m.end && m.start == r.start))
        continue;
      // lo and hi bound the part of the row whose text paint_text reads, so a long row is measured
      // only there.
      const int64_t a = std::max({m.start, r.start, r.lo}), b = std::min({m.end, r.end, r.hi});
      const std::vector<Span_X> spans = spans_or_caret(v, r, a, b);
      for (const Span_X &s : spans) {
        const float x0 = snap_to(s.x0, f.d), x1 = snap_to(s.x1, f.d), y0 = snap_to(r.y, f.d),
                    y1 = snap_to(r.y + v.row_height, f.d);
        // Four filled strips on snapped coordinates keep each edge exactly one device pixel thick.
        dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y0 + t), m.colour);
        dl->AddRectFilled(ImVec2(x0, y1 - t), ImVec2(x1, y1), m.colour);
        dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + t, y1), m.colour);
        dl->AddRectFilled(ImVec2(x1 - t, y0), ImVec2(x1, y1), m.colour);
      }
    }
  }
  // Find matches, by binary search per shown range.
  if (!v.find_matches.empty()) {
    // Carried from one shown range to the next, so each search starts where the last one ended.
    // This relies on ranges and matches both being in ascending order.
    size_t from = 0;
    for (const Byte_Range &range : shown_ranges(v)) {
      // Skips matches that end before the range. With matches 0..3, 10..13 and 20..23 and a range
      // of 12..30, the first is skipped and the second kept, as it reaches into the range.
      from = size_t(std::partition_point(v.find_matches.begin() + int64_t(from), v.find_matches.end(),
                                         [&](const Byte_Range &m) { return m.end < range.start; }) -
                    v.find_matches.begin());
      for (size_t i = from; i < v.find_matches.size() && v.find_matches[i].start <= range.end; i++) {
        const uint32_t c = int64_t(i) == v.find_current ? editor_colour(&theme::Editor_Colors::find_match_current)
                                                        : editor_colour(&theme::Editor_Colors::find_match);
        fill_range(v, dl, v.find_matches[i].start, v.find_matches[i].end, c, false);
      }
    }
  }
  // Selections.
  const auto [lo, hi] = selections_in_view(v);
  const uint32_t sel = v.focused ? editor_colour(&theme::Editor_Colors::selection)
                                 : editor_colour(&theme::Editor_Colors::selection_inactive);
  // lo and hi form a half-open index range into the selections. Empty selections are bare carets
  // and are left to paint_carets.
  for (int64_t i = lo; i < hi; i++) {
    const editor::Selection &s = v.editor->selections[size_t(i)];
    if (!s.empty())
      fill_range(v, dl, s.start(), s.end(), sel, true);
  }
}

// A hint's label on a rounded box of its own, its padding cells left blank.
void draw_inlay(View &v, ImDrawList *dl, const View_Row &r, const Inlay_Item &hint, int64_t &column) {
  // inlay_cells counts the padding too. A hint of 6 cells padded on both sides at column 10 gets
  // its box over columns 11 to 15, and the column moves on to 16. Callers flush the pending run
  // first, because the text after the hint starts at the new column.
  const int64_t at = column + (hint.padding_left ? 1 : 0);
  const int64_t cells = inlay_cells(hint) - (hint.padding_left ? 1 : 0) - (hint.padding_right ? 1 : 0);
  const float x = column_x(v, double(at));
  // Replaces the colour's alpha, held in the top byte, with 0xb0, about 69 percent, so what lies
  // beneath shows through.
  dl->AddRectFilled(ImVec2(x - 2, r.y + 3), ImVec2(column_x(v, double(at + cells)) + 2, r.y + v.row_height - 3),
                    (palette(&theme::Palette::surface0) & 0x00ffffffu) | (0xb0u << 24), 4);
  draw_mono(v, dl, palette(&theme::Palette::overlay1), hint.label, 0, x, row_text_y(v, r));
  column += inlay_cells(hint);
}

// Walks each row cluster by cluster, collecting text of one style in a run that is drawn with a
// single call. A style change, hint, right-to-left box or specially drawn cluster flushes the run
// first. It also rebuilds v.spans and counts unhighlighted rows, and keeps widest_column current
// for paint_scrollbars.
void paint_text(Frame &f) {
  View &v = f.view;
  editor::Editor &ed = *v.editor;
  ImDrawList *dl = f.dl;
  v.spans.clear();
  v.unhighlighted_rows = 0;
  // The shown text left plain for want of colours (not where the grammar colours nothing).
  std::vector<std::pair<int64_t, int64_t>> plain;
  if (v.syntax) {
    std::vector<syntax::Highlight_Span> part;
    std::vector<std::pair<int64_t, int64_t>> missing;
    for (const Byte_Range &range : shown_ranges(v)) {
      syntax::highlights(v.syntax, range.start, range.end, part, &missing);
      // The spans of all shown ranges form one list, which must ascend because style_at walks it
      // forward only.
      v.spans.insert(v.spans.end(), part.begin(), part.end());
      plain.insert(plain.end(), missing.begin(), missing.end());
    }
  }
  size_t plain_i = 0;
  // Between edits the widest column only grows as longer rows scroll into view. A new version
  // resets it, so the horizontal bar can shrink again after long lines are removed.
  if (v.editor->version != v.widest_stamp) {
    v.widest_stamp = v.editor->version;
    v.widest_column = 0;
  }
  const Text_Style base_style{palette(&theme::Palette::text), {0, 0, 0, 0}};
  const uint32_t label_colour = palette(&theme::Palette::overlay1);
  // At least 1, since the tab stop calculation divides by it.
  const int64_t tab = std::max<int64_t>(1, ed.settings.tab_size);
  // Positions in the span and override lists, kept across rows so that a frame passes through each
  // list once.
  size_t span_i = 0, over_i = 0;
  for (const View_Row &r : v.rows) {
    const std::string text = editor::read_text(ed, r.lo, r.hi);
    int64_t col = r.lo == r.start ? 0 : row_col(v, r, r.lo);
    // Tab stops use their own column. Hints advance col but not tab_col, so showing a hint shifts
    // the following text without changing how wide a tab is.
    int64_t tab_col = editor::visual_column(ed, r.lo).value;
    size_t hint = first_inlay_at(v, r.lo);
    const std::vector<Rtl_Box> &boxes = rtl_boxes_of(v, r);
    size_t box_i = 0;
    Text_Run run;
    run.column = col;
    run.style = base_style;
    const float ty = row_text_y(v, r);
    bool any_span = false;
    bool blank = true;
    for (int64_t at = 0; at < int64_t(text.size());) {
      const int64_t offset = r.lo + at;
      // Hints come before the character at their offset, and several may share one offset.
      // Flushing first draws the earlier text at its own column.
      while (hint < v.inlays.size() && v.inlays[hint].offset == offset) {
        flush_run(v, dl, r, run, col, run.style);
        draw_inlay(v, dl, r, v.inlays[hint++], col);
        run.column = col;
      }
      const Text_Style style = style_at(v, span_i, over_i, offset, base_style);
      // Valid only after style_at, which has moved span_i past the spans that end at or before
      // this offset; one that starts by here therefore covers it.
      if (span_i < v.spans.size() && v.spans[span_i].start <= offset)
        any_span = true;
      if (!(style == run.style))
        flush_run(v, dl, r, run, col, style);
      while (box_i < boxes.size() && boxes[box_i].end <= offset) box_i++;
      // A right-to-left box is shaped and drawn as one piece, with one colour per item. The walk
      // then jumps to the box's end, so its characters never reach the cluster code below.
      if (box_i < boxes.size() && boxes[box_i].start == offset) {
        const Rtl_Box &box = boxes[box_i];
        flush_run(v, dl, r, run, col, run.style);
        std::vector<uint32_t> colours;
        for (const Rtl_Item &it : box.items)
          colours.push_back(style_at(v, span_i, over_i, it.start, base_style).colour);
        Shaped_Request req;
        req.text = box.text;
        req.labels = box.labels;
        req.cells = box.cells;
        req.rtl = true;
        req.styles = box_styles(box, colours);
        Shaped_Place place{v.font, v.size, v.cell_width, v.text_x, v.text_w};
        draw_shaped(place, dl, req, label_colour, fonts::Font_Style::Regular, box_left(v, r, box), ty);
        col += box.cells;
        tab_col += box.cells;
        at = box.end - r.lo;
        run.column = col;
        blank = false;
        continue;
      }
      const Cluster_Paint p = cluster_paint(text, at);
      const char c0 = text[size_t(at)];
      if (c0 != ' ' && c0 != '\t')
        blank = false;
      switch (p.kind) {
      case Cluster_Kind::Tab: {
        // Spaces up to the next stop: with tab size 4 at column 5 that is 3, reaching 8, and at
        // column 8 it is a full 4. They join the run, so a tab does not break up the drawing.
        const int64_t n = tab - tab_col % tab;
        run.text.append(size_t(n), ' ');
        col += n;
        tab_col += n;
        break;
      }
      case Cluster_Kind::Text:
        run.text.append(text, size_t(at), size_t(p.size));
        // Columns advance by cells while the offset advances by bytes; the two differ for
        // multibyte and wide characters.
        col += p.cells;
        tab_col += p.cells;
        break;
      case Cluster_Kind::Label:
      case Cluster_Kind::Shaped:
        // These clusters are drawn singly at an exact column, so the text before them must go out
        // first and the next run starts after them.
        flush_run(v, dl, r, run, col, run.style);
        draw_cluster(v, dl, std::string_view(text).substr(size_t(at), size_t(p.size)), p, run.style.colour,
                     label_colour, fonts::Font_Style(run.style.bytes[0] & 3), column_x(v, double(col)), ty);
        col += p.cells;
        tab_col += p.cells;
        run.column = col;
        break;
      case Cluster_Kind::None: break;
      }
      at += p.size;
      // An empty run has to follow the column, or its first text would be drawn where the previous
      // piece began.
      if (run.text.empty())
        run.column = col;
    }
    flush_run(v, dl, r, run, col, run.style);
    // The loop stops before r.hi, so hints at the end of a line are drawn here. On a wrapped row
    // that ends earlier, a hint at r.hi belongs to the next row, which draws it at its start.
    if (r.hi == editor::content_end(ed, r.line))
      while (hint < v.inlays.size() && v.inlays[hint].offset == r.hi) draw_inlay(v, dl, r, v.inlays[hint++], col);
    // When the text was cut off before the row's end, col stops short and the full width is
    // computed instead.
    v.widest_column = std::max(v.widest_column, r.hi == r.end ? col : row_col(v, r, r.end));
    while (plain_i < plain.size() && plain[plain_i].second <= r.lo) plain_i++;
    // True when a range reported as missing its colours overlaps the text read for this row. The
    // skip above depends on those ranges being in ascending order.
    const bool wants_colours = plain_i < plain.size() && plain[plain_i].first < r.hi;
    // Blank rows and rows the grammar simply leaves uncoloured are not counted.
    if (v.syntax && !blank && !any_span && !text.empty() && wants_colours)
      v.unhighlighted_rows++;
  }
}

// Draws what goes on top of the text and handles the hover and clicks of diagnostics and lenses.
// The lens click is reported as two indexes, both reset to -1 on each call.
void paint_overlays(Frame &f) {
  View &v = f.view;
  editor::Editor &ed = *v.editor;
  ImDrawList *dl = f.dl;
  // Fold placeholders.
  for (const View_Row &r : v.rows) {
    if (!r.first)
      continue;
    bool folded = false;
    for (const Fold &fo : v.folds) folded = folded || fo.start == r.start;
    if (!folded)
      continue;
    // Leaves one empty column after the row's text, then a box three cells wide.
    const float bx = column_x(v, double(row_col(v, r, r.end) + 1));
    dl->AddRectFilled(ImVec2(bx, r.y + 3), ImVec2(bx + 3 * v.cell_width, r.y + v.row_height - 3),
                      editor_colour(&theme::Editor_Colors::fold_background), 4);
    draw_mono(v, dl, editor_colour(&theme::Editor_Colors::fold), "\u22EF", 0, bx + 0.5f * v.cell_width,
              row_text_y(v, r));
  }
  const float ascent = ImGui::GetFontBaked()->Ascent;
  // Underlines of style overrides.
  if (!v.rows.empty()) {
    const int64_t last = v.rows.back().end;
    for (const Style_Override &o : v.style_overrides) {
      // Overrides are sorted by start, so none after this one can reach the shown rows.
      if (o.start > last)
        break;
      if (!o.underline)
        continue;
      for (const View_Row &r : v.rows) {
        if (!(o.end > r.start && o.start < r.end))
          continue;
        // A quarter of the font size below the baseline: 4 units at size 16.
        const float uy = snap_to(row_text_y(v, r) + ascent + v.size / 4, f.d);
        for (const Span_X &s : range_x(v, r, std::max(o.start, r.start), std::min(o.end, r.end)))
          dl->AddRectFilled(ImVec2(s.x0, uy), ImVec2(s.x1, uy + 1), o.style.colour);
      }
    }
  }
  // Diagnostics.
  const Diagnostic_Mark *candidate = nullptr;
  // Top of the row under the mouse. The last diagnostic hit wins, and the tooltip waits until the
  // loop is over so that overlapping diagnostics show a single one.
  float cand_y = 0;
  for (const Diagnostic_Mark &m : v.diagnostics) {
    const uint32_t c = m.severity == Severity::Error         ? palette(&theme::Palette::red)
                       : m.severity == Severity::Warning     ? palette(&theme::Palette::yellow)
                       : m.severity == Severity::Information ? palette(&theme::Palette::blue)
                                                             : palette(&theme::Palette::overlay1);
    for (const View_Row &r : v.rows) {
      // Both comparisons include the ends, so an empty diagnostic at the end of a line is still
      // drawn.
      if (!(m.end >= r.start && m.start <= r.end))
        continue;
      const int64_t a = std::clamp(m.start, r.start, r.end), b = std::clamp(m.end, r.start, r.end);
      const std::vector<Span_X> spans = spans_or_caret(v, r, a, b);
      const float bottom = r.y + v.row_height;
      for (Span_X s : spans) {
        // An empty range yields a zero-width span; the minimum of 0.6 cells gives it a visible
        // mark and an area to hover.
        s.x1 = std::max(s.x1, s.x0 + 0.6f * v.cell_width);
        if (m.severity == Severity::Hint) {
          // Hints get three small dots at the start of the range instead of a wavy line.
          const float x0 = caret_x(v, r, a) + 2;
          for (int k = 0; k < 3; k++)
            dl->AddRectFilled(ImVec2(x0 + 3 * k, bottom - 2), ImVec2(x0 + 3 * k + 1.5f, bottom - 0.5f), c);
        } else {
          std::vector<ImVec2> pts;
          for (float px = s.x0; px <= s.x1; px += 2) {
            const int k = int(std::round((px - s.x0) / 2));
            // Points lie 2 units apart and alternate between 4.5 and 3 units above the row's
            // bottom, making a zigzag that repeats every 4 units. A span 6 wide gets points at 0,
            // 2, 4 and 6.
            pts.push_back(ImVec2(px, bottom - 3 - (k % 2 == 0 ? 1.5f : 0)));
          }
          if (pts.size() >= 2)
            dl->AddPolyline(pts.data(), int(pts.size()), c, 0, 1);
        }
        if (f.mouse.x >= s.x0 && f.mouse.x < s.x1 && f.mouse.y >= r.y && f.mouse.y < bottom) {
          candidate = &m;
          cand_y = r.y;
        }
      }
    }
  }
  if (candidate && f.hovered)
    tooltip(candidate->message, f.mouse.x, cand_y, f.mouse.x, cand_y + v.row_height);
  // Lenses.
  v.clicked_lens = -1;
  v.clicked_lens_action = -1;
  if (!v.lenses.empty()) {
    // The smaller size must be in force before CalcTextSize, because the measured widths place the
    // labels and their click areas. The matching PopFont is after the loop.
    ImGui::PushFont(platform::gui_shared.font ? platform::gui_shared.font : ImGui::GetFont(), 13);
    for (size_t li = 0; li < v.lenses.size(); li++) {
      const Lens_Line &lens = v.lenses[li];
      for (const View_Row &r : v.rows) {
        if (!r.first || r.line != lens.line)
          continue;
        float lx = column_x(v, double(row_col(v, r, r.end) + 2));
        const float ly = text_top(r.y, v.row_height);
        for (size_t ai = 0; ai < lens.actions.size(); ai++) {
          if (ai > 0) {
            // A separator goes before each action except the first, with 8 units after both
            // separators and labels.
            dl->AddText(ImVec2(lx, ly), palette(&theme::Palette::overlay0), "|");
            lx += ImGui::CalcTextSize("|").x + 8;
          }
          const std::string &label = lens.actions[ai];
          const ImVec2 size = ImGui::CalcTextSize(label.c_str());
          const bool over = f.hovered && f.mouse.x >= lx && f.mouse.x < lx + size.x && f.mouse.y >= r.y &&
                            f.mouse.y < r.y + v.row_height;
          if (over) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            if (ImGui::IsMouseClicked(0)) {
              v.clicked_lens = int64_t(li);
              v.clicked_lens_action = int64_t(ai);
            }
          }
          dl->AddText(ImVec2(lx, ly), over ? palette(&theme::Palette::text) : palette(&theme::Palette::overlay1),
                      label.c_str());
          lx += size.x + 8;
        }
      }
    }
    ImGui::PopFont();
  }
  // Bracket match.
  const editor::Selection *primary = ed.selections.empty() ? nullptr : &ed.selections[size_t(ed.primary)];
  if (v.syntax && primary && primary->empty()) {
    syntax::Byte_Range open, close;
    if (syntax::matching_bracket(v.syntax, primary->head, open, close)) {
      for (const syntax::Byte_Range &br : {open, close}) {
        for (const View_Row &r : v.rows) {
          // Half open, so a bracket at a wrap boundary belongs to the lower row alone, which is
          // why the loop can stop after one match. The max keeps an empty row from having an empty
          // interval.
          if (!(r.start <= br.start && br.start < std::max(r.end, r.start + 1)))
            continue;
          for (const Span_X &s : range_x(v, r, br.start, std::min(br.end, r.end)))
            dl->AddRect(ImVec2(s.x0, r.y + 1), ImVec2(s.x1, r.y + v.row_height - 1),
                        editor_colour(&theme::Editor_Colors::bracket_match), 2, 0, 1);
          break;
        }
      }
    }
  }
}

}

// One setting shared by all views.
Caret_Blinking caret_blinking = Caret_Blinking::Blink;

// Computes the caret's look purely from the time since the blink epoch. next is the moment, on
// that same scale, when the look changes again; draw_editor turns it into a wake-up, so no frames
// are needed in between.
Caret_Look caret_look(Caret_Blinking style, int64_t since) {
  Caret_Look look;
  if (style == Caret_Blinking::Solid)
    return look;
  // A clock reading before the epoch counts as the start of a cycle.
  since = std::max<int64_t>(since, 0);
  // At 1500 ms the cycle began at 1060 and t is 440, so the caret is in its shown half; plain
  // blinking next changes at 1590.
  const int64_t cycle = since / (2 * BLINK_NS) * (2 * BLINK_NS), t = since - cycle;
  const bool shown_half = t < BLINK_NS;
  if (style == Caret_Blinking::Blink) {
    look.alpha = shown_half ? 1 : 0;
    look.next = cycle + (shown_half ? BLINK_NS : 2 * BLINK_NS);
    return look;
  }
  // The last `ramp` ns of each half change the look in `steps` equal steps toward the other half's.
  const int64_t ramp = style == Caret_Blinking::Phase ? 300'000'000 : 180'000'000;
  constexpr int64_t steps = 2;
  const int64_t half_start = shown_half ? 0 : BLINK_NS, in_half = t - half_start;
  // The look holds steady until here: 230 ms into each half for Phase, 350 ms for the other
  // gradual styles.
  const int64_t ramp_start = BLINK_NS - ramp;
  float level = shown_half ? 1 : 0;  // 1 shown, 0 hidden
  if (in_half < ramp_start) {
    look.next = cycle + half_start + ramp_start;
  } else {
    const int64_t step = (in_half - ramp_start) * steps / ramp;  // 0 .. steps - 1
    // Dividing by steps + 1 gives 1/3 and 2/3, leaving the full change to the start of the other
    // half. Phase at 400 ms into the shown half is in step 1, so its level is 1/3 before easing.
    const float done = float(step + 1) / float(steps + 1);
    level = shown_half ? 1 - done : done;
    // The division rounds up, so the wake-up never falls just before the step it is meant to show.
    look.next = cycle + half_start + ramp_start + (ramp * (step + 1) + steps - 1) / steps;
  }
  if (style == Caret_Blinking::Phase)
    level = level * level * (3 - 2 * level);  // eased at both ends
  if (style == Caret_Blinking::Expand) {
    // Expand shrinks the caret at full opacity and hides it only when the level reaches 0.
    look.height = level;
    look.alpha = level > 0 ? 1 : 0;
  } else {
    look.alpha = level;
  }
  return look;
}

namespace {

// Draws the carets last within the text area, since a block caret covers its character and draws
// it again. Without focus the caret does not blink and its colour is dimmed.
void paint_carets(Frame &f) {
  View &v = f.view;
  editor::Editor &ed = *v.editor;
  ImDrawList *dl = f.dl;
  const Caret_Look look = v.focused ? caret_look(caret_blinking, f.now - v.blink_epoch) : Caret_Look{};
  const bool visible = look.alpha > 0;
  uint32_t colour = editor_colour(&theme::Editor_Colors::cursor);
  if (!v.focused)
    colour = scale_alpha(colour, 0.375f);
  else if (look.alpha < 1)
    colour = scale_alpha(colour, look.alpha);
  auto [lo, hi] = selections_in_view(v);
  // The modal engine's carets replace the selections' heads: a Visual block shows one caret
  // although the editor holds a selection per line.
  if (!v.modal_carets.empty()) {
    // The range from selections_in_view indexes selections and does not fit this list, so the loop
    // takes all modal carets and caret_row drops those off screen.
    lo = 0;
    hi = int64_t(v.modal_carets.size());
  }
  for (int64_t i = lo; i < hi; i++) {
    const int64_t head = v.modal_carets.empty() ? ed.selections[size_t(i)].head : v.modal_carets[size_t(i)];
    const View_Row *row = caret_row(v, head);
    if (!row)
      continue;
    const float cx = caret_x(v, *row, head);
    // Half of the missing height goes to each side, so the caret shrinks toward the row's middle.
    // At a height of 1/2 on a 20 unit row, 5 units go from top and bottom.
    const float shrink = v.row_height * (1 - look.height) / 2;
    const float top = row->y + shrink, bottom = row->y + v.row_height - shrink;
    // Set before the visibility check, so the window keeps a current caret position during the
    // hidden half of a blink too.
    if (i == ed.primary && f.window) {
      f.window->caret_rect[0] = cx;
      f.window->caret_rect[1] = top;
      f.window->caret_rect[2] = 2;
      f.window->caret_rect[3] = v.row_height;
    }
    if (!visible)
      continue;
    if (v.cursor_shape == Cursor_Shape::Bar) {
      dl->AddRectFilled(ImVec2(cx, top + 2), ImVec2(cx + 2, bottom - 2), colour);
      continue;
    }
    const int64_t next = editor::next_grapheme(ed, head);
    // At the end of a line there is no character to cover: the caret is one cell wide and cluster
    // stays empty, so nothing is redrawn on top of it.
    int64_t cells = 1;
    std::string cluster;
    Cluster_Paint paint;
    if (next > head && head < editor::content_end(ed, row->line)) {
      cluster = editor::read_text(ed, head, next);
      paint = cluster_paint(cluster, 0);
      // On a tab the caret covers just one cell, not the whole gap; a wide character gets its full
      // width.
      cells = paint.kind == Cluster_Kind::Tab ? 1 : std::max<int64_t>(paint.cells, 1);
    }
    float x0 = cx, x1 = cx + v.cell_width * float(cells);
    // Inside a right-to-left box the visual order differs from the text order, so the caret takes
    // its edges from the item that holds the head.
    for (const Rtl_Box &b : rtl_boxes_of(v, *row))
      for (const Rtl_Item &it : b.items)
        if (it.start <= head && head < it.end) {
          x0 = box_left(v, *row, b) + it.x0;
          x1 = box_left(v, *row, b) + it.x1;
        }
    if (v.cursor_shape == Cursor_Shape::Underline) {
      dl->AddRectFilled(ImVec2(x0, bottom - 3), ImVec2(x1, bottom - 1), colour);
    } else if (v.focused) {
      dl->AddRectFilled(ImVec2(x0, top + 1), ImVec2(x1, bottom - 1), colour);
      // The filled block hides the character beneath, so it is drawn again in the base colour.
      // Spaces and tabs have nothing to show.
      if (!cluster.empty() && paint.kind != Cluster_Kind::Tab && cluster != " ") {
        const uint32_t base = palette(&theme::Palette::base);
        if (paint.kind == Cluster_Kind::Text)
          draw_mono(v, dl, base, cluster, 0, x0, row_text_y(v, *row));
        else
          draw_cluster(v, dl, cluster, paint, base, base, fonts::Font_Style::Regular, x0, row_text_y(v, *row));
      }
    } else {
      // An outline leaves the character readable, so no redraw is needed.
      dl->AddRect(ImVec2(x0, top + 1), ImVec2(x1, bottom - 1), colour, 0, 0, 1);
    }
  }
}

// Must run after paint_text, which updates widest_column. The scroll positions it changes take
// effect in the next frame's layout.
void paint_scrollbars(Frame &f, float full_w) {
  View &v = f.view;
  ImDrawList *dl = f.dl;
  if (f.g.vertical_bar) {
    const float sx = f.x + full_w - SCROLLBAR;
    const float viewport = float(std::max<int64_t>(1, int64_t(std::trunc(v.text_h / v.row_height))));
    // The vertical bar counts document lines, not wrapped rows. Content is never less than the
    // viewport, so a short document gives a full-length range.
    const float content = std::max(float(editor::line_count(*v.editor)), viewport);
    const float position = v.rows.empty() ? 0 : float(v.rows.front().line);
    const std::vector<Scroll_Mark> marks = editor_scroll_marks(v, f.h, content);
    Scrollbar_Result res = draw_scrollbar(v.vscroll_state, dl, marks.data(), int64_t(marks.size()), 0, sx, f.y,
                                          SCROLLBAR, f.h, position, viewport, content);
    if (res.changed) {
      // The clamp needs a line count of at least 1, since its upper bound must not fall below 0.
      const int64_t line = std::clamp<int64_t>(int64_t(std::trunc(res.position)), 0, editor::line_count(*v.editor) - 1);
      v.scroll = {line, 0, 0};
    }
  }
  if (f.g.horizontal_bar) {
    // One cell beyond the widest column plus 8 units: a widest column of 99 with 8 unit cells
    // gives 808.
    const float content = 8 + v.cell_width * float(v.widest_column + 1);
    Scrollbar_Result res = draw_scrollbar(v.hscroll_state, dl, nullptr, 0, 1, v.text_x, v.text_y + v.text_h, v.text_w,
                                          SCROLLBAR, v.scroll_x, v.text_w, content);
    if (res.changed)
      v.scroll_x = res.position;
  }
}

}

// si and oi are the caller's cursors and only move forward, so offsets must not decrease between
// calls that share them and both lists must be in order. This makes a whole pass linear.
Text_Style style_at(const View &view, size_t &si, size_t &oi, int64_t offset, Text_Style def) {
  Text_Style out{def.colour, {0, 0, 0, 0}};
  while (si < view.spans.size() && offset >= view.spans[si].end) si++;
  if (si < view.spans.size() && view.spans[si].start <= offset) {
    const syntax::Capture_Style cs = syntax::capture_style(syntax_theme, view.spans[si].capture);
    // A colour of 0 means the capture sets none, and the default stays.
    out.colour = cs.colour ? cs.colour : def.colour;
    out.bytes[0] = uint8_t(cs.font_style);
  }
  while (oi < view.style_overrides.size() && offset >= view.style_overrides[oi].end) oi++;
  // An override replaces the whole style, font bits included, rather than blending with the syntax
  // colour.
  if (oi < view.style_overrides.size() && view.style_overrides[oi].start <= offset)
    out = view.style_overrides[oi].style;
  return out;
}

float row_text_y(const View &view, const View_Row &row) {
  const ImFontBaked *baked = ImGui::GetFontBaked();
  // ImGui's Descent is negative, so the subtraction adds up the full height: 15 and -4 give 19. In
  // a 24 unit row that leaves an offset of 2.5, which at density 1 snaps to 3.
  const float h = baked ? baked->Ascent - baked->Descent : view.size;
  return row.y + snap_to((view.row_height - h) * 0.5f, density());
}

void draw_mono(View &view, ImDrawList *dl, uint32_t colour, std::string_view text, int style, float x, float y) {
  if (text.empty())
    return;
  // A style outside 0 to 3, or one without a font of its own, falls back to the view's main font.
  ImFont *font = style >= 0 && style < 4 && view.fonts[style] ? view.fonts[style] : view.font;
  const bool push = font && font != ImGui::GetFont();
  if (push)
    ImGui::PushFont(font, view.size);
  // Declared out here because shown may point into it and must stay valid until the text is added.
  std::string big;
  char *out = view.run_scratch;
  // Four output bytes are reserved per input byte. Short runs use the view's buffer and longer
  // ones allocate.
  if (text.size() * 4 > sizeof view.run_scratch) {
    big.resize(text.size() * 4);
    out = big.data();
  }
  std::string_view shown = font ? fonts::prepare_text(font, ImGui::GetFontBaked(), text, out) : text;
  add_text_px(dl, font ? font : ImGui::GetFont(), colour, shown, view.size > 0 ? view.size : ImGui::GetFontSize(), x,
              y);
  if (push)
    ImGui::PopFont();
}

// Draws the pending run, if there is one, then starts a new one at the given column and style.
// Callers that only want to break the run pass its own style back.
void flush_run(View &view, ImDrawList *dl, const View_Row &row, Text_Run &run, int64_t column, Text_Style style) {
  if (!run.text.empty()) {
    const uint32_t colour = run.style.colour ? run.style.colour : gui_color(look().palette.text);
    draw_mono(view, dl, colour, run.text, run.style.bytes[0] & 3, column_x(view, double(run.column)),
              row_text_y(view, row));
    run.text.clear();
  }
  run.column = column;
  run.style = style;
}

void fill_range(View &view, ImDrawList *dl, int64_t start, int64_t end, uint32_t colour, bool mark) {
  for (const View_Row &r : view.rows) {
    if (!(r.start <= end && start <= r.end))
      continue;
    if (start == end && r.start != start)
      continue;
    const int64_t a = std::max({start, r.start, r.lo}), b = std::min({end, r.end, r.hi});
    if (a < b)
      for (const Span_X &s : range_x(view, r, a, b))
        dl->AddRectFilled(ImVec2(s.x0, r.y), ImVec2(s.x1, r.y + view.row_height), colour);
    // Extends the fill 0.6 cells past rows the range runs beyond, so a selected line break shows
    // even on an empty line. For 3..12 over rows 0..5, 6..10 and 11..20, the first two get the
    // extension.
    if (mark && end > r.end) {
      const float bx = column_x(view, double(row_col(view, r, r.end)));
      dl->AddRectFilled(ImVec2(bx, r.y), ImVec2(bx + 0.6f * view.cell_width, r.y + view.row_height), colour);
    }
  }
}

// Runs one frame in a fixed order: geometry, scrolling, layout, mouse, painting, then the request
// for the next frame. One reading of the clock serves the whole frame, so scrolling and caret
// agree on the time.
void draw_editor(View &view, platform::Platform_Window *window, float x, float y, float w, float h) {
  const ImGuiIO &io = ImGui::GetIO();
  const float d = density();
  const int64_t now = platform::now_ns();
  const Frame_Geometry g = view_geometry(view, x, y, w, h, d, now);
  const bool pushed = view.font != nullptr;
  if (pushed)
    ImGui::PushFont(view.font, view.size);
  const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  const ImVec2 m = io.MousePos;

  Wheel_Input wheel;
  wheel.phased = window && window->scroll_precise;
  wheel.touching = window && window->scroll_touching;
  wheel.dt = io.DeltaTime;
  wheel.now = now;
  // Outside these conditions the wheel amounts keep their defaults, but view_wheel still runs so
  // that a motion in progress can continue.
  if (!view.embedded && (view.focused || hovered) && m.x >= x && m.x < x + view.gutter_width + view.text_w &&
      m.y >= y && m.y < y + view.text_h) {
    wheel.wheel = io.MouseWheel;
    wheel.wheel_h = io.MouseWheelH;
    wheel.shift = io.KeyShift && !io.KeyCtrl && !io.KeyAlt;
  }
  const bool spring = view_wheel(view, wheel);
  view_reveal(view);
  view_clamp(view);
  view_layout(view, d);
  // The horizontal clamp comes after layout, and if it moves the view the rows are laid out again,
  // so that painting uses rows for the final position.
  if (view_clamp_x(view))
    view_layout(view, d);

  Mouse_Input mouse;
  mouse.x = m.x;
  mouse.y = m.y;
  // Stops at the inner width, so a press on the vertical bar does not reach the text.
  mouse.inside = hovered && m.x >= x && m.x < x + g.w_inner && m.y >= y && m.y < y + h;
  // Clicks on the scrollbar belong to it.
  const bool on_hbar = g.horizontal_bar && m.y >= view.text_y + view.text_h;
  if (mouse.inside && !on_hbar) {
    for (int b = 0; b < 3; b++) mouse.clicked[b] = ImGui::IsMouseClicked(b);
    mouse.click_count = std::max(1, ImGui::GetMouseClickedCount(0));
  }
  // Held buttons are passed on wherever the pointer is, so a drag that began in the text carries
  // on outside it.
  for (int b = 0; b < 3; b++) mouse.down[b] = ImGui::IsMouseDown(b);
  mouse.alt = io.KeyAlt;
  mouse.shift = io.KeyShift;
  if (mouse.clicked[0] && io.KeyCtrl && !io.KeyAlt && !io.KeyShift && m.x >= view.text_x && m.y >= view.text_y &&
      m.y < view.text_y + view.text_h) {
    view.definition_clicked = true;
    view.definition_click_x = m.x, view.definition_click_y = m.y;
  }
  if (mouse.inside && m.x >= view.text_x && m.y < view.text_y + view.text_h)
    ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  // Fold markers and change marks in the gutter take their own clicks.
  const bool gutter_click = mouse.inside && m.x >= x + view.gutter_width - 19 && m.x < x + view.gutter_width;
  if (gutter_click && view.syntax)
    for (bool &c : mouse.clicked) c = false;
  // The clicks cleared above must be gone before this call. paint_gutter still sees them because
  // it asks ImGui directly.
  const bool dragging = view_mouse(view, mouse);

  ImDrawList *dl = ImGui::GetWindowDrawList();
  Frame f{view, window, dl, x, y, g.w_inner, h, g, d, now, hovered, m};
  dl->PushClipRect(ImVec2(x, y), ImVec2(x + g.w_inner, y + h), true);
  paint_gutter(f);
  // A second, narrower clip for the text area. The gutter is painted before it because the current
  // line band crosses both areas.
  dl->PushClipRect(ImVec2(view.text_x, view.text_y), ImVec2(view.text_x + view.text_w, view.text_y + view.text_h),
                   true);
  paint_backgrounds(f);
  paint_text(f);
  paint_overlays(f);
  paint_carets(f);
  dl->PopClipRect();
  dl->PopClipRect();
  // The vertical bar lies outside the inner width, so it needs a clip over the full view.
  dl->PushClipRect(ImVec2(x, y), ImVec2(x + w, y + h), true);
  paint_scrollbars(f, w);
  dl->PopClipRect();
  if (window) {
    // Without focus the caret is steady and needs no wake-up; a next of 0 asks for none either.
    if (view.focused)
      if (const Caret_Look look = caret_look(caret_blinking, now - view.blink_epoch); look.next > 0)
        platform::set_deadline(window, view.blink_epoch + look.next);
    // Scroll motion and drags change the view continuously, so the next frame is wanted at once
    // instead of at the blink deadline.
    if (spring || dragging)
      window->wants_frame = true;
  }
  if (pushed)
    ImGui::PopFont();
}

}
