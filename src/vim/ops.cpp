/*
 * Turns the two ends of a motion into ranges and carries out the edits that Normal-mode commands
 * make on them, at one cursor or many. An operator reads the affected text, stores it in a
 * register where it needs to, sets the change marks and collects replacements, with offsets that
 * still refer to the old text. `commit` then applies the replacements as one batch, carries the
 * cursors over with `map_off` and settles them by a cursor rule. Edits that must place the cursor
 * inside new text build the same kind of batch and hand it to the editor themselves. What depends
 * on the old text, such as block corners and register texts, has to be measured before the batch
 * is applied.
 */
#include "vim/ops.h"

#include "editor/clusters.h"
#include "editor/columns.h"
#include "editor/selection.h"
#include "vim/buffer.h"
#include "vim/insert.h"
#include "vim/motion.h"
#include "vim/register.h"

#include "base/utf8.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace vim {

namespace {

// Register texts keep line breaks as "\n" whatever the document uses.
void to_lf(std::string &s) {
  // Texts without a carriage return, the common case, are left as they are without a pass over the
  // bytes.
  if (s.find('\r') == std::string::npos)
    return;
  size_t out = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Just the "\r" of a "\r\n" pair is dropped. A lone "\r" is text and stays, so "a\r\nb\rc"
    // becomes "a\nb\rc".
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
      continue;
    s[out++] = s[i];
  }
  s.resize(out);
}

// `origin` is the offset a yank sends the cursor back to. The charwise bounds `start` and `end`
// are not filled in, so users of the range must look at its kind first.
Range linewise(int64_t first, int64_t last, int64_t origin) {
  Range r;
  r.kind = Range_Kind::Linewise;
  r.first_line = first;
  r.last_line = last;
  r.origin = origin;
  return r;
}

// An empty span counts as blank, because there is nothing in it that is not a blank. `to_range`
// relies on this when a motion ends exactly at a line's end.
bool only_blanks(const editor::Editor &ed, int64_t from, int64_t to) {
  std::string s = editor::read_text(ed, from, to);
  return s.find_first_not_of(" \t") == std::string::npos;
}

// Where a range's kept extent ends, for the overlap test.
int64_t range_end(const editor::Editor &ed, const Range &r) {
  return r.kind == Range_Kind::Charwise ? r.end : editor::content_end(ed, r.last_line);
}

}

// The two offsets may come in either order. The result can be linewise even for a charwise motion,
// so callers must go by the kind of the returned range and not by the motion type they passed.
Range to_range(const editor::Editor &ed, int64_t a, int64_t b, Motion_Type type, Operator op) {
  int64_t lo = std::min(a, b), hi = std::max(a, b);
  int64_t f = vim::line_of(ed, lo), g = vim::line_of(ed, hi);
  if (type == Motion_Type::Linewise)
    return linewise(f, g, lo);
  // The line the motion itself ends on: a line break taken below belongs to it.
  int64_t end_line = g;
  // An inclusive motion takes the character it ends on, so the end moves one character on. If it
  // ends on a line's break and began on an earlier line, the break is taken by ending at the next
  // line's start. Within one line the break is never taken.
  if (type == Motion_Type::Inclusive) {
    int64_t end = editor::content_end(ed, g);
    if (hi < end)
      hi = next_char(ed, hi);
    else if (f < g && g + 1 < nlines(ed))
      hi = editor::line_start(ed, g + 1);
  } else if (f < g && hi == editor::line_start(ed, g)) {
    if (lo <= first_nonblank(ed, f))
      return linewise(f, g - 1, lo);
    hi = editor::content_end(ed, g - 1);
  }
  if (op == Operator::Delete) {
    // Past a taken line break nothing of the next line is the motion's: a line of blanks
    // there must not go with it.
    int64_t l = vim::line_of(ed, hi);
    bool took_break = type == Motion_Type::Inclusive && l > end_line;
    if (took_break)
      l = end_line;
    int64_t from = took_break ? editor::content_end(ed, l) : hi;
    // A delete over several lines takes whole lines when nothing but blanks stands before its
    // start and after its end, so no line of leftover blanks remains. `l != f` keeps a delete
    // within one line charwise.
    if (l != f && lo <= first_nonblank(ed, f) && only_blanks(ed, from, editor::content_end(ed, l)))
      return linewise(f, l, lo);
  }
  Range r;
  r.start = lo;
  r.end = hi;
  r.origin = lo;
  return r;
}

// The last line is read without its break and a "\n" is added. Linewise text therefore ends in a
// line break even when the document's last line has none, and `put` can insert it as complete
// lines.
std::string lines_text(const editor::Editor &ed, int64_t first_line, int64_t last_line) {
  std::string s = editor::read_text(ed, editor::line_start(ed, first_line), editor::content_end(ed, last_line));
  to_lf(s);
  s += '\n';
  return s;
}

std::pair<int64_t, int64_t> block_piece(const editor::Editor &ed, const Range &range, int64_t line) {
  int64_t from = offset_at_col(ed, line, base::Visual_Column(range.left_col), true);
  int64_t to = range.right_col >= GOAL_LINE_END ? editor::content_end(ed, line)
                                                : offset_at_col(ed, line, base::Visual_Column(range.right_col), true);
  // On a line shorter than the block the piece is empty. The `max` keeps its end from falling
  // before its start.
  return {from, std::max(from, to)};
}

namespace {

// `n` spaces (what a cut tab leaves is never wider than a tab stop).
std::string_view blanks(int64_t n) {
  // The view points into a static string, so it outlives the call and can go straight into a
  // replacement without an owner. A width outside 0 to 256 is clamped.
  static const std::string SPACES(256, ' ');
  return std::string_view(SPACES).substr(0, size_t(std::clamp<int64_t>(n, 0, 256)));
}

// A line's characters with the screen column each starts at; the last entry is the line's end.
struct Line_Columns {
  // `starts` holds byte offsets counted from the line's first byte, `cols` the matching screen
  // columns. Both have one entry more than the line has characters, so entry i + 1 gives the end
  // of character i.
  int64_t start = 0;  // the line's first byte
  std::string text;
  std::vector<int64_t> starts, cols;
};

// With a tab size of 4, "a\tb" gives starts 0, 1, 2, 3 and cols 0, 1, 4, 5: the tab covers columns
// 1 to 4. An empty line has the single entry 0 in both lists.
Line_Columns line_columns(const editor::Editor &ed, int64_t line) {
  Line_Columns lc;
  editor::Line_Text lt = editor::line_text(ed, line);
  lc.start = lt.start;
  lc.text = std::move(lt.text);
  const std::string_view t = lc.text;
  const int64_t n = int64_t(t.size()), tab = std::max<int64_t>(ed.settings.tab_size, 1);
  base::Visual_Column reached(0);
  for (int64_t at = 0; at < n;) {
    editor::Cluster c = editor::cluster_at(t, at);
    lc.starts.push_back(at);
    lc.cols.push_back(reached.value);
    reached += editor::advance_at(t, at, c, reached, tab);
    at += c.len;
  }
  lc.starts.push_back(n);
  lc.cols.push_back(reached.value);
  return lc;
}

}

