/*
 * Turns one frame's size, wheel and mouse input into the scroll position, selections and visible
 * rows of an editor view. The state lives in `View`, so the steps depend on their order:
 * `view_geometry` sets the text area, cell width and wrap column that scrolling, clamping and
 * layout read, and `view_layout` rebuilds the `rows` that later steps measure. A scroll position
 * is a line, a wrapped row within it and a pixel remainder, so distances are found by stepping
 * rows. Version stamps tell a step whether the editor has changed since it last ran.
 */
#include "ui/view_frame.h"

#include "editor/columns.h"
#include "editor/selection.h"
#include "ui/rtl.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Used with the spring rate of 14 in `view_wheel`: a spring launched from rest position at
// velocity v swings out at most v / (14 * e).
constexpr float E = 2.7182817f;
// Compared with `<`, so a gap of exactly 150 ms between wheel events still belongs to the same
// gesture.
constexpr int64_t WHEEL_GESTURE_NS = 150000001;

// Zero counts as one digit; 1200 gives 4.
int64_t digits_of(int64_t n) {
  int64_t d = 1;
  while (n >= 10) {
    n /= 10;
    d++;
  }
  return d;
}

// Whole rows that fit: 205 px of text at 20 px a row gives 10. The result is at least 1, even for
// a tiny view or an unset row height.
int64_t page_rows(const View &view) {
  return std::max<int64_t>(1, view.row_height > 0 ? int64_t(std::trunc(view.text_h / view.row_height)) : 1);
}

// Rows from `from` down to `to` (row granularity), -1 when `to` is above; at most `limit`.
int64_t rows_between(View &view, Scroll from, Scroll to, int64_t limit) {
  if (to.line < from.line || (to.line == from.line && to.row < from.row))
    return -1;
  int64_t n = 0;
  from.pixel = 0;
  // Only an exact match of line and row ends the count early. If stepping passes over the target,
  // as with a line inside a fold, the count runs on to `limit` or to the last row of the text.
  while (n < limit && !(from.line == to.line && from.row == to.row)) {
    if (!step_row_down(view, from))
      break;
    n++;
  }
  return n;
}

// The pixels between two scroll positions, counted by stepping rows (bounded).
float pixels_between(View &view, Scroll a, Scroll b, int64_t limit) {
  // Rows are counted downwards and the sign is put back at the end. With 20 px rows, row 5 pixel 5
  // to row 7 pixel 3 is 2 * 20 + 3 - 5 = 38, and the reverse is -38.
  bool down = !scroll_before(b, a);
  Scroll from = down ? a : b, to = down ? b : a;
  int64_t rows = rows_between(view, from, to, limit);
  float px = float(std::max<int64_t>(rows, 0)) * view.row_height + to.pixel - from.pixel;
  return down ? px : -px;
}

}

Frame_Geometry view_geometry(View &view, float x, float y, float w, float h, float density, int64_t now) {
  Frame_Geometry g;
  g.vertical_bar = !view.embedded && w > SCROLLBAR_MIN_VIEW;
  g.w_inner = g.vertical_bar ? w - SCROLLBAR : w;
  editor::Editor &ed = *view.editor;
  // The stamp makes the blink restart and the reveal happen once per editor version, so scrolling
  // away from an unchanged caret is not undone in the next frame.
  if (ed.version != view.caret_stamp) {
    view.caret_stamp = ed.version;
    view.blink_epoch = now;
    view.reveal = true;
  }
  view.cell_width = view_cell_width(view, density);
  if (view.fixed_gutter) {
    view.gutter_width = 44;
  } else {
    // At least three digits, so the gutter keeps its width until the text reaches 1000 lines. With
    // 1200 lines and 8 px cells it is 4 * 8 + 42 = 74 px.
    const int64_t digits = std::max<int64_t>(3, digits_of(editor::line_count(ed)));
    view.gutter_width = view.cell_width * float(digits) + 18 + 5 + 19;
  }
  view.text_x = x + view.gutter_width;
  view.text_y = y;
  view.text_w = g.w_inner - view.gutter_width;
  view.text_h = h;
  if (ed.settings.word_wrap && !view.embedded && view.cell_width > 0) {
    view.scroll_x = 0;
    // The floor of 20 columns also covers a text width that is tiny or negative: a result of 0
    // would mean that wrapping is off.
    view.wrap_column = std::max<int64_t>(int64_t(std::trunc((view.text_w - 12) / view.cell_width)), 20);
  } else {
    view.wrap_column = 0;
    // `widest_column` is measured by `view_clamp_x` from rows already laid out, so the bar
    // reflects the text seen so far and not the whole buffer.
    const float need = std::max(0.0f, 8 + view.cell_width * float(view.widest_column + 1) - view.text_w);
    if (g.vertical_bar && need > 0) {
      g.horizontal_bar = true;
      // The bar's height must leave the text area before paging, clamping and layout read
      // `text_h`; otherwise the last row would lie under the bar.
      view.text_h -= SCROLLBAR;
    }
  }
  return g;
}

