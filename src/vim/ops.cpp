#include "vim/ops.h"

#include "editor/columns.h"
#include "editor/selection.h"
#include "vim/buffer.h"
#include "vim/motion.h"
#include "vim/register.h"

#include <algorithm>

namespace vim {

namespace {

// Register texts keep line breaks as "\n" whatever the document uses.
void to_lf(std::string &s) {
  if (s.find('\r') == std::string::npos)
    return;
  size_t out = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
      continue;
    s[out++] = s[i];
  }
  s.resize(out);
}

Range linewise(int64_t first, int64_t last, int64_t origin) {
  Range r;
  r.kind = Range_Kind::Linewise;
  r.first_line = first;
  r.last_line = last;
  r.origin = origin;
  return r;
}

bool only_blanks(const editor::Editor &ed, int64_t from, int64_t to) {
  std::string s = editor::read_text(ed, from, to);
  return s.find_first_not_of(" \t") == std::string::npos;
}

// Where a range's kept extent ends, for the overlap test.
int64_t range_end(const editor::Editor &ed, const Range &r) {
  return r.kind == Range_Kind::Charwise ? r.end : editor::content_end(ed, r.last_line);
}

}

Range to_range(const editor::Editor &ed, int64_t a, int64_t b, Motion_Type type, Operator op) {
  int64_t lo = std::min(a, b), hi = std::max(a, b);
  int64_t f = vim::line_of(ed, lo), g = vim::line_of(ed, hi);
  if (type == Motion_Type::Linewise)
    return linewise(f, g, lo);
  // The line the motion itself ends on: a line break taken below belongs to it.
  int64_t end_line = g;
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
    if (l != f && lo <= first_nonblank(ed, f) && only_blanks(ed, from, editor::content_end(ed, l)))
      return linewise(f, l, lo);
  }
  Range r;
  r.start = lo;
  r.end = hi;
  r.origin = lo;
  return r;
}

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
  return {from, std::max(from, to)};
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
    std::string s;
    for (int64_t line = range.first_line; line <= range.last_line; ++line) {
      auto [from, to] = block_piece(ed, range, line);
      if (line > range.first_line)
        s += '\n';
      s += editor::read_text(ed, from, to);
    }
    return s;
  }
  }
  return {};
}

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
    if (k.key < mark)
      continue;
    if (k.key == mark && k.key < end && !ranges.empty() && ranges.back().kind != Range_Kind::Charwise)
      continue;
    ranges.push_back(k.range);
    mark = std::max(end, k.key + 1);
  }
}

int64_t map_off(const text::Offset_Map &map, int64_t offset) {
  const auto &spans = map.spans;
  size_t k = size_t(std::partition_point(spans.begin(), spans.end(),
                                         [&](const text::Edit_Span &s) { return s.start < offset; }) -
                    spans.begin());
  if (k > 0 && offset < spans[k - 1].old_end) {
    const text::Edit_Span &s = spans[k - 1];
    return s.start + map.added[k - 1] + std::min(offset - s.start, s.new_len);
  }
  return offset + map.added[k];
}

void commit(Ctx &ctx, std::vector<text::Replacement> replacements, std::span<const int64_t> cursors, Cursor_Rule rule) {
  editor::Editor &ed = *ctx.editor;
  std::sort(replacements.begin(), replacements.end(),
            [](const text::Replacement &x, const text::Replacement &y) { return x.start < y.start; });
  if (!replacements.empty() && ed.read_only)
    return;  // nothing may change the text; the cursors stay where they were
  text::Offset_Map map = text::offset_map(replacements);
  std::vector<editor::Selection> next;
  next.reserve(cursors.size());
  for (int64_t c : cursors) {
    int64_t at = map_off(map, c);
    next.push_back({at, at, editor::NO_GOAL});
  }
  int64_t primary = std::max<int64_t>(0, int64_t(next.size()) - 1);
  if (replacements.empty()) {
    editor::set_selections(ed, next, primary);
  } else {
    editor::replace_ranges(ed, replacements, &next, primary);
    set_mark(*ctx.state, '.', replacements.front().start);
  }
  apply_rule(ctx, rule);
}

void apply_rule(Ctx &ctx, Cursor_Rule rule) {
  if (rule == Cursor_Rule::Exact)
    return;
  editor::Editor &ed = *ctx.editor;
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
  set_cursors(ed, next, -1);
}

void set_cursors(editor::Editor &ed, std::span<const editor::Selection> selections, int64_t primary) {
  int64_t count = int64_t(selections.size());
  if (primary < 0)
    primary = std::min(ed.primary, count - 1);
  primary = std::max<int64_t>(primary, 0);
  if (ed.primary == primary && std::equal(ed.selections.begin(), ed.selections.end(), selections.begin(), selections.end()))
    return;
  editor::set_selections(ed, selections, primary);
}

void clamp_cursors(editor::Editor &ed) {
  std::vector<editor::Selection> next;
  next.reserve(ed.selections.size());
  for (const editor::Selection &s : ed.selections) {
    int64_t at = clamp_normal(ed, s.head);
    next.push_back({at, at, s.goal_column});
  }
  set_cursors(ed, next, -1);
}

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
  set_mark(*ctx.state, ']', std::max(last.start, before));
}

}
