#include "editor/columns.h"

#include "editor/clusters.h"
#include "editor/grapheme.h"
#include "editor/unicode.h"

#include "base/utf8.h"

#include <algorithm>

namespace editor {

namespace {

// Whether an ASCII byte at `at` (not a line feed) surely begins a cluster: the code point before it
// lies whole inside the window and is not a Prepend character, which joins even an ASCII letter.
bool ascii_boundary(std::string_view text, size_t at) {
  if (at == 0)
    return false;
  if (static_cast<unsigned char>(text[at - 1]) < 0x80)
    return true;
  size_t lead = at - 1;
  while (lead > 0 && at - lead < 4 && base::is_utf8_continuation(static_cast<unsigned char>(text[lead]))) lead--;
  if (base::is_utf8_continuation(static_cast<unsigned char>(text[lead])))
    return false;  // began before the window
  base::Utf8_Char d = base::decode_utf8(text, lead);
  return lead + d.len == at && ucd::props(d.c).gcb() != ucd::Gcb::Prepend;
}

// The start of the last cluster of `text` (segmented from its start) that begins at or before `at`.
int64_t last_start_at_or_before(std::string_view text, int64_t at) {
  int64_t start = 0;
  for (int64_t p = 0; p < int64_t(text.size());) {
    if (p > at)
      break;
    start = p;
    p = int64_t(cluster_end(text, size_t(p)));
  }
  return start;
}

}

Line_Span line_span(const Editor &ed, int64_t line) {
  line = std::max<int64_t>(line, 0);
  int64_t start = line_start(ed, line);
  if (line + 1 >= line_count(ed))
    return {line, start, text_length(ed)};
  // A text whose bytes no longer hold the line feeds its index counted (a mapped file truncated
  // by another program) starts the next line where this one starts: the line is then empty.
  int64_t lf = std::max(start, line_start(ed, line + 1) - 1);
  char before = 0;
  if (lf > start)
    text::read(ed.buffer->root, lf - 1, {&before, 1});
  return {line, start, before == '\r' ? lf - 1 : lf};
}

Segment_Window segment_window(const Editor &ed, int64_t ls, int64_t target, int64_t end) {
  for (int64_t look = 64;; look *= 2) {
    int64_t start = std::max(ls, target - look);
    std::string text = read_text(ed, start, end);
    if (start == ls)
      return {start, std::move(text)};
    int64_t limit = std::min<int64_t>(target - start, int64_t(text.size()));
    for (int64_t i = 0; i < limit; i++) {
      unsigned char b = static_cast<unsigned char>(text[i]);
      if (b < 0x80 && b != '\n' && ascii_boundary(text, size_t(i)))
        return {start + i, text.substr(size_t(i))};
    }
    if (look >= 4096) {
      int64_t i = 0;
      while (i < int64_t(text.size()) && base::is_utf8_continuation(static_cast<unsigned char>(text[i]))) i++;
      return {start + i, text.substr(size_t(i))};
    }
  }
}

int64_t grapheme_floor(const Editor &ed, int64_t offset) {
  offset = std::clamp<int64_t>(offset, 0, text_length(ed));
  Line_Span l = line_span_at(ed, offset);
  if (offset >= l.end)
    return l.end;
  Segment_Window w = segment_window(ed, l.start, offset, std::min(l.end, offset + 4));
  return w.start + last_start_at_or_before(w.text, offset - w.start);
}

int64_t next_grapheme(const Editor &ed, int64_t offset) {
  return next_grapheme_in(ed, offset, line_span_at(ed, offset).end);
}

int64_t next_grapheme_in(const Editor &ed, int64_t offset, int64_t ce) {
  if (offset >= ce)
    return offset;
  for (int64_t size = 256;; size *= 2) {
    int64_t end = std::min(ce, offset + size);
    std::string text = read_text(ed, offset, end);
    int64_t len = int64_t(cluster_end(text, 0));
    // Short of the content end, a cluster is only known to end where the window still holds the
    // whole code point after it: one that reaches the window's last bytes may go on past it.
    if (end == ce || len + 4 <= int64_t(text.size()))
      return offset + len;
  }
}

int64_t prev_grapheme(const Editor &ed, int64_t offset) {
  return prev_grapheme_in(ed, offset, line_span_at(ed, offset).start);
}

int64_t prev_grapheme_in(const Editor &ed, int64_t offset, int64_t ls) {
  if (offset <= ls)
    return offset;
  // Most often an ASCII byte other than a line feed follows an ASCII byte or the line's start: the
  // cluster before `offset` is that byte alone (of ASCII pairs only a carriage return and a line
  // feed join, and a Prepend character, which joins even an ASCII letter, is not ASCII).
  char pair[2] = {0, 0};
  const int64_t from = std::max(ls, offset - 2);
  if (text::read(ed.buffer->root, from, {pair, size_t(offset - from)}) == offset - from) {
    const auto last = static_cast<unsigned char>(pair[offset - from - 1]);
    const auto before = static_cast<unsigned char>(offset - from == 2 ? pair[0] : 0);
    if (last < 0x80 && last != '\n' && before < 0x80)
      return offset - 1;
  }
  Segment_Window w = segment_window(ed, ls, offset, offset);
  return w.start + last_start_at_or_before(w.text, int64_t(w.text.size()) - 1);
}

namespace {

// Where a scan of a line's columns stopped: a cluster boundary, and the visual column there.
struct Scan_End {
  int64_t offset;
  base::Visual_Column column;
};

// Walks a long line's content from `from` (a cluster boundary at visual column `column`) to the
// first cluster boundary at or after `stop`, the content ending at `ce`, and appends a mark each
// MARK_STEP bytes after the last one.
Scan_End scan_marks(Editor &ed, int64_t from, base::Visual_Column column, int64_t stop, int64_t ce,
                    std::pmr::vector<Column_Mark> &marks) {
  int64_t tab = ed.settings.tab_size;
  int64_t threshold = marks.back().offset + MARK_STEP;
  // The content is read in windows; a cluster that reaches a window's last bytes short of the
  // content end is measured again from a window that starts with it.
  int64_t pos = from;
  for (int64_t size = 65536; pos < stop;) {
    int64_t end = std::min(ce, pos + size);
    std::string text = read_text(ed, pos, end);
    int64_t at = 0, n = int64_t(text.size());
    while (at < n && pos + at < stop) {
      // One-byte clusters inline (most of a long line: letters of minified code, runs of NUL
      // bytes): printable ASCII before ASCII, and controls other than tab and CR.
      auto b = static_cast<unsigned char>(text[size_t(at)]);
      if (b < 0x80 && b != '\t' && b != '\r' && (at + 5 <= n || end == ce) &&
          (b < 0x20 || b == 0x7F || at + 1 == n || static_cast<unsigned char>(text[size_t(at) + 1]) < 0x80)) {
        column += base::Visual_Column(b >= 0x20 && b < 0x7F ? 1 : control_width(b));
        at++;
      } else {
        Cluster c = cluster_at(text, at);
        if (end < ce && at + c.len + 4 > n)
          break;
        column += advance_at(text, at, c, column, tab);
        at += c.len;
      }
      if (pos + at >= threshold) {
        marks.push_back({pos + at, column});
        threshold = pos + at + MARK_STEP;
      }
    }
    if (at == 0)
      size *= 2;  // one cluster longer than the window
    pos += at;
  }
  return {pos, column};
}

// Whether [from, to) holds a tab.
bool has_tab(Editor &ed, int64_t from, int64_t to) {
  for (int64_t at = from; at < to; at += 65536) {
    std::string text = read_text(ed, at, std::min(to, at + 65536));
    if (text.find('\t') != std::string::npos)
      return true;
  }
  return false;
}

// Edits farther than this from a mark cannot change the cluster boundary it sits on.
constexpr int64_t REPAIR_MARGIN = 64;

// Brings a line's marks through the edit `r`: the marks before it stay, those after it move by
// the edit's length and by the change of column it made, measured again at the first of them;
// false when that mark is no longer a cluster boundary (the caller rebuilds the line).
bool repair_marks(Editor &ed, int64_t line, std::pmr::vector<Column_Mark> &marks, const Line_Repair &r) {
  auto [_, ls, ce] = line_span(ed, line);
  const int64_t d = r.new_end - r.old_end;
  size_t keep = 1;
  while (keep < marks.size() && marks[keep].offset < r.start - REPAIR_MARGIN) keep++;
  size_t after = keep;
  while (after < marks.size() && marks[after].offset < r.old_end + REPAIR_MARGIN) after++;
  std::vector<Column_Mark> tail(marks.begin() + std::ptrdiff_t(after), marks.end());
  marks.resize(keep);
  const Column_Mark from = marks.back();
  if (tail.empty()) {
    scan_marks(ed, from.offset, from.column, ce, ce, marks);
    return true;
  }
  const int64_t target = tail.front().offset + d;
  const Scan_End e = scan_marks(ed, from.offset, from.column, target, ce, marks);
  if (e.offset != target)
    return false;
  const int64_t dc = e.column.value - tail.front().column.value;
  // Tab stops after the edit stay where they were only when the columns moved by whole stops.
  if (dc % ed.settings.tab_size != 0 && has_tab(ed, target, ce)) {
    scan_marks(ed, target, e.column, ce, ce, marks);
    return true;
  }
  for (const Column_Mark &m : tail)
    if (m.offset + d > marks.back().offset)
      marks.push_back({m.offset + d, base::Visual_Column(m.column.value + dc)});
  return true;
}

}

const std::pmr::vector<Column_Mark> &line_marks(Editor &ed, int64_t line) {
  line_cache_validate(ed.marks, ed.buffer->version, ed.settings.tab_size, base::Visual_Column(0));
  auto found = ed.marks.lines.find(line);
  if (found != ed.marks.lines.end()) {
    auto repair = ed.marks.repairs.find(line);
    if (repair == ed.marks.repairs.end())
      return found->second;
    const Line_Repair r = repair->second;
    ed.marks.repairs.erase(repair);
    if (repair_marks(ed, line, found->second, r))
      return found->second;
    ed.marks.lines.erase(found);
  }

  auto [_, ls, ce] = line_span(ed, line);
  std::pmr::vector<Column_Mark> marks(ed.allocator);
  marks.push_back({ls, base::Visual_Column(0)});
  scan_marks(ed, ls, base::Visual_Column(0), ce, ce, marks);
  return ed.marks.lines.emplace(line, std::move(marks)).first->second;
}

base::Visual_Column visual_column(Editor &ed, int64_t offset) {
  offset = std::clamp<int64_t>(offset, 0, text_length(ed));
  auto [line, ls, ce] = line_span_at(ed, offset);
  offset = std::min(offset, ce);
  int64_t tab = ed.settings.tab_size;
  if (ce - ls < LONG_LINE)
    return columns_of(read_text(ed, ls, offset), tab, base::Visual_Column(0));
  const auto &marks = line_marks(ed, line);
  auto it =
      std::partition_point(marks.begin() + 1, marks.end(), [&](const Column_Mark &m) { return m.offset <= offset; });
  const Column_Mark &m = *(it - 1);
  return columns_of(read_text(ed, m.offset, offset), tab, m.column);
}

int64_t offset_at_visual_column(Editor &ed, base::Line line, base::Visual_Column column) {
  auto [_, ls, ce] = line_span(ed, line.value);
  int64_t tab = ed.settings.tab_size;
  if (ce - ls >= LONG_LINE) {
    const auto &marks = line_marks(ed, line.value);
    auto it =
        std::partition_point(marks.begin() + 1, marks.end(), [&](const Column_Mark &m) { return m.column <= column; });
    const Column_Mark &m = *(it - 1);
    int64_t end = it == marks.end() ? ce : it->offset;
    return m.offset + index_at_column(read_text(ed, m.offset, end), column, tab, m.column);
  }
  return ls + index_at_column(read_text(ed, ls, ce), column, tab, base::Visual_Column(0));
}

}