float rubber(const View &view, float r) {
  const float L = 3 * view.row_height;
  // Also keeps the division by L below from running with a zero row height.
  if (!(L > 0))
    return 0;
  // Grows with the pull but stays below L. With 20 px rows L is 60, and a pull of 60 gives 60 * (1
  // - 1 / 1.55), about 21 px.
  const float m = L * (1 - 1 / (std::fabs(r) * 0.55f / L + 1));
  return r < 0 ? -m : m;
}

// Locks a gesture to one axis, scrolls along it, turns what the edge refused into an elastic
// offset or velocity, and lastly advances the spring if no fingers are down.
bool view_wheel(View &view, const Wheel_Input &in) {
  const float L = 3 * view.row_height;
  if (in.touching) {
    // Fingers catch a moving spring: its velocity is dropped but its offset stays, and the next
    // pull continues from there.
    view.overscroll_velocity = 0;
    view.overscrolled = view.overscroll != 0;
  }
  // Shift with a plain mouse wheel scrolls sideways, as Linux programs do.
  const bool sideways = in.shift && !in.phased && in.wheel_h == 0;
  const float wheel = sideways ? 0 : in.wheel, wheel_h = sideways ? in.wheel : in.wheel_h;
  // Three rows per wheel unit, negated because a positive wheel means up while a positive scroll
  // moves down the text.
  float dy = view.row_height * wheel * -3;
  float dx = view.wrap_column == 0 ? view.cell_width * wheel_h * -3 : 0;
  if (in.touching && !view.touching)
    view.gesture_new = true;
  view.touching = in.touching;
  if (dy != 0 || dx != 0) {
    // Within a gesture the axis chosen by its first movement stays, so a slightly slanted swipe
    // does not drift. Each event renews the time window; a fresh touch or a longer pause chooses
    // again, and a tie goes to vertical.
    if (!view.gesture_new && in.now - view.wheel_last < WHEEL_GESTURE_NS && view.wheel_last != 0) {
      view.wheel_last = in.now;
    } else {
      view.gesture_new = false;
      view.wheel_horizontal = std::fabs(dy) < std::fabs(dx);
      view.wheel_last = in.now;
    }
    if (view.wheel_horizontal)
      dy = 0;
    else
      dx = 0;
    if (dy != 0) {
      if (!in.phased) {
        // A plain wheel gets no elastic edge. Going past the maximum is possible here, and
        // `view_clamp` takes it back.
        scroll_by(view, dy);
      } else {
        auto scroll_normally = [&] {
          // The distance really scrolled is measured after clamping to the maximum, and whatever
          // part of `dy` is missing is the push against the edge. Less than half a pixel counts as
          // rounding.
          const Scroll before = view.scroll;
          scroll_by(view, dy);
          const Scroll top = max_scroll(view);
          if (scroll_before(top, view.scroll))
            view.scroll = top;
          const float moved = pixels_between(view, before, view.scroll, page_rows(view) * 4 + 8);
          const float leftover = dy - moved;
          if (std::fabs(leftover) >= 0.5f) {
            if (in.touching) {
              view.overscroll = rubber(view, leftover);
              view.overscrolled = true;
            } else if (!view.overscrolled && in.dt > 0) {
              // Momentum hitting the edge launches the spring once, as `overscrolled` blocks
              // another launch until it settles. The limit keeps the swing within L: with 20 px
              // rows it is 60 * 14 * e, about 2283 px/s, which peaks at 60 px.
              view.overscroll_velocity = std::clamp(leftover / in.dt, -L * 14 * E, L * 14 * E);
              view.overscrolled = true;
            }
          }
        };
        if (view.overscroll == 0 && view.overscroll_velocity == 0) {
          scroll_normally();
        } else if (in.touching) {
          const float o = view.overscroll;
          const float sign = o < 0 ? -1.0f : 1.0f;
          // Inverts `rubber` to recover the raw pull behind the current offset, then adds the new
          // movement, so pulling out and back follows one curve. With L = 60, an offset of about
          // 21.3 stands for a raw pull of 60.
          const float r = dy + std::fabs(o) * (L * sign / 0.55f) / (L - std::fabs(o));
          // The pull has come back to the edge or crossed it, so the elastic state ends and `dy`
          // scrolls the text again.
          if (o * r <= 0) {
            view.overscroll = 0;
            view.overscrolled = false;
            scroll_normally();
          } else {
            view.overscroll = rubber(view, r);
            view.overscrolled = true;
          }
        }
      }
    }
    if (dx != 0) {
      // Including the current `scroll_x` means that a position already past the widest row is not
      // yanked back by a small movement; it just cannot go further right.
      const float m =
          std::max({8 + view.cell_width * float(view.widest_column + 1) - view.text_w, 0.0f, view.scroll_x});
      view.scroll_x = std::clamp(view.scroll_x + dx, 0.0f, m);
    }
  }
  // The spring pulls the elastic offset back once the fingers are off.
  if (!in.touching && (view.overscroll != 0 || view.overscroll_velocity != 0)) {
    // A long frame advances the spring by at most 1/60 s, so a stall does not make it jump.
    const float dt = std::min(in.dt, 1.0f / 60);
    const float k = std::exp(-14 * dt);
    // Closed-form step of a critically damped spring, which returns without oscillating. `a` must
    // be taken before `overscroll` changes, since both updates use the old state. From 60 px at
    // rest, one step of 1/60 s gives about 0.79 * (60 + 14) = 58.6.
    const float a = 14 * view.overscroll + view.overscroll_velocity;
    view.overscroll = k * (view.overscroll + a * dt);
    view.overscroll_velocity = k * (view.overscroll_velocity - 14 * a * dt);
    // Both values must be small: a freshly launched spring has a near-zero offset but a high
    // velocity.
    if (std::fabs(view.overscroll) < 0.5f && std::fabs(view.overscroll_velocity) < 20) {
      view.overscroll = 0;
      view.overscroll_velocity = 0;
      view.overscrolled = false;
    }
    return true;
  }
  return false;
}