// Finds which characters of one line the block touches and how many columns of a cut character lie
// inside and outside it. Take "a\tb" at tab size 4 with columns 2 to 3: the tab is cut by both
// edges, so `from` and `to` surround it, `in_before` is 1, `out_before` is 1 and `out_after` is 1.
// The wholly inside part is empty.
Block_Cut block_cut(const editor::Editor &ed, const Range &range, int64_t line) {
  const Line_Columns lc = line_columns(ed, line);
  const std::vector<int64_t> &cols = lc.cols, &starts = lc.starts;
  const size_t end = cols.size() - 1;
  // A block that runs to the line ends has no right edge of its own. It takes the width of the
  // line at hand, which gives each line a different right column.
  const int64_t left = range.left_col, right = range.right_col >= GOAL_LINE_END ? cols[end] : range.right_col;
  Block_Cut b;
  size_t i = 0;  // the character the left edge falls in
  while (i < end && cols[i + 1] <= left) ++i;
  // The line ends at or before the left edge, or the block has no width. The cut is then empty,
  // with `from` equal to `to`, which is what callers test before they replace something.
  if (i == end || right <= left) {
    b.from = b.to = b.inner_from = b.inner_to = lc.start + starts[i == end ? end : i];
    return b;
  }
  size_t j = i;  // the first character at or after the right edge
  while (j < end && cols[j] < right) ++j;
  // The line may end inside the block, so `columns` counts what the line really has there and not
  // the block's full width.
  const int64_t reach = std::min(right, cols[end]);
  b.columns = reach - left;
  b.from = lc.start + starts[i];
  b.to = lc.start + starts[j];
  size_t inner_first = i, inner_last = j;  // the characters wholly inside: [inner_first, inner_last)
  if (cols[i] < left) {
    b.out_before = left - cols[i];
    // The `min` matters when one character holds both edges: only its columns up to the right edge
    // are inside.
    b.in_before = std::min(cols[i + 1], right) - left;
    inner_first = i + 1;
  }
  if (cols[j] > right && j - 1 >= inner_first) {
    // The character before `j` runs past the right edge.
    b.in_after = right - cols[j - 1];
    b.out_after = cols[j] - right;
    inner_last = j - 1;
  } else if (cols[j] > right) {
    // One character holds both edges.
    b.in_before = right - left;
    b.out_after = cols[j] - right;
  }
  inner_last = std::max(inner_last, inner_first);
  b.inner_from = lc.start + starts[inner_first];
  b.inner_to = lc.start + starts[inner_last];
  return b;
}

// Tells whether a screen column falls strictly inside a tab, so that the tab can be written out as
// spaces and split there. For "a\tb" at tab size 4 and column 3 the result holds the tab's offset,
// three spaces for its whole width, and 2, the number of those spaces before the column.
Tab_Split tab_split(const editor::Editor &ed, int64_t line, int64_t col) {
  const Line_Columns lc = line_columns(ed, line);
  const std::vector<int64_t> &cols = lc.cols, &starts = lc.starts;
  size_t i = 0;
  while (i + 1 < cols.size() && cols[i + 1] <= col) ++i;
  // A column at a tab's first cell needs no split, since text can go in front of the tab. Past the
  // line's end there is nothing to split either.
  if (i + 1 >= cols.size() || cols[i] >= col || lc.text[size_t(starts[i])] != '\t')
    return {};
  return {true, lc.start + starts[i], blanks(cols[i + 1] - cols[i]), col - cols[i]};
}

std::string range_text(const editor::Editor &ed, const Range &range) {
  switch (range.kind) {
  case Range_Kind::Charwise: {
    std::string s = editor::read_text(ed, range.start, range.end);
    to_lf(s);
    return s;
  }
  case Range_Kind::Linewise: return lines_text(ed, range.first_line, range.last_line);
  case Range_Kind::Blockwise: {
    // The columns of a tab an edge cuts through count as spaces.
    std::string s;
    // Each line of the block gives one piece, with a "\n" between pieces and none after the last.
    // A line too short for the block gives an empty piece, so the number of pieces still equals
    // the number of lines.
    for (int64_t line = range.first_line; line <= range.last_line; ++line) {
      const Block_Cut b = block_cut(ed, range, line);
      if (line > range.first_line)
        s += '\n';
      s.append(size_t(b.in_before), ' ');
      s += editor::read_text(ed, b.inner_from, b.inner_to);
      s.append(size_t(b.in_after), ' ');
    }
    return s;
  }
  }
  return {};
}

