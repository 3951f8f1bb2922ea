#include "vim/buffer.h"

#include "editor/clusters.h"
#include "editor/columns.h"
#include "editor/grapheme.h"
#include "editor/unicode.h"
#include "editor/words.h"

#include "base/utf8.h"

#include <algorithm>

namespace vim {

namespace {

unsigned char byte_at(std::string_view s, int64_t i) { return static_cast<unsigned char>(s[size_t(i)]); }

// Whether a cluster surely begins at `at` (> 0, a byte that is not a continuation byte),
// whatever comes before the code point ahead of it. Only characters that join nothing before
// them qualify: a Prepend character joins what follows, a line feed joins a carriage return, an
// emoji joins a zero-width joiner, Hangul jamo join their neighbours, and extending marks,
// regional indicators and Indic consonants depend on what precedes them.
bool starts_cluster(std::string_view text, int64_t at) {
  using editor::ucd::Gcb;
  char32_t c = base::decode_utf8(text, size_t(at)).c, before = base::decode_utf8_before(text, size_t(at));
  editor::ucd::Props p = editor::ucd::props(c);
  Gcb b = editor::ucd::props(before).gcb();
  switch (p.gcb()) {
  case Gcb::Control:
  case Gcb::CR: return true;
  case Gcb::LF: return before != '\r';
  case Gcb::Other:
    if (b == Gcb::Prepend)
      return false;
    if (p.extended_pictographic())
      return b != Gcb::ZWJ;
    return p.incb() != editor::ucd::Incb::Consonant;
  case Gcb::L:
  case Gcb::LV:
  case Gcb::LVT: return b != Gcb::Prepend && b != Gcb::L;
  default: return false;
  }
}

// How far back a cluster boundary is looked for before the nearest character start is taken for
// one, as the editor's own stepping does: only a pathological cluster is longer.
constexpr int64_t LOOK_BACK = 4096;

int64_t clamp_offset(const editor::Editor &ed, int64_t offset) {
  return std::clamp<int64_t>(offset, 0, editor::text_length(ed));
}

}

int64_t nlines(const editor::Editor &ed) {
  int64_t len = editor::text_length(ed);
  if (len == 0)
    return 1;
  char last = 0;
  text::read(ed.buffer->root, len - 1, {&last, 1});
  return editor::line_count(ed) - (last == '\n' ? 1 : 0);
}

int64_t line_of(const editor::Editor &ed, int64_t offset) {
  return std::min(editor::line_of(ed, clamp_offset(ed, offset)), nlines(ed) - 1);
}

std::string ltext(const editor::Editor &ed, int64_t line) { return editor::line_text(ed, line).text; }

int64_t str_next(std::string_view text, int64_t index) {
  int64_t n = int64_t(text.size());
  index = std::max<int64_t>(index, 0);
  if (index >= n)
    return n;
  unsigned char b = byte_at(text, index);
  if (b < 0x80 && (index + 1 == n || (byte_at(text, index + 1) < 0x80 && !(b == '\r' && text[index + 1] == '\n'))))
    return index + 1;
  return std::max(index + 1, int64_t(editor::cluster_end(text, size_t(index))));
}

int64_t str_prev(std::string_view text, int64_t index) {
  index = std::min<int64_t>(index, int64_t(text.size()));
  if (index <= 0)
    return 0;
  // An ASCII character after another begins a cluster, unless it is a line feed after a return.
  unsigned char b = byte_at(text, index - 1);
  if (b < 0x80 && (index == 1 || (byte_at(text, index - 2) < 0x80 && !(b == '\n' && text[index - 2] == '\r'))))
    return index - 1;
  // Segment forward from the nearest character before `index` that surely begins a cluster.
  int64_t from = index - 1;
  while (from > 0 && (base::is_utf8_continuation(byte_at(text, from)) || !starts_cluster(text, from))) {
    if (index - from >= LOOK_BACK) {
      while (from > 0 && base::is_utf8_continuation(byte_at(text, from))) from--;
      break;
    }
    from--;
  }
  if (from == index - 1)
    return from;
  int64_t start = from;
  for (int64_t p = from; p < index; p = int64_t(editor::cluster_end(text, size_t(p)))) start = p;
  return start;
}

char32_t char_at(const editor::Editor &ed, int64_t offset) {
  offset = clamp_offset(ed, offset);
  int64_t end = editor::line_span_at(ed, offset).end;
  if (offset >= end)
    return 0;
  std::string bytes = editor::read_text(ed, offset, std::min(end, offset + 4));
  return base::decode_utf8(bytes, 0).c;
}

int64_t next_char(const editor::Editor &ed, int64_t offset) {
  offset = clamp_offset(ed, offset);
  int64_t end = editor::line_span_at(ed, offset).end;
  if (offset >= end)
    return end;
  return std::min(end, editor::next_grapheme_in(ed, offset, end));
}

int64_t prev_char(const editor::Editor &ed, int64_t offset) {
  offset = clamp_offset(ed, offset);
  editor::Line_Span l = editor::line_span_at(ed, offset);
  offset = std::min(offset, l.end);
  if (offset <= l.start)
    return l.start;
  return std::max(l.start, editor::prev_grapheme_in(ed, offset, l.start));
}

int64_t last_char(const editor::Editor &ed, int64_t line) {
  editor::Line_Span l = editor::line_span(ed, line);
  return l.end > l.start ? editor::prev_grapheme_in(ed, l.end, l.start) : l.start;
}

int64_t first_nonblank(const editor::Editor &ed, int64_t line) {
  editor::Line_Text t = editor::line_text(ed, line);
  size_t blanks = t.text.find_first_not_of(" \t");
  return t.start + int64_t(blanks == std::string::npos ? t.text.size() : blanks);
}

int64_t clamp_normal(const editor::Editor &ed, int64_t offset) {
  offset = clamp_offset(ed, offset);
  int64_t line = vim::line_of(ed, offset);
  if (offset < editor::content_end(ed, line))
    return offset;
  return last_char(ed, line);
}

int64_t offset_at_col(const editor::Editor &ed, int64_t line, base::Visual_Column column, bool allow_end) {
  editor::Line_Text t = editor::line_text(ed, line);
  int64_t n = int64_t(t.text.size()), tab = ed.settings.tab_size;
  base::Visual_Column reached(0);
  int64_t last = 0;
  for (int64_t at = 0; at < n;) {
    editor::Cluster c = editor::cluster_at(t.text, at);
    reached += editor::advance_at(t.text, at, c, reached, tab);
    if (reached > column)
      return t.start + at;
    last = at;
    at += c.len;
  }
  return t.start + (allow_end ? n : last);
}

Word_Class char_cls(char32_t c, bool bigword) {
  if (c == 0 || c == '\t' || c == ' ')
    return Blank_Class;
  if (bigword)
    return Punct_Class;
  return editor::char_class(c) == editor::Char_Class::Word ? Word_Char_Class : Punct_Class;
}

Line_Cursor cur_make(const editor::Editor &ed, int64_t offset) {
  offset = clamp_offset(ed, offset);
  Line_Cursor cur;
  cur.editor = &ed;
  cur.line = vim::line_of(ed, offset);
  editor::Line_Text t = editor::line_text(ed, cur.line);
  cur.line_start = t.start;
  cur.text = std::move(t.text);
  cur.pos = std::clamp<int64_t>(offset - cur.line_start, 0, int64_t(cur.text.size()));
  cur.line_count = nlines(ed);
  return cur;
}

char32_t cur_char(const Line_Cursor &cur) {
  if (cur.pos < 0 || cur.pos >= int64_t(cur.text.size()))
    return 0;
  return base::decode_utf8(cur.text, size_t(cur.pos)).c;
}

Word_Class cls(const Line_Cursor &cur, bool bigword) { return char_cls(cur_char(cur), bigword); }

}