void view_reveal(View &view) {
  if (!view.reveal)
    return;
  // Cleared before the empty check, so a request made without selections is dropped and not kept
  // for later.
  view.reveal = false;
  editor::Editor &ed = *view.editor;
  if (ed.selections.empty())
    return;
  const int64_t head = ed.selections[size_t(ed.primary)].head;
  const int64_t line = editor::line_of(ed, head);
  // Folds can nest, so unfolding repeats until the line shows; the guard bounds the loop. It has
  // to come before the row distance is measured, because stepping skips hidden lines.
  for (int guard = 0; guard < 1000 && hidden_by(view, line).hidden; guard++) unfold_at(view, line);
  const int64_t row = row_of_offset(view, line, head);
  const int64_t n = page_rows(view);
  // -1 means the caret is above the top row. The cap keeps a far jump cheap, as any distance
  // beyond the page is handled alike.
  const int64_t dist = rows_between(view, view.scroll, {line, row, 0}, n * 4 + 8);
  const bool centred = view.reveal_centred;
  view.reveal_centred = false;
  // Centring is for a caret outside the page; one already on it falls through to the margin rules
  // below.
  if (centred && (dist < 0 || dist >= n)) {
    view.scroll = {line, row, 0};
    scroll_by(view, -float(n / 2) * view.row_height);
  } else if (dist <= 2) {
    view.scroll = {line, row, 0};
    scroll_by(view, -float(std::min<int64_t>(line + row, 3)) * view.row_height);
  } else if (dist > n - 4) {
    view.scroll = {line, row, 0};
    // Puts the caret n - 4 rows down, leaving three below it. With a page of 30 rows that is row
    // 26 from the top.
    scroll_by(view, -float(std::max<int64_t>(n - 4, 0)) * view.row_height);
  }
  if (view.wrap_column == 0) {
    float x = view.cell_width * float(editor::visual_column(ed, head).value);
    // Inside a right-to-left box the caret sits at its item's trailing edge (rows of the last frame).
    for (const View_Row &r : view.rows) {
      if (r.line != line || head < r.start || head > r.end)
        continue;
      for (const Rtl_Box &b : rtl_boxes_of(view, r))
        for (const Rtl_Item &it : b.items)
          if (it.start < head && head <= it.end)
            x = (it.rtl ? it.x0 : it.x1) + view.cell_width * float(editor::visual_column(ed, b.start).value);
      break;
    }
    // The scroll leaves more room than the trigger needs, so typing on does not scroll at every
    // character. With 8 px cells and a width of 800, a caret at 1000 exceeds 736, the scroll
    // becomes 296 and the caret lands at 704.
    if (x < view.scroll_x + 4 * view.cell_width)
      view.scroll_x = std::max(x - 8 * view.cell_width, 0.0f);
    else if (x > view.scroll_x + view.text_w - 8 * view.cell_width)
      view.scroll_x = x - view.text_w + 12 * view.cell_width;
  }
}