// Puts the ranges in document order and removes overlaps, so that later code can build one batch
// from them. Linewise and blockwise ranges are ordered by the start of their first line.
void sort_ranges(const editor::Editor &ed, std::vector<Range> &ranges) {
  struct Keyed {
    int64_t key;
    Range range;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(ranges.size());
  for (const Range &r : ranges)
    keyed.push_back({r.kind == Range_Kind::Charwise ? r.start : editor::line_start(ed, r.first_line), r});
  std::sort(keyed.begin(), keyed.end(), [](const Keyed &x, const Keyed &y) { return x.key < y.key; });
  ranges.clear();
  int64_t mark = -1;
  for (const Keyed &k : keyed) {
    int64_t end = range_end(ed, k.range);
    // A range that begins inside what was already kept is dropped whole, not trimmed. From the
    // charwise ranges 3 to 7, 5 to 9 and 7 to 8, the second goes and the third stays, because it
    // begins where the first ends.
    if (k.key < mark)
      continue;
    if (k.key == mark && k.key < end && !ranges.empty() && ranges.back().kind != Range_Kind::Charwise)
      continue;
    ranges.push_back(k.range);
    // An empty range still moves the mark one offset on, so a second range at the same place is
    // recognised as a duplicate. Two empty ranges at 5 leave one, as the mark becomes 6.
    mark = std::max(end, k.key + 1);
  }
}

// Translates an offset of the old text into the new text. Replacing 4 to 9 by two bytes sends 9 to
// 6 and 8 to 6, since an offset inside the old extent goes at most to the end of the new text.
// Offset 4 stays at 4: an edit does not push an offset that equals its own start.
int64_t map_off(const text::Offset_Map &map, int64_t offset) {
  const auto &spans = map.spans;
  // The binary search needs the spans ordered by start, which is why the edits here sort their
  // replacements before they build the map.
  size_t k = size_t(
      std::partition_point(spans.begin(), spans.end(), [&](const text::Edit_Span &s) { return s.start < offset; }) -
      spans.begin());
  if (k > 0 && offset < spans[k - 1].old_end) {
    const text::Edit_Span &s = spans[k - 1];
    return s.start + map.added[k - 1] + std::min(offset - s.start, s.new_len);
  }
  return offset + map.added[k];
}

// `cursors` are offsets in the old text, and `past` adds, by index, a distance into the new text;
// cursors without an entry there get 0. With no replacements the call just moves the cursors,
// which also works in a read-only editor.
void commit(Ctx &ctx, std::vector<text::Replacement> replacements, std::span<const int64_t> cursors, Cursor_Rule rule,
            std::span<const int64_t> past) {
  editor::Editor &ed = *ctx.editor;
  std::sort(replacements.begin(), replacements.end(),
            [](const text::Replacement &x, const text::Replacement &y) { return x.start < y.start; });
  if (!replacements.empty() && ed.read_only)
    return;  // nothing may change the text; the cursors stay where they were
  text::Offset_Map map = text::offset_map(replacements);
  std::vector<editor::Selection> next;
  next.reserve(cursors.size());
  for (size_t i = 0; i < cursors.size(); ++i) {
    int64_t at = map_off(map, cursors[i]) + (i < past.size() ? past[i] : 0);
    next.push_back({at, at, editor::NO_GOAL});
  }
  // The last of the given cursors becomes the primary one. Without cursors the index is 0, not -1.
  int64_t primary = std::max<int64_t>(0, int64_t(next.size()) - 1);
  if (replacements.empty()) {
    editor::set_selections(ed, next, primary);
  } else {
    editor::replace_ranges(ed, replacements, &next, primary);
    // The first replacement has no edit in front of it, so its start is the same offset in the old
    // and the new text.
    set_mark(*ctx.state, '.', replacements.front().start);
  }
  apply_rule(ctx, rule);
}

void apply_rule(Ctx &ctx, Cursor_Rule rule) {
  if (rule == Cursor_Rule::Exact)
    return;
  editor::Editor &ed = *ctx.editor;
  // While a single command runs from Insert mode, a cursor may rest after the last character of
  // its line. Otherwise `clamp_normal` would pull it back, and typing would go on in the wrong
  // place.
  bool from_insert = ctx.state->one_command;
  std::vector<editor::Selection> next;
  next.reserve(ed.selections.size());
  for (const editor::Selection &s : ed.selections) {
    int64_t at;
    if (rule == Cursor_Rule::First_Nonblank)
      at = clamp_normal(ed, first_nonblank(ed, vim::line_of(ed, s.head)));
    else if (from_insert)
      at = std::min(std::clamp<int64_t>(s.head, 0, editor::text_length(ed)),
                    editor::content_end(ed, vim::line_of(ed, s.head)));
    else
      at = clamp_normal(ed, s.head);
    next.push_back({at, at, editor::NO_GOAL});
  }
  // The cursor count is the same as before, and -1 keeps the primary index.
  set_cursors(ed, next, -1);
}

// A negative `primary` means "keep the current one", limited to the new number of cursors. If
// neither the selections nor the primary index would change, the editor is not called.
void set_cursors(editor::Editor &ed, std::span<const editor::Selection> selections, int64_t primary) {
  int64_t count = int64_t(selections.size());
  if (primary < 0)
    primary = std::min(ed.primary, count - 1);
  primary = std::max<int64_t>(primary, 0);
  if (ed.primary == primary &&
      std::equal(ed.selections.begin(), ed.selections.end(), selections.begin(), selections.end()))
    return;
  editor::set_selections(ed, selections, primary);
}

// Unlike `apply_rule`, this carries each goal column over, so the column a vertical move aims for
// is not lost. A selection with an extent collapses to its head.
void clamp_cursors(editor::Editor &ed) {
  std::vector<editor::Selection> next;
  next.reserve(ed.selections.size());
  for (const editor::Selection &s : ed.selections) {
    int64_t at = clamp_normal(ed, s.head);
    next.push_back({at, at, s.goal_column});
  }
  set_cursors(ed, next, -1);
}

// The ranges must not be empty and must describe the text as it is now, so the operators call this
// before `commit`. The kind of the first range decides for all of them.
void set_change_marks(Ctx &ctx, std::span<const Range> ranges) {
  const editor::Editor &ed = *ctx.editor;
  const Range &first = ranges.front(), &last = ranges.back();
  if (first.kind != Range_Kind::Charwise) {
    set_mark(*ctx.state, '[', editor::line_start(ed, first.first_line));
    set_mark(*ctx.state, ']', editor::line_start(ed, last.last_line));
    return;
  }
  set_mark(*ctx.state, '[', first.start);
  // The character before the end: a line break when the range ends at a line's start.
  int64_t end_line = vim::line_of(ed, last.end);
  int64_t before = last.end > 0 && last.end == editor::line_start(ed, end_line) && end_line > 0
                       ? editor::content_end(ed, end_line - 1)
                       : prev_char(ed, last.end);
  // An empty range has no last character. The `max` keeps "]" from landing before the range's
  // start.
  set_mark(*ctx.state, ']', std::max(last.start, before));
}

}

namespace vim {

namespace {

// The views point into `texts`, which must stay alive and unchanged while they are used.
std::vector<std::string_view> views_of(const std::vector<std::string> &texts) {
  return std::vector<std::string_view>(texts.begin(), texts.end());
}

// Used for messages about linewise ranges. A line that belongs to two ranges is counted twice.
int64_t sum_of_lines(std::span<const Range> ranges) {
  int64_t n = 0;
  for (const Range &r : ranges) n += r.last_line - r.first_line + 1;
  return n;
}

int64_t block_corner(const editor::Editor &ed, const Range &r) {
  return offset_at_col(ed, r.first_line, base::Visual_Column(r.left_col), true);
}

// a × b + c when it stays within the put bound.
bool grow(int64_t &total, int64_t a, int64_t b) {
  // `total` grows from call to call, so a caller can add up all of its pieces. After a false
  // result it must stop, since the sum may already have wrapped around.
  int64_t product;
  if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(total, product, &total))
    return false;
  return total <= PUT_MAX;
}

// The size is not checked here. `put` and `put_block` bound it with `grow` first, and
// `replace_chars` calls this after it has found that many characters on a line.
std::string repeated(std::string_view piece, int64_t count) {
  std::string s;
  s.reserve(piece.size() * size_t(count));
  for (int64_t i = 0; i < count; ++i) s += piece;
  return s;
}

std::string_view without_trailing_spaces(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Inserts one piece of the register per line, starting at the primary cursor's line and aligned at
// one screen column. Other cursors are ignored and gone afterwards.
void put_block(Ctx &ctx, std::string_view text, bool after, bool cursor_after_text, int64_t c) {
  editor::Editor &ed = *ctx.editor;
  int64_t head = ed.selections[size_t(std::clamp<int64_t>(ed.primary, 0, int64_t(ed.selections.size()) - 1))].head;
  head = clamp_normal(ed, head);
  int64_t line = vim::line_of(ed, head), last = nlines(ed) - 1;
  editor::Line_Span here = editor::line_span(ed, line);
  // On an empty line there is no character to go past, so "after" and "before" both insert at the
  // cursor.
  int64_t at = after && here.end > here.start ? next_char(ed, head) : head;
  int64_t col = editor::visual_column(ed, at).value;
  std::vector<std::string_view> pieces;
  // The loop adds a piece before it looks for an end, so even an empty text gives one piece. Text
  // that ends in "\n" gives an empty last one.
  for (size_t from = 0;;) {
    size_t nl = text.find('\n', from);
    pieces.push_back(text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from));
    if (nl == std::string_view::npos)
      break;
    from = nl + 1;
  }
  int64_t width = 0, total = 0;
  for (std::string_view p : pieces) width = std::max(width, code_points(p));
  // The whole size is bounded before a string is built. A line needs at most its bytes and the
  // padding for each copy, and in addition `col` spaces in front and a line break of up to two
  // bytes, the `col + 2`.
  for (std::string_view p : pieces)
    if (!grow(total, c, int64_t(p.size()) + width) || !grow(total, 1, col + 2)) {
      set_message(ctx, "E1240: Resulting text too long", true);
      return;
    }
  std::vector<std::string> texts;
  std::vector<text::Replacement> batch;
  std::string tail;  // the lines past the document's end
  for (size_t k = 0; k < pieces.size(); ++k) {
    std::string piece;
    for (int64_t i = 0; i < c; ++i) {
      piece += pieces[k];
      piece.append(size_t(std::max<int64_t>(0, width - code_points(pieces[k]))), ' ');
    }
    int64_t l = line + int64_t(k);
    // The block reaches below the last line. Such lines are collected in one string, each with its
    // own line break in front, and go in as a single insertion at the end of the text.
    if (l > last) {
      tail += ed.newline;
      tail.append(size_t(col), ' ');
      tail += without_trailing_spaces(piece);
      continue;
    }
    int64_t point = offset_at_col(ed, l, base::Visual_Column(col), true);
    if (point == editor::content_end(ed, l)) {
      int64_t line_width = editor::visual_column(ed, point).value;
      std::string padded(size_t(std::max<int64_t>(0, col - line_width)), ' ');
      padded += without_trailing_spaces(piece);
      piece = std::move(padded);
    }
    texts.push_back(std::move(piece));
    batch.push_back({point, point, {}});
  }
  if (!tail.empty()) {
    texts.push_back(std::move(tail));
    int64_t end = editor::text_length(ed);
    batch.push_back({end, end, {}});
  }
  // The texts are attached once `texts` has stopped growing. A growing vector moves its strings,
  // and views taken earlier would point at memory no longer in use.
  for (size_t i = 0; i < batch.size(); ++i) batch[i].text = texts[i];
  int64_t first = batch.empty() ? head : batch.front().start;
  std::vector<int64_t> cursors = {head};
  commit(ctx, batch, cursors, Cursor_Rule::Exact);
  set_mark(*ctx.state, '[', first);
  int64_t target;
  if (cursor_after_text) {
    int64_t end_line = std::min(line + int64_t(pieces.size()) - 1, nlines(ed) - 1);
    // The cursor goes to the last line of the block, just past the last copy: at column 4 with a
    // width of 3 and a count of 2 that is column 10.
    target = offset_at_col(ed, end_line, base::Visual_Column(col + c * width), true);
  } else {
    target = offset_at_col(ed, line, base::Visual_Column(col), false);
  }
  std::vector<editor::Selection> one = {{target, target, editor::NO_GOAL}};
  set_cursors(ed, one, 0);
}

}

