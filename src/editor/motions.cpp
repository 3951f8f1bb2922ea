/*
 * Works out where cursors go. The helpers take an offset and return another without touching a
 * selection; `move` runs them for every selection and then settles the anchor and the goal column.
 * The word helpers split one line into glyphs, walk over glyph indexes by character class and turn
 * the final index back into an offset. Vertical motions step through visual rows instead and
 * remember the column they aim for.
 */
#include "editor/motions.h"

#include "editor/columns.h"

#include <algorithm>

namespace editor {

namespace {

// One line's glyphs with where the line starts.
struct Line_Glyphs {
  int64_t line;
  int64_t start;
  Glyph_List list;

  Char_Class cls(int64_t i) const { return list.glyphs[i].cls; }
  char32_t r(int64_t i) const { return list.glyphs[i].r; }
  // Callers also pass the glyph count, for the position after the last glyph.
  int64_t at(int64_t i) const { return start + list.start(i); }
  // The first glyph whose start is at or after the offset; the glyph count when none.
  int64_t first_at_or_after(int64_t offset) const {
    // Glyph offsets are relative to the line's start and must ascend for the binary search. An
    // offset inside a glyph yields the next one.
    int64_t rel = offset - start;
    auto it =
        std::partition_point(list.glyphs.begin(), list.glyphs.end(), [&](const Glyph &g) { return g.offset < rel; });
    return it - list.glyphs.begin();
  }
};

Line_Glyphs line_glyphs(const Editor &ed, const Line_Span &l) {
  return {l.line, l.start, glyphs_of(read_text(ed, l.start, l.end))};
}

}

// At a line's start it steps over the whole break to the end of the previous line's content; at
// the start of the text it stays put.
int64_t left_of(const Editor &ed, int64_t offset) {
  int64_t line = line_of(ed, offset), start = line_start(ed, line);
  if (offset != start)
    return prev_grapheme_in(ed, offset, start);
  if (line > 0)
    return content_end(ed, line - 1);
  return offset;
}

int64_t right_of(const Editor &ed, int64_t offset) {
  Line_Span l = line_span_at(ed, offset);
  if (offset < l.end)
    return next_grapheme_in(ed, offset, l.end);
  if (l.line + 1 < line_count(ed))
    return line_start(ed, l.line + 1);
  return offset;
}

int64_t word_right(const Editor &ed, int64_t offset) {
  Line_Span l = line_span_at(ed, offset);
  // From a line's end the search goes on in the next line, so one call crosses both the break and
  // the first word there. If only blanks follow, it stops at that line's end.
  if (offset >= l.end && l.line + 1 < line_count(ed)) {
    l = line_span(ed, l.line + 1);
    offset = l.start;
  }
  Line_Glyphs g = line_glyphs(ed, l);
  int64_t n = g.list.size(), i = g.first_at_or_after(offset);
  while (i < n && g.cls(i) == Char_Class::Blank) i++;
  if (i >= n)
    return g.at(n);
  Char_Class k = g.cls(i);
  // One punctuation character right before a word goes with the word, as in ".name".
  if (k == Char_Class::Punct && i + 1 < n && g.cls(i + 1) == Char_Class::Word) {
    i++;
    k = Char_Class::Word;
  }
  while (i < n && g.cls(i) == k) i++;
  return g.at(i);
}

// Mirrors word_right: from a line's start it carries on at the end of the previous line, then
// drops blanks before choosing what to cross.
int64_t word_left(const Editor &ed, int64_t offset) {
  Line_Span l = line_span_at(ed, offset);
  if (offset == l.start && l.line > 0) {
    l = line_span(ed, l.line - 1);
    offset = l.end;
  }
  Line_Glyphs g = line_glyphs(ed, l);
  int64_t n = g.list.size(), d = g.first_at_or_after(offset);
  while (d > 0 && g.cls(d - 1) == Char_Class::Blank) d--;
  if (d == 0)
    return g.start;
  Char_Class k = g.cls(d - 1);
  auto back_over = [&](int64_t j, Char_Class c) {
    while (j > 0 && g.cls(j - 1) == c) j--;
    return j;
  };
  int64_t j;
  if (k == Char_Class::Punct && d < n && g.cls(d) == Char_Class::Word) {
    // Between a punctuation character and a word, as in "a.b" after the point.
    if (d == 1)
      return g.start;
    // Several punctuation characters are crossed as a run, so "a..b" from before the b goes to 1.
    // A single one goes together with the blanks and the run before it: "foo .b" from before the b
    // goes to 0.
    if (g.cls(d - 2) == Char_Class::Punct) {
      j = back_over(d, Char_Class::Punct);
    } else {
      j = back_over(d - 1, Char_Class::Blank);
      if (j > 0)
        j = back_over(j, g.cls(j - 1));
    }
  } else {
    j = back_over(d, k);
  }
  return g.at(j);
}

// Unlike word_left, a call at a line's start only moves to the end of the previous line. Otherwise
// it crosses one punctuation run, or any underscores and then one part of a word: "foo_bar" from
// its end stops at 4.
int64_t subword_left(const Editor &ed, int64_t offset) {
  Line_Span l = line_span_at(ed, offset);
  if (offset == l.start)
    return l.line > 0 ? content_end(ed, l.line - 1) : offset;
  Line_Glyphs g = line_glyphs(ed, l);
  int64_t G = g.first_at_or_after(offset);
  while (G > 0 && g.cls(G - 1) == Char_Class::Blank) G--;
  if (G == 0)
    return g.start;
  if (g.cls(G - 1) == Char_Class::Punct) {
    while (G > 0 && g.cls(G - 1) == Char_Class::Punct) G--;
    return g.at(G);
  }
  int64_t F = G;
  while (F > 0 && g.r(F - 1) == '_') F--;
  if (F > 0 && g.cls(F - 1) == Char_Class::Word) {
    F--;
    while (F > 0 && g.cls(F - 1) == Char_Class::Word && g.r(F - 1) != '_' && !part_break(g.list, F)) F--;
  }
  return g.at(F);
}

int64_t subword_right(const Editor &ed, int64_t offset) {
  Line_Span l = line_span_at(ed, offset);
  if (offset >= l.end)
    return l.line + 1 < line_count(ed) ? line_start(ed, l.line + 1) : offset;
  Line_Glyphs g = line_glyphs(ed, l);
  int64_t n = g.list.size(), i = g.first_at_or_after(offset);
  while (i < n && g.cls(i) == Char_Class::Blank) i++;
  if (i >= n)
    return g.at(n);
  if (g.cls(i) == Char_Class::Punct) {
    while (i < n && g.cls(i) == Char_Class::Punct) i++;
    return g.at(i);
  }
  while (i < n && g.r(i) == '_') i++;
  if (i < n && g.cls(i) == Char_Class::Word) {
    // The first glyph is taken without a test, because a part_break at the part's own start would
    // otherwise stop the motion before it moved.
    i++;
    while (i < n && g.cls(i) == Char_Class::Word && g.r(i) != '_' && !part_break(g.list, i)) i++;
  }
  return g.at(i);
}

// Finds the stretch of same-class glyphs around an offset, as a half-open range within one line.
// With words_only, only a word counts; when nothing fits, the result is false with an empty range
// at the offset.
Run run_at(const Editor &ed, int64_t offset, bool words_only) {
  Line_Glyphs g = line_glyphs(ed, line_span_at(ed, offset));
  int64_t n = g.list.size(), e = g.first_at_or_after(offset);
  Char_Class k;
  if (!words_only) {
    if (n == 0)
      return {false, offset, offset};
    // At the line's end there is no glyph to the right, so the last one is used.
    if (e >= n)
      e = n - 1;
    k = g.cls(e);
  } else {
    // The word just before the offset wins over what follows it.
    if ((e >= n || g.cls(e) != Char_Class::Word) && e > 0 && g.cls(e - 1) == Char_Class::Word)
      e--;
    if (e >= n || g.cls(e) != Char_Class::Word)
      return {false, offset, offset};
    k = Char_Class::Word;
  }
  int64_t s = e, t = e + 1;
  while (s > 0 && g.cls(s - 1) == k) s--;
  while (t < n && g.cls(t) == k) t++;
  return {true, g.at(s), g.at(t)};
}

void move(Editor &ed, Motion motion, bool extend, const Viewport &vp) {
  Cursor_State before = cursor_begin(ed);
  int64_t len = text_length(ed);
  for (Selection &s : ed.selections) {
    // Without extending, Left and Right on a non-empty selection only collapse it to its near edge
    // and do not step further. Their `continue` skips the code after the switch, so they set the
    // anchor and the goal column themselves.
    bool collapse = !extend && s.anchor != s.head;
    bool vertical = false;
    int64_t h = s.head;
    switch (motion) {
    case Motion::Left:
      if (collapse) {
        s.anchor = s.head = std::min(s.anchor, s.head);
        s.goal_column = NO_GOAL;
        continue;
      }
      h = left_of(ed, h);
      break;
    case Motion::Right:
      if (collapse) {
        s.anchor = s.head = std::max(s.anchor, s.head);
        s.goal_column = NO_GOAL;
        continue;
      }
      h = right_of(ed, h);
      break;
    case Motion::Word_Left: h = word_left(ed, h); break;
    case Motion::Word_Right: h = word_right(ed, h); break;
    case Motion::Subword_Left: h = subword_left(ed, h); break;
    case Motion::Subword_Right: h = subword_right(ed, h); break;
    case Motion::Line_Start: {
      auto [line, ls, ce] = line_span_at(ed, h);
      std::string text = read_text(ed, ls, ce);
      int64_t j = 0;
      while (j < int64_t(text.size()) && (text[j] == ' ' || text[j] == '\t')) j++;
      // Toggles between the first non-blank and the line start.
      h = h == ls + j ? ls : ls + j;
      break;
    }
    case Motion::Line_End: h = line_span_at(ed, h).end; break;
    case Motion::Document_Start: h = 0; break;
    case Motion::Document_End: h = len; break;
    case Motion::Up:
    case Motion::Down:
    case Motion::Page_Up:
    case Motion::Page_Down: {
      vertical = true;
      bool up = motion == Motion::Up || motion == Motion::Page_Up;
      bool page = motion == Motion::Page_Up || motion == Motion::Page_Down;
      int64_t rows = page ? std::max<int64_t>(1, vp.page_rows) : 1;
      if (collapse) {
        // A collapsing vertical motion starts from the edge it heads towards and forgets the old
        // goal column.
        h = up ? std::min(s.anchor, s.head) : std::max(s.anchor, s.head);
        s.goal_column = NO_GOAL;
      }
      Visual_Position at = offset_to_visual(ed, h, vp.wrap_width);
      // The goal outlives short rows: moving from column 20 through a row of 5 columns to a long
      // one returns to column 20. Any motion that is not vertical clears it below.
      base::Visual_Column goal = s.goal_column != NO_GOAL ? s.goal_column : at.column;
      Row_Step step = step_visual_rows(ed, at.line, at.row, up ? -rows : rows, vp);
      // A page that can move only part of the way still lands on the row it reached; only when no
      // row was stepped does the cursor go to the start or end of the text.
      if (step.stepped > 0)
        h = visual_to_offset(ed, step.line, step.row, goal, vp.wrap_width);
      else
        h = up ? 0 : len;
      s.goal_column = goal;
      break;
    }
    }
    s.head = h;
    if (!extend)
      s.anchor = h;
    if (!vertical)
      s.goal_column = NO_GOAL;
  }
  cursor_end(ed, std::move(before));
}

}