void view_clamp(View &view) {
  if (view.embedded)
    return;
  const Scroll top = max_scroll(view);
  if (scroll_before(top, view.scroll))
    view.scroll = top;
}

bool view_clamp_x(View &view) {
  editor::Editor &ed = *view.editor;
  const uint64_t text = ed.buffer ? ed.buffer->version : 0;
  if (text == view.clamp_x_stamp)
    return false;
  view.clamp_x_stamp = text;
  if (ed.version != view.widest_stamp) {
    view.widest_stamp = ed.version;
    // Restarts the measurement, so deleting the longest line can shrink the range; rows below add
    // to it.
    view.widest_column = 0;
  }
  for (const View_Row &r : view.rows) view.widest_column = std::max(view.widest_column, row_col(view, r, r.end));
  if (view.embedded || view.wrap_column != 0)
    return false;
  float limit = std::max(0.0f, 8 + view.cell_width * float(view.widest_column + 1) - view.text_w);
  // The room that bringing the caret into view leaves after it stays.
  if (!ed.selections.empty()) {
    const int64_t head = ed.selections[size_t(ed.primary)].head;
    const float x = view.cell_width * float(editor::visual_column(ed, head).value);
    // The same 12 cells as in `view_reveal`; a smaller allowance here would undo its scroll.
    limit = std::max(limit, x - view.text_w + 12 * view.cell_width);
  }
  if (!(view.scroll_x > limit))
    return false;
  view.scroll_x = limit;
  return true;
}