// Stores the text of all ranges as one register entry, then removes them in one batch. Ranges must
// be present and share one kind, because the first one decides the register kind and the cursor
// rule.
void op_delete(Ctx &ctx, std::span<const Range> ranges, uint32_t reg) {
  editor::Editor &ed = *ctx.editor;
  std::vector<std::string> texts;
  std::vector<text::Replacement> batch;
  std::vector<int64_t> cursors;
  int64_t length = editor::text_length(ed), last = nlines(ed) - 1;
  bool numbered = false;
  for (const Range &r : ranges) {
    numbered = numbered || r.numbered;
    switch (r.kind) {
    case Range_Kind::Charwise:
      cursors.push_back(r.start);
      // An empty range keeps its cursor but adds no text. If all ranges are empty, the register is
      // left untouched.
      if (r.start < r.end) {
        texts.push_back(range_text(ed, r));
        batch.push_back({r.start, r.end, {}});
      }
      break;
    case Range_Kind::Linewise: {
      texts.push_back(range_text(ed, r));
      int64_t from, to = length;
      if (r.last_line < last) {
        from = editor::line_start(ed, r.first_line), to = editor::line_start(ed, r.last_line + 1);
      } else if (r.first_line == 0) {
        from = 0;
      } else {
        // The line break before goes with the lines; a final one stays, or the line before
        // them would go too.
        from = editor::content_end(ed, r.first_line - 1);
        // In "a\nb\n", deleting the second line takes bytes 1 to 3, which are "\nb", and leaves
        // "a\n".
        to = editor::content_end(ed, last);
      }
      cursors.push_back(from);
      batch.push_back({from, to, {}});
      break;
    }
    case Range_Kind::Blockwise:
      texts.push_back(range_text(ed, r));
      cursors.push_back(block_corner(ed, r));
      // What an edge leaves of a tab it cuts through stays as spaces.
      for (int64_t line = r.first_line; line <= r.last_line; ++line) {
        const Block_Cut b = block_cut(ed, r, line);
        // For "a\tb" at tab size 4 with columns 2 to 3, the tab is replaced by 1 + 1 spaces: the
        // line gets one column shorter, as if the tab had been spaces.
        if (b.from < b.to)
          batch.push_back({b.from, b.to, blanks(b.out_before + b.out_after)});
      }
      break;
    }
  }
  if (!texts.empty()) {
    std::vector<std::string_view> views = views_of(texts);
    reg_store(ctx, reg, views, ranges.front().kind, numbered ? Store_Mode::Delete_Numbered : Store_Mode::Delete);
  }
  set_change_marks(ctx, ranges);
  bool lines = ranges.front().kind == Range_Kind::Linewise;
  // A block's cursor goes to its left column, past what is left of a tab cut there.
  const Block_Cut corner = ranges.size() == 1 && ranges[0].kind == Range_Kind::Blockwise
                               ? block_cut(ed, ranges[0], ranges[0].first_line)
                               : Block_Cut{};
  commit(ctx, batch, cursors, lines ? Cursor_Rule::First_Nonblank : Cursor_Rule::Clamp);
  // Without this step the cursor would stand at the start of the spaces the cut left. A space is
  // one byte, so the column count can be added to the offset, and the offset itself still holds
  // because no edit comes before it. The clamp is needed when those spaces end the line.
  if (corner.out_before > 0) {
    const int64_t at = corner.from + corner.out_before;
    editor::set_single(ed, at, at);
    clamp_cursors(ed);
  }
  if (lines) {
    int64_t n = sum_of_lines(ranges);
    if (n >= 3)
      set_message(ctx, std::to_string(n) + " fewer lines", false);
  }
}

// The text does not change, so the offsets stay valid throughout. Cursors go to each range's
// origin, or to the top left corner of a block, unless `move_cursors` is false.
void op_yank(Ctx &ctx, std::span<const Range> ranges, uint32_t reg, bool move_cursors) {
  editor::Editor &ed = *ctx.editor;
  std::vector<std::string> texts;
  std::vector<int64_t> cursors;
  for (const Range &r : ranges) {
    texts.push_back(range_text(ed, r));
    cursors.push_back(r.kind == Range_Kind::Blockwise ? block_corner(ed, r) : r.origin);
  }
  std::vector<std::string_view> views = views_of(texts);
  reg_store(ctx, reg, views, ranges.front().kind, Store_Mode::Yank);
  set_change_marks(ctx, ranges);
  if (move_cursors)
    commit(ctx, {}, cursors, Cursor_Rule::Clamp);
  const Range &first = ranges.front();
  if (first.kind == Range_Kind::Blockwise) {
    int64_t n = first.last_line - first.first_line + 1;
    if (n >= 3)
      set_message(ctx, "block of " + std::to_string(n) + " lines yanked", false);
  } else if (first.kind == Range_Kind::Linewise) {
    int64_t n = sum_of_lines(ranges);
    if (n >= 3)
      set_message(ctx, std::to_string(n) + " lines yanked", false);
  }
}

// Removes the ranges like a delete, but leaves a place to type at and then enters Insert mode.
// `past` must get an entry with each cursor, since `commit` pairs the two lists by index.
void op_change(Ctx &ctx, std::span<const Range> ranges, uint32_t reg) {
  editor::Editor &ed = *ctx.editor;
  std::vector<std::string> texts;
  std::vector<text::Replacement> batch;
  std::vector<int64_t> cursors, past;
  for (const Range &r : ranges) {
    switch (r.kind) {
    case Range_Kind::Charwise:
      cursors.push_back(r.start);
      past.push_back(0);
      if (r.start < r.end) {
        texts.push_back(range_text(ed, r));
        batch.push_back({r.start, r.end, {}});
      }
      break;
    case Range_Kind::Linewise: {
      // One line stays: empty, or under auto-indent holding the old indentation.
      texts.push_back(range_text(ed, r));
      // With auto-indent the blanks of the first line are kept and the typing starts after them.
      // The register still receives the complete lines, indentation included.
      int64_t from = ed.settings.auto_indent ? first_nonblank(ed, r.first_line) : editor::line_start(ed, r.first_line);
      int64_t to = editor::content_end(ed, r.last_line);
      cursors.push_back(from);
      past.push_back(0);
      if (from < to)
        batch.push_back({from, to, {}});
      break;
    }
    case Range_Kind::Blockwise:
      texts.push_back(range_text(ed, r));
      for (int64_t line = r.first_line; line <= r.last_line; ++line) {
        const Block_Cut b = block_cut(ed, r, line);
        const int64_t from = b.from, to = b.to;
        // A line that ends before the block gets no cursor.
        if (line > r.first_line && from == editor::content_end(ed, line) &&
            editor::visual_column(ed, from).value < r.left_col)
          continue;
        // What an edge leaves of a tab it cuts through stays as spaces, the typing goes between.
        if (from < to)
          batch.push_back({from, to, blanks(b.out_before + b.out_after)});
        cursors.push_back(from);
        // The typing begins after the columns of the cut tab that lie left of the block. For
        // "a\tb" with columns 2 to 3 the tab becomes two spaces and the cursor stands between
        // them.
        past.push_back(from < to ? b.out_before : 0);
      }
      break;
    }
  }
  if (!texts.empty()) {
    std::vector<std::string_view> views = views_of(texts);
    reg_store(ctx, reg, views, ranges.front().kind, Store_Mode::Delete);
  }
  set_change_marks(ctx, ranges);
  // The cursors are placed exactly, because in Insert mode they may stand past the last character.
  // This comes before `start_insert`, so that Insert mode begins with the final cursors.
  commit(ctx, batch, cursors, Cursor_Rule::Exact, past);
  start_insert(ctx, ranges.front().kind == Range_Kind::Blockwise ? Insert_Kind::Block : Insert_Kind::Plain, 1, false);
}

// Works in two passes: first the total size is checked for all cursors, then each insertion is
// built together with the place where its cursor will land. Nothing has changed in the text when
// the size check gives up.
void put(Ctx &ctx, uint32_t reg, bool after, bool cursor_after_text, int64_t count) {
  editor::Editor &ed = *ctx.editor;
  Got_Register got = reg_get(ctx, reg);
  if (!got.ok || (got.reg.text.empty() && got.reg.pieces.empty())) {
    set_message(ctx, "E353: Nothing in register " + std::string(1, reg ? char(reg) : '"'), true);
    return;
  }
  int64_t c = std::max<int64_t>(count, 1);
  const Register &r = got.reg;
  if (r.kind == Range_Kind::Blockwise) {
    put_block(ctx, r.text, after, cursor_after_text, c);
    return;
  }
  bool lines = r.kind == Range_Kind::Linewise;
  // Cursors are taken in document order, so that the first register piece goes to the topmost
  // cursor.
  std::vector<editor::Selection> sels(ed.selections.begin(), ed.selections.end());
  std::sort(sels.begin(), sels.end(),
            [](const editor::Selection &a, const editor::Selection &b) { return a.head < b.head; });
  // When the register holds as many pieces as there are cursors, each cursor gets its own. In
  // other cases every cursor gets the whole text.
  bool own_pieces = r.pieces.size() >= 2 && r.pieces.size() == sels.size();
  // The number of bytes a "\n" gains when it is written with the document's line ending: 0 for
  // "\n", 1 for "\r\n".
  int64_t total = 0, newline_extra = int64_t(ed.newline.size()) - 1;
  for (size_t i = 0; i < sels.size(); ++i) {
    std::string_view piece = own_pieces ? std::string_view(r.pieces[i]) : std::string_view(r.text);
    // One more break than the text has is counted, because linewise text without a final break
    // gets one below.
    int64_t breaks = int64_t(std::count(piece.begin(), piece.end(), '\n')) + 1;
    if (!grow(total, c, int64_t(piece.size()) + 1 + breaks * newline_extra)) {
      set_message(ctx, "E1240: Resulting text too long", true);
      return;
    }
  }
  int64_t last = nlines(ed) - 1, length = editor::text_length(ed);
  struct Insertion {
    int64_t at;
    std::string text;
    int64_t inner;  // where the cursor lands inside the new text
  };
  std::vector<Insertion> ins;
  for (size_t i = 0; i < sels.size(); ++i) {
    std::string piece(own_pieces ? std::string_view(r.pieces[i]) : std::string_view(r.text));
    int64_t head = clamp_normal(ed, sels[i].head), line = vim::line_of(ed, head);
    Insertion x;
    if (!lines) {
      std::string t = repeated(piece, c);
      editor::Line_Span span = editor::line_span(ed, line);
      x.at = after && span.end > span.start ? next_char(ed, head) : head;
      if (cursor_after_text)
        x.inner = -1;  // after the text, once its line endings are known
      else if (t.find('\n') != std::string::npos)
        x.inner = 0;
      else
        x.inner = str_prev(t, int64_t(t.size()));
      x.text = with_line_ending(std::move(t), ed.newline);
      if (x.inner < 0)
        x.inner = int64_t(x.text.size());
    } else {
      if (piece.empty() || piece.back() != '\n')
        piece += '\n';
      std::string t = repeated(piece, c);
      int64_t lead = 0;
      if (!after) {
        x.at = editor::line_start(ed, line);
      } else if (line < last || editor::content_end(ed, last) < length) {
        x.at = editor::line_start(ed, line + 1);
      } else {
        // The last line has no line break: one goes before the text instead of after it.
        x.at = length;
        // Putting "b\n" after the single line "a" inserts "\nb" at offset 1 and gives "a\nb".
        // `lead` then skips the break in front when the first nonblank is looked for.
        t.pop_back();
        t.insert(t.begin(), '\n');
        lead = 1;
      }
      size_t blanks = t.find_first_not_of(" \t", size_t(lead));
      size_t first_end = t.find('\n', size_t(lead));
      // If the first inserted line holds just blanks, the search would run on into a later line.
      // The `min` stops it at the first line's end.
      int64_t nonblank = int64_t(std::min(blanks == std::string::npos ? t.size() : blanks,
                                          first_end == std::string::npos ? t.size() : first_end));
      std::string converted = with_line_ending(t, ed.newline);
      // Offsets inside the text grow by the extra bytes of the line endings before them.
      auto grown = [&](int64_t at) {
        return at + newline_extra * int64_t(std::count(t.begin(), t.begin() + at, '\n'));
      };
      // With "\r\n" endings and the text "\n  b", the "b" is at 3 before the conversion. One break
      // precedes it, so it is at 4 afterwards.
      x.inner = cursor_after_text ? int64_t(converted.size()) : grown(nonblank);
      x.text = std::move(converted);
    }
    ins.push_back(std::move(x));
  }
  if (ed.read_only)
    return;
  std::vector<size_t> order(ins.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Insertions must be ordered by offset for the map. Several cursors on one line can share an
  // offset in a linewise put, and the stable sort keeps these in cursor order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ins[a].at < ins[b].at; });
  std::vector<text::Replacement> batch;
  for (size_t i : order) batch.push_back({ins[i].at, ins[i].at, ins[i].text});
  text::Offset_Map map = text::offset_map(batch);
  std::vector<editor::Selection> next;
  for (size_t i : order) {
    // `map_off` gives the place where the new text begins, because an insertion does not push its
    // own offset. `inner` then leads into that text.
    int64_t at = map_off(map, ins[i].at) + ins[i].inner;
    next.push_back({at, at, editor::NO_GOAL});
  }
  int64_t first = batch.front().start;
  editor::replace_ranges(ed, batch, &next, int64_t(next.size()) - 1);
  set_mark(*ctx.state, '[', first);
  set_mark(*ctx.state, '.', first);
  if (!cursor_after_text) {
    apply_rule(ctx, lines ? Cursor_Rule::First_Nonblank : Cursor_Rule::Clamp);
  } else if (lines) {
    std::vector<editor::Selection> starts;
    int64_t end = editor::text_length(ed);
    for (const editor::Selection &s : ed.selections) {
      // Linewise text that ends in a break leaves the cursor at the start of the line below it. If
      // the put reached the end of the text there is no such line, and the cursor stays at the
      // end.
      int64_t at = s.head >= end ? end : editor::line_start(ed, editor::line_of(ed, s.head));
      starts.push_back({at, at, editor::NO_GOAL});
    }
    set_cursors(ed, starts, -1);
  }
}

}