void view_layout(View &view, float density) {
  view.rows.clear();
  view.filler_bands.clear();
  editor::Editor &ed = *view.editor;
  const float d = density > 0 ? density : 1;
  // Snaps the first row to whole device pixels: at density 2, 10.3 becomes 10.5. A positive
  // overscroll moves the rows up.
  float y = std::round((view.text_y - view.scroll.pixel - view.overscroll) * d) / d;
  const float bottom = view.text_y + view.text_h;
  const float rh = view.row_height;
  if (!(rh > 0))
    return;
  if (view.fillers_above > 0) {
    view.filler_bands.push_back({y, y + rh * float(view.fillers_above)});
    y += rh * float(view.fillers_above);
  }
  // Skips fillers that belong at or above the top line. This and the loop below rely on `fillers`
  // being in line order.
  size_t filler = 0;
  while (filler < view.fillers.size() && view.fillers[filler].line <= view.scroll.line) filler++;
  const int64_t lines = editor::line_count(ed);
  const bool long_window = view.wrap_column == 0 && view.cell_width > 0;
  int64_t L = std::clamp<int64_t>(view.scroll.line, 0, lines - 1);
  bool first_line = true;
  while (y < bottom && L < lines) {
    editor::Row_Starts starts = line_rows(view, L);
    const int64_t line_start = starts[0];
    const int64_t end = editor::content_end(ed, L);
    // The stored row can be stale after the line was edited or wrapped anew, so it is clamped to
    // the rows that exist.
    int64_t r = first_line ? std::clamp<int64_t>(view.scroll.row, 0, int64_t(starts.size()) - 1) : 0;
    for (; r < int64_t(starts.size()) && y < bottom; r++) {
      View_Row row;
      row.line = L;
      row.start = starts[size_t(r)];
      row.end = r + 1 < int64_t(starts.size()) ? starts[size_t(r + 1)] : end;
      row.first = r == 0;
      row.y = y;
      row.lo = row.start;
      row.hi = row.end;
      if (long_window && end - line_start > editor::LONG_LINE - 1) {
        // A very long line draws only the columns around the visible ones.
        int64_t c0 = int64_t(std::trunc(view.scroll_x / view.cell_width)) - 64;
        int64_t c1 = int64_t(std::trunc((view.scroll_x + view.text_w) / view.cell_width)) + 64;
        // Columns on screen include inlay cells, so they are turned into text columns before the
        // offset lookup.
        if (!view.inlays.empty()) {
          c0 = text_column(view, line_start, end, c0, 0);
          c1 = text_column(view, line_start, end, c1, 1);
        }
        row.lo = std::clamp(
            editor::offset_at_visual_column(ed, base::Line(L), base::Visual_Column(std::max<int64_t>(c0, 0))),
            row.start, row.end);
        // Clamped from `row.lo`, so the range cannot be inverted and may be empty.
        row.hi =
            std::clamp(editor::offset_at_visual_column(ed, base::Line(L), base::Visual_Column(c1)), row.lo, row.end);
      }
      view.rows.push_back(row);
      y += rh;
    }
    first_line = false;
    int64_t next = L + 1;
    editor::Hidden_Lines h = hidden_span(view, next);
    if (h.hidden)
      next = h.last + 1;
    // Uses `next` after the fold was skipped, so fillers attached to hidden lines still get their
    // band.
    while (filler < view.fillers.size() && view.fillers[filler].line <= next) {
      view.filler_bands.push_back({y, y + rh * float(view.fillers[filler].count)});
      y += rh * float(view.fillers[filler].count);
      filler++;
    }
    L = next;
  }
}