namespace vim {

namespace {

// The cast is required: `isxdigit` is undefined for negative values, which bytes of non-ASCII
// characters can be where `char` is signed.
bool hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool dec_digit(char c) { return c >= '0' && c <= '9'; }

struct Number {
  bool found = false;
  int64_t start = 0, end = 0;  // in the line
  std::string text;            // the new text; empty when it cannot change
};

// The hexadecimal literal (0x and digits) of the line that holds column c, from the line's start.
Number hex_at(std::string_view t, int64_t c) {
  Number n;
  if (t.size() < 3)
    return n;
  for (size_t i = 0; i + 2 < t.size(); ++i) {
    if (t[i] != '0' || (t[i + 1] != 'x' && t[i + 1] != 'X') || !hex_digit(t[i + 2]))
      continue;
    size_t end = i + 2;
    while (end < t.size() && hex_digit(t[end])) ++end;
    // Column c may be on any byte of the literal, the "0" and the "x" included. A literal that
    // starts after c is not reported here; `number_at` finds it in its forward search.
    if (int64_t(i) <= c && c < int64_t(end)) {
      n.found = true, n.start = int64_t(i), n.end = int64_t(end);
      return n;
    }
    // The search goes on behind this literal, with the loop's own increment taking the last step.
    i = end - 1;
  }
  return n;
}

// Keeps the prefix as written and at least the old number of digits: "0x0f" plus 1 is "0x10", and
// "0x009" plus 1 is "0x00a". An empty result means that the value does not fit in 64 bits.
std::string new_hex(std::string_view literal, int64_t delta) {
  std::string_view digits = literal.substr(2);
  size_t first = digits.find_first_not_of('0');
  if (first != std::string_view::npos && digits.size() - first > 16)
    return {};  // more than 64 bits
  uint64_t v = 0;
  bool upper = false;
  for (char c : digits) {
    v = v * 16 + uint64_t(dec_digit(c) ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10));
    // One uppercase digit makes the whole result uppercase. A literal without letters gets
    // lowercase ones.
    upper = upper || (c >= 'A' && c <= 'F');
  }
  // Unsigned arithmetic wraps around, so a negative delta subtracts, and "0x0" minus 1 becomes
  // "0xffffffffffffffff".
  v += uint64_t(delta);
  char buf[32];
  std::snprintf(buf, sizeof buf, upper ? "%0*llX" : "%0*llx", int(digits.size()), static_cast<unsigned long long>(v));
  return std::string(literal.substr(0, 2)) + buf;
}

// A hexadecimal literal under the cursor wins. Otherwise the first digit at or after the cursor
// leads to the number, so the cursor may stand in front of it. `found` with an empty `text` means
// that there is a number but it cannot take the change.
Number number_at(std::string_view t, int64_t c, int64_t delta) {
  Number n = hex_at(t, c);
  if (!n.found) {
    int64_t len = int64_t(t.size()), at = c;
    while (at < len && !dec_digit(t[size_t(at)])) ++at;
    if (at >= len)
      return n;
    int64_t start = at;
    // The start is searched backwards only if the cursor is on a digit itself. A digit found
    // further on is already the first of its run.
    if (at == c)
      while (start > 0 && dec_digit(t[size_t(start - 1)])) --start;
    if (t[size_t(start)] == '0' && start + 2 < len && (t[size_t(start + 1)] == 'x' || t[size_t(start + 1)] == 'X') &&
        hex_digit(t[size_t(start + 2)])) {
      n.found = true, n.start = start, n.end = start + 2;
      while (n.end < len && hex_digit(t[size_t(n.end)])) ++n.end;
    } else {
      n.found = true, n.start = start, n.end = start;
      while (n.end < len && dec_digit(t[size_t(n.end)])) ++n.end;
      bool negative = n.start > 0 && t[size_t(n.start - 1)] == '-';
      int64_t value = 0;
      for (int64_t i = start; i < n.end; ++i) {
        // Digits beyond 64 bits, or a sum beyond them: the number stays as it is.
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, negative ? -(t[size_t(i)] - '0') : t[size_t(i)] - '0', &value))
          return n;
      }
      if (__builtin_add_overflow(value, delta, &value))
        return n;
      // The minus sign becomes part of what is replaced, since the result may be positive: "-5"
      // plus 7 turns into "2". Leading zeros of a decimal number are not kept, so "007" plus 1 is
      // "8".
      if (negative)
        --n.start;
      n.text = std::to_string(value);
      return n;
    }
  }
  n.text = new_hex(t.substr(size_t(n.start), size_t(n.end - n.start)), delta);
  return n;
}

}

// Expects text whose breaks are plain "\n", as registers keep it. Text that already has "\r\n"
// would get a second "\r".
std::string with_line_ending(std::string s, std::string_view newline) {
  if (newline == "\n" || s.find('\n') == std::string::npos)
    return s;
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (char c : s) {
    if (c == '\n')
      out += newline;
    else
      out += c;
  }
  return out;
}