// Presses are handled first and return at once; the rest continues a drag that an earlier press
// started through `drag_mode` and its anchor.
bool view_mouse(View &view, const Mouse_Input &in) {
  editor::Editor &ed = *view.editor;
  if (in.inside && in.clicked[0]) {
    view.focused = true;
    const Hit hit = hit_test(view, in.x, in.y);
    // Tested before the click count and the single modifiers, as either would otherwise claim the
    // press. The primary selection's anchor becomes the fixed corner.
    if (in.alt && in.shift) {
      view.drag_mode = Drag_Mode::Column;
      const editor::Selection &p = ed.selections[size_t(ed.primary)];
      view.column_anchor_line = editor::line_of(ed, p.anchor);
      view.column_anchor_col = editor::visual_column(ed, p.anchor).value;
      editor::column_select(ed, base::Line(view.column_anchor_line), base::Visual_Column(view.column_anchor_col),
                            base::Line(hit.line), base::Visual_Column(hit.column));
    } else if (in.click_count >= 3) {
      view.drag_mode = Drag_Mode::Lines;
      view.drag_anchor = hit.offset;
      editor::select_lines_between(ed, hit.offset, hit.offset);
    } else if (in.click_count == 2) {
      view.drag_mode = Drag_Mode::Words;
      view.drag_anchor = hit.offset;
      editor::select_words_between(ed, hit.offset, hit.offset);
    } else if (in.alt) {
      view.drag_mode = Drag_Mode::None;
      editor::add_cursor(ed, hit.offset);
    } else if (in.shift) {
      view.drag_mode = Drag_Mode::Extend;
      editor::extend_to(ed, hit.offset);
      // Read after `extend_to`, so dragging on keeps the original anchor and not the point
      // pressed.
      view.drag_anchor = ed.selections[size_t(ed.primary)].anchor;
    } else {
      view.drag_mode = Drag_Mode::Extend;
      view.drag_anchor = hit.offset;
      editor::select_range(ed, hit.offset, hit.offset);
    }
    // Remembers which side of the offset was hit, for `caret_x`. The stamp is taken after the
    // selection calls above, so it matches the version they leave behind.
    view.affinity_trailing = view.trailing_hit && ed.selections[size_t(ed.primary)].head == hit.offset;
    view.affinity_offset = hit.offset;
    view.affinity_stamp = ed.version;
    return false;
  }
  if (in.inside && in.clicked[1]) {
    view.focused = true;
    const Hit hit = hit_test(view, in.x, in.y);
    bool inside_selection = false;
    // A press on either end of a selection counts as inside it, so the menu acts on the selected
    // text.
    for (const editor::Selection &s : ed.selections)
      if (!s.empty() && s.start() <= hit.offset && hit.offset <= s.end())
        inside_selection = true;
    if (!inside_selection)
      editor::select_range(ed, hit.offset, hit.offset);
    view.menu_request = true;
    return false;
  }
  if (in.inside && in.clicked[2] && view.middle_click_pastes) {
    view.focused = true;
    const Hit hit = hit_test(view, in.x, in.y);
    // The caret moves first, and the paste itself is left to whoever reads the request.
    editor::select_range(ed, hit.offset, hit.offset);
    view.drag_mode = Drag_Mode::None;
    view.primary_paste_request = true;
    return false;
  }
  if (in.inside && in.clicked[2]) {
    const Hit hit = hit_test(view, in.x, in.y);
    view.drag_mode = Drag_Mode::Column;
    view.column_anchor_line = hit.line;
    view.column_anchor_col = hit.column;
    editor::column_select(ed, base::Line(hit.line), base::Visual_Column(hit.column), base::Line(hit.line),
                          base::Visual_Column(hit.column));
    return false;
  }
  if (view.drag_mode == Drag_Mode::None)
    return false;
  // The release ends the drag where the button came up: a move and the release can arrive in
  // one frame, and the selection must not stop short of the release point.
  const bool released = !in.down[0] && !in.down[2];
  bool more = false;
  if (!released && in.y < view.text_y) {
    // The speed grows with the distance: 40 px outside the text scrolls 20 px per frame.
    scroll_by(view, (in.y - view.text_y) * 0.5f);
    more = true;
  } else if (!released && in.y > view.text_y + view.text_h) {
    scroll_by(view, (in.y - (view.text_y + view.text_h)) * 0.5f);
    more = true;
  }
  // The rows still describe the position before the scroll, and the hit test below needs the new
  // ones.
  if (more)
    view_layout(view, 1);
  const Hit hit = hit_test(view, in.x, in.y);
  switch (view.drag_mode) {
  case Drag_Mode::Extend:
    // From where the press was, once the pointer has left it: a caret another part moved while the
    // button is held (a modal editor keeps it off a line's end) is no selection's anchor.
    if (hit.offset != view.drag_anchor || !ed.selections[size_t(ed.primary)].empty())
      editor::select_range(ed, view.drag_anchor, hit.offset);
    break;
  case Drag_Mode::Words: editor::select_words_between(ed, view.drag_anchor, hit.offset); break;
  case Drag_Mode::Lines: editor::select_lines_between(ed, view.drag_anchor, hit.offset); break;
  case Drag_Mode::Column:
    editor::column_select(ed, base::Line(view.column_anchor_line), base::Visual_Column(view.column_anchor_col),
                          base::Line(hit.line), base::Visual_Column(hit.column));
    break;
  case Drag_Mode::None: break;
  }
  // Comes after the selection update, so the release point is included.
  if (released) {
    view.drag_mode = Drag_Mode::None;
    return false;
  }
  return more;
}

}