int64_t code_points(std::string_view s) {
  int64_t n = 0;
  // In UTF-8, bytes of the form 10xxxxxx continue a character, so counting the other bytes counts
  // the code points.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A tab leads to the next multiple of `tab`, which must be at least 1. With 4, two spaces, a tab
// and a space give 2, then 4, then 5.
int64_t indent_width(std::string_view blanks, int64_t tab) {
  int64_t w = 0;
  for (char c : blanks) w = c == '\t' ? (w / tab + 1) * tab : w + 1;
  return w;
}

namespace {

// Blanks that fill the screen columns from `from` to `to`: tabs up to each tab stop they reach
// (unless the editor inserts spaces), then spaces.
std::string blank_run(const editor::Editor &ed, int64_t from, int64_t to) {
  if (ed.settings.insert_spaces)
    return std::string(size_t(std::max<int64_t>(to - from, 0)), ' ');
  int64_t tab = std::max<int64_t>(ed.settings.tab_size, 1);
  std::string out;
  // With a tab size of 4, the run from column 2 to 9 gets tabs to 4 and to 8, and one space is
  // left over. From 5 to 7 no tab stop is reached, so two spaces are written.
  for (int64_t at = from; (at / tab + 1) * tab <= to; at = (at / tab + 1) * tab) out += '\t';
  out.append(size_t(std::max<int64_t>(to - std::max(from, to / tab * tab), 0)), ' ');
  return out;
}

bool blank_byte(char c) { return c == ' ' || c == '\t'; }

// A blockwise shift of one line, from the block's left column as vim does it. ">" writes the
// blanks around the block's start (those just before it and those it begins with) again, wider
// by `unit` columns, from the first of them; "<" takes away up to `unit` columns of the blanks the
// block begins with, keeping those that still fit before the text as they are. A line that ends
// before the block is left alone.
struct Line_Shift {
  // `start` and `end` are document offsets of the blanks to be replaced by `text`. They mean
  // nothing while `changes` is false.
  bool changes = false;
  int64_t start = 0, end = 0;
  std::string text;
};
Line_Shift shift_block_line(const editor::Editor &ed, int64_t line, int64_t left_col, bool left, int64_t unit) {
  const Line_Columns lt = line_columns(ed, line);
  const std::string_view t = lt.text;
  const int64_t n = int64_t(t.size());
  const std::vector<int64_t> &starts = lt.starts, &cols = lt.cols;
  size_t k = 0;  // the character the block's left column falls in
  while (k + 1 < starts.size() && cols[k + 1] <= left_col) ++k;
  // A line that ends right where the block begins takes ">" at its end; shorter ones nothing.
  if (k + 1 >= starts.size() && !(!left && n > 0 && cols.back() == left_col))
    return {};
  if (k + 1 >= starts.size())
    k = starts.size() - 1;
  size_t white_end = k;
  while (white_end + 1 < starts.size() && blank_byte(t[size_t(starts[white_end])])) ++white_end;
  if (!left) {
    size_t white_start = k;
    while (white_start > 0 && blank_byte(t[size_t(starts[white_start - 1])])) --white_start;
    // With inserted spaces, "ab  cd", left column 3 and a unit of 4, the blanks run from column 2
    // to 4. They are written anew from 2 to 8, so "cd" moves from column 4 to 8. Starting at the
    // first blank lets tabs replace the spaces before the block where tabs are in use.
    const int64_t from = cols[white_start], total = unit + cols[white_end] - from;
    return {true, lt.start + starts[white_start], lt.start + starts[white_end], blank_run(ed, from, from + total)};
  }
  if (white_end == k)
    return {};
  // The column where the text after the blanks will begin, never left of the block. For "a\t  b"
  // at tab size 4, left column 2 and a unit of 4, "b" moves from column 6 to 2, and the cut tab
  // leaves one space.
  const int64_t dest = std::max(left_col, cols[white_end] - unit);
  // The part of a tab the block begins inside stays as spaces; whole blanks that end by `dest`
  // stay as they are; spaces make up the rest.
  std::string kept(size_t(std::max<int64_t>(left_col - cols[k], 0)), ' ');
  // `reach` is the column that the kept blanks extend to so far. The spaces added at the end fill
  // the distance from there to `dest`.
  int64_t reach = cols[k] < left_col ? left_col : cols[k];
  size_t i = cols[k] < left_col ? k + 1 : k;
  for (; i < white_end && cols[i + 1] <= dest; ++i) {
    kept += t[size_t(starts[i])];
    reach = cols[i + 1];
  }
  kept.append(size_t(std::max<int64_t>(dest - reach, 0)), ' ');
  return {true, lt.start + starts[k], lt.start + starts[white_end], kept};
}

}

std::string indent_string(const editor::Editor &ed, int64_t width) {
  return blank_run(ed, 0, std::max<int64_t>(width, 0));
}

void op_shift(Ctx &ctx, std::span<const Range> ranges, bool left, int64_t count) {
  editor::Editor &ed = *ctx.editor;
  int64_t tab = std::max<int64_t>(ed.settings.tab_size, 1), unit = tab * count, n = 0;
  std::vector<std::string> texts;
  std::vector<text::Replacement> batch;
  std::vector<int64_t> cursors;
  if (!ranges.empty() && ranges[0].kind == Range_Kind::Blockwise) {
    // The cursor keeps the byte column the block began at on its first line.
    const Range &r = ranges[0];
    const int64_t at = offset_at_col(ed, r.first_line, base::Visual_Column(r.left_col), true);
    const int64_t column = at - editor::line_start(ed, r.first_line);
    for (const Range &b : ranges)
      for (int64_t line = b.first_line; line <= b.last_line; ++line) {
        Line_Shift e = shift_block_line(ed, line, b.left_col, left, unit);
        // A line whose blanks would come out the same is left out of the batch, so a shift without
        // effect makes no edit there.
        if (e.changes && editor::read_text(ed, e.start, e.end) != e.text) {
          texts.push_back(std::move(e.text));
          batch.push_back({e.start, e.end, {}});
        }
      }
    for (size_t i = 0; i < batch.size(); ++i) batch[i].text = texts[i];
    n = r.last_line - r.first_line + 1;
    set_change_marks(ctx, ranges);
    // The cursor given to `commit` is provisional. It is replaced by the kept byte column below,
    // once the new length of the line is known.
    int64_t start[] = {editor::line_start(ed, r.first_line)};
    commit(ctx, batch, start, Cursor_Rule::Exact);
    // A left shift can make the line shorter than that column, so the line's new end is the limit.
    const int64_t o = std::min(editor::line_start(ed, r.first_line) + column, editor::content_end(ed, r.first_line));
    editor::set_single(ed, o, o);
    if (n >= 3)
      set_message(ctx, std::to_string(n) + " lines " + (left ? "<" : ">") + "ed 1 time", false);
    return;
  }
  int64_t done = -1;  // the last line shifted: ranges of one cursor's lines shift once
  for (const Range &r : ranges) {
    int64_t first = r.first_line, last = r.last_line;
    if (r.kind == Range_Kind::Charwise) {
      first = vim::line_of(ed, r.start);
      // The line of the range's last byte counts, not that of its end: a range that stops at the
      // start of a line does not shift that line. For an empty range the `max` falls back to the
      // start.
      last = vim::line_of(ed, std::max(r.start, r.end - 1));
      n += 1;
    } else {
      n += last - first + 1;
    }
    cursors.push_back(editor::line_start(ed, first));
    // Starting after `done` relies on ranges in ascending order. A range whose lines were all
    // shifted already shifts nothing, but it still has its cursor.
    editor::each_line_text(ed, std::max(first, done + 1), last, [&](int64_t start, std::string_view text) {
      // Empty lines are skipped, so that a shift to the right does not leave blanks on them.
      if (text.empty())
        return true;
      std::string_view old = text.substr(0, std::min(text.find_first_not_of(" \t"), text.size()));
      int64_t w = indent_width(old, tab);
      // The width is measured in columns and the whole indentation is written again, so mixed
      // blanks come out uniform. At tab size 4, two spaces and a tab are 4 wide; ">" makes that 8,
      // which is two tabs unless spaces are inserted.
      std::string indent = indent_string(ed, left ? std::max<int64_t>(w - unit, 0) : w + unit);
      if (indent != old) {
        texts.push_back(std::move(indent));
        batch.push_back({start, start + int64_t(old.size()), {}});
      }
      return true;
    });
    done = std::max(done, last);
  }
  for (size_t i = 0; i < batch.size(); ++i) batch[i].text = texts[i];
  set_change_marks(ctx, ranges);
  commit(ctx, batch, cursors, Cursor_Rule::First_Nonblank);
  if (n >= 3)
    set_message(ctx, std::to_string(n) + " lines " + (left ? "<" : ">") + "ed 1 time", false);
}

// Joins the lines of each span, where `raw` means without touching blanks. Returns false, with the
// text and cursors unchanged, if no span has at least two lines.
bool join_lines(Ctx &ctx, std::span<const Join_Span> spans, bool raw) {
  editor::Editor &ed = *ctx.editor;
  std::vector<text::Replacement> batch;
  std::vector<int64_t> cursors;
  static constexpr std::string_view SPACE = " ";
  for (const Join_Span &s : spans) {
    if (s.first >= s.last)
      continue;
    editor::Line_Text first = editor::line_text(ed, s.first);
    bool have_w = !first.text.empty();
    // `w` is the last character of the text joined so far. It decides whether the next line needs
    // a space in front, and `have_w` says whether there is such a character yet.
    char32_t w = have_w ? char_at(ed, last_char(ed, s.first)) : 0;
    for (int64_t v = s.first + 1; v <= s.last; ++v) {
      editor::Line_Text lt = editor::line_text(ed, v);
      size_t skip = raw ? 0 : std::min(lt.text.find_first_not_of(" \t"), lt.text.size());
      std::string_view rest = std::string_view(lt.text).substr(skip);
      // No space is added after a blank, before ")", or next to an empty side. This keeps a join
      // from doubling blanks or leaving one at the line's end.
      bool space = !raw && !rest.empty() && have_w && w != ' ' && w != '\t' && rest.front() != ')';
      // The replaced span runs from the end of the line above to the first kept character, so
      // break and indentation go together. In "foo\n  bar" bytes 3 to 6 become one space, giving
      // "foo bar".
      batch.push_back({editor::content_end(ed, v - 1), lt.start + int64_t(skip), space ? SPACE : std::string_view()});
      // A line that adds no text leaves `w` as it was. Joining "a", an empty line and "b"
      // therefore still gives "a b", with one space.
      if (!rest.empty()) {
        have_w = true;
        w = char_at(ed, last_char(ed, v));
      }
    }
    // This is where the last join happens. An edit does not push its own start, so the cursor ends
    // on the space inserted there or on the first character behind it.
    cursors.push_back(editor::content_end(ed, s.last - 1));
  }
  if (batch.empty())
    return false;
  commit(ctx, batch, cursors, Cursor_Rule::Clamp);
  return true;
}

// Works for all cursors or for none: one cursor with too few characters left on its line makes the
// call return false before something is changed.
bool replace_chars(Ctx &ctx, uint32_t ch, int64_t count) {
  editor::Editor &ed = *ctx.editor;
  int64_t n = std::max<int64_t>(count, 1);
  bool line_break = ch == '\r' || ch == '\n';
  std::string repeated_char;  // made once every cursor is known to have n characters
  struct Piece {
    int64_t from, to;
    std::string text;
    int64_t inner;
  };
  std::vector<Piece> pieces;
  std::vector<editor::Selection> sels(ed.selections.begin(), ed.selections.end());
  std::sort(sels.begin(), sels.end(),
            [](const editor::Selection &a, const editor::Selection &b) { return a.head < b.head; });
  for (const editor::Selection &s : sels) {
    int64_t at = clamp_normal(ed, s.head), line = vim::line_of(ed, at), end = editor::content_end(ed, line), to = at;
    for (int64_t i = 0; i < n; ++i) {
      if (to >= end)
        return false;
      to = next_char(ed, to);
    }
    Piece p{at, to, {}, 0};
    if (!line_break && repeated_char.empty()) {
      std::string one;
      base::append_utf8(one, char32_t(ch));
      repeated_char = repeated(one, n);
    }
    if (line_break) {
      // A line break replaces all n characters by one break, whatever the count. Under auto-indent
      // the new line starts with the blanks of the current one.
      p.text = std::string(ed.newline);
      if (ed.settings.auto_indent) {
        std::string lt = vim::ltext(ed, line);
        p.text += lt.substr(0, std::min(lt.find_first_not_of(" \t"), lt.size()));
      }
      // With copied indentation the cursor goes to its last blank, otherwise to the start of the
      // new line.
      p.inner = p.text.size() > ed.newline.size() ? int64_t(p.text.size()) - 1 : int64_t(p.text.size());
    } else {
      p.text = repeated_char;
      p.inner = str_prev(p.text, int64_t(p.text.size()));
    }
    pieces.push_back(std::move(p));
  }
  // In a read-only editor the result is still true, since the command itself was valid. The
  // cursors stay put.
  if (pieces.empty() || ed.read_only)
    return !pieces.empty();
  std::vector<text::Replacement> batch;
  for (const Piece &p : pieces) batch.push_back({p.from, p.to, p.text});
  text::Offset_Map map = text::offset_map(batch);
  std::vector<editor::Selection> next;
  for (const Piece &p : pieces) {
    int64_t at = map_off(map, p.from) + p.inner;
    next.push_back({at, at, editor::NO_GOAL});
  }
  editor::replace_ranges(ed, batch, &next, int64_t(next.size()) - 1);
  apply_rule(ctx, Cursor_Rule::Clamp);
  return true;
}

// Changes at most one number per cursor and returns false if none can change. In that case even
// the cursors without a number remain, as the selections have not been touched yet.
bool increment(Ctx &ctx, int64_t delta) {
  editor::Editor &ed = *ctx.editor;
  struct Change {
    int64_t from, to;
    std::string text;
  };
  std::vector<Change> changes;
  std::vector<int64_t> unchanged;  // cursors whose number cannot change
  std::vector<editor::Selection> sels(ed.selections.begin(), ed.selections.end());
  std::sort(sels.begin(), sels.end(),
            [](const editor::Selection &a, const editor::Selection &b) { return a.head < b.head; });
  for (const editor::Selection &s : sels) {
    int64_t head = std::clamp<int64_t>(s.head, 0, editor::text_length(ed)), line = vim::line_of(ed, head);
    editor::Line_Text lt = editor::line_text(ed, line);
    Number n = number_at(lt.text, head - lt.start, delta);
    if (!n.found)
      continue;  // no number: the cursor goes
    if (n.text.empty()) {
      unchanged.push_back(head);
      continue;
    }
    int64_t from = lt.start + n.start, to = lt.start + n.end;
    if (!changes.empty() && from < changes.back().to)
      continue;  // two cursors on one number change it once
    changes.push_back({from, to, std::move(n.text)});
  }
  if (changes.empty())
    return false;
  std::vector<text::Replacement> batch;
  for (const Change &c : changes) batch.push_back({c.from, c.to, c.text});
  text::Offset_Map map = text::offset_map(batch);
  std::vector<editor::Selection> next;
  for (const Change &c : changes) {
    // The cursor goes to the last digit of the new number: when "9" becomes "10", it stands on the
    // "0".
    int64_t at = map_off(map, c.from) + int64_t(c.text.size()) - 1;
    next.push_back({at, at, editor::NO_GOAL});
  }
  for (int64_t u : unchanged) {
    int64_t at = map_off(map, u);
    next.push_back({at, at, editor::NO_GOAL});
  }
  // The cursors with unchangeable numbers were added after the others. Sorting restores document
  // order, so that the last cursor in the text becomes the primary one.
  std::sort(next.begin(), next.end(),
            [](const editor::Selection &a, const editor::Selection &b) { return a.head < b.head; });
  if (!ed.read_only)
    editor::replace_ranges(ed, batch, &next, int64_t(next.size()) - 1);
  apply_rule(ctx, Cursor_Rule::Clamp);
  return true;
}

}
