/*
 * Turns Markdown text into a flat list of blocks, each tagged with its quote and list depth
 * instead of nested in a tree. `parse` splits lines, gathers link definitions, takes off front
 * matter and hands the rest to `parse_blocks`, which tries the constructs in a fixed order and
 * holds unclaimed lines in `pending` until a flush makes them a paragraph. Quotes and list items
 * strip their prefixes into a fresh line array and recurse. Finished blocks go through `emit`,
 * which consumes the parser's `blank` flag. Text travels as views of the source or of buffers from
 * the memory resource, so both must outlive the result.
 */
#include "markdown/markdown.h"

#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/utf8.h"
#include "markdown/ticks.h"

namespace markdown {

namespace {

bool is_space_tab(char c) { return c == ' ' || c == '\t'; }

// True for an empty view as well, which callers rely on before they read a first character.
bool is_blank(std::string_view s) { return std::all_of(s.begin(), s.end(), is_space_tab); }

std::string_view trim_space_tab_end(std::string_view s) {
  while (!s.empty() && is_space_tab(s.back())) s.remove_suffix(1);
  return s;
}

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_white(std::string_view s) {
  while (!s.empty() && is_white(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_white(s.back())) s.remove_suffix(1);
  return s;
}

// Leading white space measured twice: `columns` decides what a line is, `bytes` is how far to cut
// it.
struct Indent {
  int64_t columns = 0;
  size_t bytes = 0;
};

Indent indentation(std::string_view s) {
  Indent in;
  while (in.bytes < s.size() && is_space_tab(s[in.bytes])) {
    // A tab advances to the next multiple of 4, so " \tx" gives columns 1 then 4, with 2 bytes.
    // Columns count from the start of the view, not of the source line.
    in.columns = s[in.bytes] == '\t' ? (in.columns / 4 + 1) * 4 : in.columns + 1;
    in.bytes++;
  }
  return in;
}

// Declared ahead because `parse_blocks` and `starts_block` call it before its body appears.
bool list_marker(std::string_view line, Indent in, List_Item &item);

// Bytes of leading spaces and tabs to remove to reach `columns`; a tab that crosses the limit goes
// whole, and removal stops at the first other byte.
size_t strip_columns(std::string_view s, int64_t columns) {
  int64_t col = 0;
  size_t i = 0;
  while (i < s.size() && col < columns && is_space_tab(s[i])) {
    col = s[i] == '\t' ? (col / 4 + 1) * 4 : col + 1;
    i++;
  }
  return i;
}

// Text and offset move together, so `offset` stays the source position of the first byte left. A
// count past the end is clamped and yields an empty line.
Line cut(const Line &line, size_t bytes) {
  bytes = std::min(bytes, line.text.size());
  return Line{line.text.substr(bytes), line.offset + int64_t(bytes)};
}

// Blanks may stand between the marks, so "- - -" counts 3 and passes, while "--" counts 2 and
// "*-*" mixes marks. Indentation is not checked here; callers have already limited it to 3
// columns.
bool is_rule(std::string_view rest) {
  char mark = 0;
  int count = 0;
  for (char c : rest) {
    if (is_space_tab(c))
      continue;
    if (c != '*' && c != '-' && c != '_')
      return false;
    if (mark != 0 && c != mark)
      return false;
    mark = c;
    count++;
  }
  return count >= 3;
}

// `level` is written only on success. One mark is enough, so the caller must make sure a paragraph
// is pending, or a lone "-" would be taken as an underline.
bool is_setext(std::string_view rest, int64_t &level) {
  rest = trim_space_tab_end(rest);
  if (rest.empty() || (rest[0] != '=' && rest[0] != '-'))
    return false;
  if (rest.find_first_not_of(rest[0]) != std::string_view::npos)
    return false;
  level = rest[0] == '=' ? 1 : 2;
  return true;
}

// A delimiter row's alignments, or false when one of its cells is not "-" runs between optional ":".
bool delimiter_row(std::span<const std::string_view> cells, std::pmr::vector<Align> &aligns) {
  for (std::string_view cell : cells) {
    bool left = !cell.empty() && cell.front() == ':';
    // The size test keeps a lone ":" from counting as both ends. ":-:" gives Center, "-:" gives
    // Right, and ":" fails below because no dash is left.
    bool right = cell.size() > 1 && cell.back() == ':';
    std::string_view inner = cell;
    while (!inner.empty() && inner.front() == ':') inner.remove_prefix(1);
    while (!inner.empty() && inner.back() == ':') inner.remove_suffix(1);
    if (inner.empty() || inner.find_first_not_of('-') != std::string_view::npos)
      return false;
    // Cells before a bad one have already been pushed when the function returns false, so `aligns`
    // means something only after true.
    aligns.push_back(left && right ? Align::Center : left ? Align::Left : right ? Align::Right : Align::None);
  }
  return !cells.empty();
}

// Joins lines with "\n". A single part is returned as it is, without a copy; otherwise the result
// lives in `memory`, and nothing here frees it.
std::string_view join(std::pmr::memory_resource *memory, std::span<const std::string_view> parts) {
  if (parts.size() == 1)
    return parts[0];
  // One byte per separator plus the text: "ab" and "c" need 1 + 3 = 4 bytes.
  size_t size = parts.empty() ? 0 : parts.size() - 1;
  for (std::string_view p : parts) size += p.size();
  char *out = static_cast<char *>(memory->allocate(size ? size : 1, 1));
  size_t at = 0;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i)
      out[at++] = '\n';
    std::memcpy(out + at, parts[i].data(), parts[i].size());
    at += parts[i].size();
  }
  return std::string_view(out, size);
}

// True when there are no runs at all, so `flush` drops a paragraph that comes out empty.
bool all_runs_blank(const Inlines &runs) {
  for (const Inline &r : runs) {
    if (!trim_white(r.text).empty())
      return false;
  }
  return true;
}

// Returns the number of lines used, or 0 when there is no front matter. Without a closing "---" or
// "..." nothing is emitted, and the opening "---" is later read as ordinary Markdown.
size_t front_matter(Parser &parser, std::span<const Line> lines) {
  if (lines.size() < 2 || trim_space_tab_end(lines[0].text) != "---")
    return 0;
  for (size_t j = 1; j < lines.size(); j++) {
    std::string_view t = trim_space_tab_end(lines[j].text);
    if (t == "---" || t == "...") {
      Block b(parser.memory, Block_Kind::Code);
      b.language = "yaml";
      // Takes the lines strictly between the two markers; with the closer at j = 1 the block is
      // empty.
      b.lines.assign(lines.begin() + 1, lines.begin() + ptrdiff_t(j));
      emit(parser, std::move(b));
      return j + 1;
    }
  }
  return 0;
}

// A cell's text with each escaped "|" unescaped, so that it reads "|" inside a code span too,
// where the inline parser takes backslashes literally.
std::string_view unescape_pipes(std::pmr::memory_resource *memory, std::string_view cell) {
  if (cell.find("\\|") == std::string_view::npos)
    return cell;
  // Unescaping only drops bytes, so the cell's own size is enough room.
  char *out = static_cast<char *>(memory->allocate(cell.size(), 1));
  size_t n = 0;
  for (size_t i = 0; i < cell.size(); i++) {
    if (cell[i] == '\\' && i + 1 < cell.size()) {
      // The pair is consumed together, so in two backslashes followed by "|" the second backslash
      // is not mistaken for the start of an escape.
      if (cell[i + 1] != '|')
        out[n++] = cell[i];
      out[n++] = cell[++i];
    } else {
      out[n++] = cell[i];
    }
  }
  return std::string_view(out, n);
}

void add_row(Parser &parser, Block &table, std::string_view line) {
  std::pmr::vector<std::string_view> cells = split_row(line, parser.memory);
  auto &row = table.rows.emplace_back();
  // The number of alignments fixes the row's width: missing cells are added empty and surplus ones
  // dropped, so every row has as many cells as `aligns`.
  for (size_t c = 0; c < table.aligns.size(); c++) {
    if (c < cells.size())
      row.push_back(parse_inlines(parser, unescape_pipes(parser.memory, cells[c])));
    else
      row.emplace_back();
  }
}

// Expects `maybe_table` to have checked the header and delimiter rows. Returns the index of the
// first line after the table.
size_t table(Parser &parser, std::span<const Line> lines, size_t header, std::pmr::vector<Align> &&aligns,
             int64_t quote_depth, int64_t list_depth) {
  Block b(parser.memory, Block_Kind::Table);
  b.quote_depth = quote_depth;
  b.list_depth = list_depth;
  b.aligns = std::move(aligns);
  add_row(parser, b, lines[header].text);
  // Skips the header and the delimiter row. After that a line needs no "|" to be a row; only a
  // blank line or the start of another block ends the table.
  size_t i = header + 2;
  while (i < lines.size() && !is_blank(lines[i].text) && !starts_block(lines[i].text))
    add_row(parser, b, lines[i++].text);
  emit(parser, std::move(b));
  return i;
}

// A list whose first item, `first`, is read from lines[i]; returns the first line after it.
[[gnu::noinline]] size_t list(Parser &parser, std::span<const Line> lines, size_t i, const List_Item &first,
                              int64_t quote_depth, int64_t list_depth) {
  // Only the first item's number is read; later ones count up from it, so "3." followed by "7."
  // gives 3 and 4.
  int64_t number = first.number;
  std::pmr::vector<Line> item(parser.memory);
  const size_t start = i;
  while (i < lines.size()) {
    // The first item is already parsed, so `list_item` is skipped for it. A different marker ends
    // the list: "-" followed by "*" makes two lists.
    List_Item li = first;
    if (i != start && (!list_item(lines[i].text, li) || li.kind != first.kind || li.marker != first.marker))
      break;
    item.clear();
    item.push_back(cut(lines[i], size_t(li.content_offset)));
    // Gathers the item's lines up to j. Blank lines stay in for now, lines indented to the content
    // column lose that indent, and a less indented line joins only as lazy continuation of a
    // paragraph. For "- a" the content column is 2, so "  b" belongs to the item.
    size_t j = i + 1;
    for (; j < lines.size(); j++) {
      const Line &l = lines[j];
      Indent in = indentation(l.text);
      if (in.bytes == l.text.size()) {
        item.push_back(Line{l.text.substr(0, 0), l.offset});
      } else if (in.columns >= li.content_column) {
        item.push_back(cut(l, strip_columns(l.text, li.content_column)));
      } else if (is_blank(item.back().text) || starts_block(l.text)) {
        // After a blank line, or right after a bare marker, an unindented line cannot continue the
        // item.
        break;
      } else {
        item.push_back(l);
      }
    }
    // Recorded before the trailing blanks are popped, since `parse_blocks` will not see them and
    // so cannot set the `blank` flag.
    bool ended_blank = item.size() >= 2 && is_blank(item.back().text);
    while (item.size() > 1 && is_blank(item.back().text)) item.pop_back();
    Task task = Task::None;
    std::string_view t = item[0].text;
    if (t.size() >= 3 && t[0] == '[' && (t[1] == ' ' || t[1] == 'x' || t[1] == 'X') && t[2] == ']' &&
        (t.size() == 3 || t[3] == ' ')) {
      task = t[1] == ' ' ? Task::Open : Task::Done;
      // Removes "[x] " with its space, or just the 3 bytes when the box is all there is.
      item[0] = cut(item[0], std::min<size_t>(4, t.size()));
    }
    // Leading blank lines are skipped so that they do not mark the item's first block as preceded
    // by a blank.
    size_t start = 0;
    while (start < item.size() && is_blank(item[start].text)) start++;
    // Index of the item's first block. An index is kept because parsing appends to `blocks` and
    // may move its elements.
    size_t before = parser.blocks.size();
    parse_blocks(parser, std::span<const Line>(item).subspan(start), quote_depth, list_depth + 1);
    // An item that yields no blocks, such as a bare marker, still gets an empty one, so that
    // `blocks[before]` exists and the item is not lost.
    if (parser.blocks.size() == before) {
      Block empty(parser.memory);
      empty.quote_depth = quote_depth;
      empty.list_depth = list_depth + 1;
      emit(parser, std::move(empty));
    }
    Block &head = parser.blocks[before];
    head.list = first.kind;
    head.task = task;
    head.number = first.kind == List_Kind::Ordered ? number : 0;
    number++;
    // Passes the popped blanks on to whatever comes next: in "- a", blank, "- b", the block for
    // "b" gets `blank_before`.
    if (ended_blank)
      parser.blank = true;
    i = j;
  }
  return i;
}

}

// Copies the bytes into `memory` so the view no longer depends on the storage behind `s`. Empty
// input allocates nothing and returns a default view.
std::string_view keep(std::pmr::memory_resource *memory, std::string_view s) {
  if (s.empty())
    return {};
  char *out = static_cast<char *>(memory->allocate(s.size(), 1));
  std::memcpy(out, s.data(), s.size());
  return std::string_view(out, s.size());
}

// Produces the key under which a label is stored: ends trimmed, case folded, inner white space
// left alone. The result may be a view of `label` itself or a buffer in `memory`, so both must
// live as long as the key.
std::string_view normalise_label(std::pmr::memory_resource *memory, std::string_view label) {
  // Unicode white space is trimmed from both ends.
  while (!label.empty()) {
    base::Utf8_Char c = base::decode_utf8(label, 0);
    // Malformed bytes end the trimming, as they cannot be judged as white space.
    if (!c.well_formed || !u_isUWhiteSpace(UChar32(c.c)))
      break;
    label.remove_prefix(size_t(c.len));
  }
  while (!label.empty()) {
    char32_t c = base::decode_utf8_before(label, label.size());
    if (!u_isUWhiteSpace(UChar32(c)))
      break;
    label.remove_suffix(size_t(base::utf8_length(c)));
  }
  bool ascii = std::all_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // The size limit keeps three times the length within int32_t, which the ICU call uses. Longer
  // labels get ASCII lowering only.
  if (ascii || label.size() > size_t(INT32_MAX / 3)) {
    // Without capitals the label is already its own key, so no copy is made.
    if (std::none_of(label.begin(), label.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
      return label;
    char *out = static_cast<char *>(memory->allocate(label.size(), 1));
    for (size_t i = 0; i < label.size(); i++) {
      char c = label[i];
      out[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return std::string_view(out, label.size());
  }
  // Full case folding, so that "SS" and U+1E9E both read "ss"; folding at most triples the bytes.
  int32_t capacity = int32_t(label.size()) * 3;
  char *out = static_cast<char *>(memory->allocate(size_t(capacity), 1));
  UErrorCode err = U_ZERO_ERROR;
  int32_t n =
      icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, label.data(), int32_t(label.size()), out, capacity, nullptr, err);
  // If folding fails, the trimmed label with its case unchanged serves as the key.
  if (U_FAILURE(err))
    return label;
  return std::string_view(out, size_t(n));
}

// Splits at "\n" and drops every "\r" before it. Offsets are byte positions in `text`: "a\r\nb"
// gives "a" at 0 and "b" at 3. A final newline adds no empty line, and empty text gives no lines.
std::pmr::vector<Line> split_lines(std::string_view text, std::pmr::memory_resource *memory) {
  std::pmr::vector<Line> lines(memory);
  // Counting newlines first gives an upper bound, so the vector does not grow while being filled.
  lines.reserve(size_t(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view piece = text.substr(start, end - start);
    while (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    lines.push_back(Line{piece, int64_t(start)});
    start = next;
  }
  return lines;
}

// Runs over the whole text before any inline text is parsed, so a definition on the last line is
// already known to the first paragraph. Leading blanks and ">" are stripped to find definitions
// inside quotes too.
void collect_definitions(Parser &parser, std::span<const Line> lines) {
  for (const Line &line : lines) {
    std::string_view rest = line.text;
    while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t' || rest[0] == '>')) rest.remove_prefix(1);
    Definition d = definition(rest);
    if (!d.ok)
      continue;
    // `try_emplace` leaves an existing key alone, so the first definition of a label wins.
    parser.definitions.try_emplace(normalise_label(parser.memory, d.label), d.destination);
  }
}

// Appends a block and uses up the `blank` flag, so a run of blank lines marks just the next block.
// The very first block is never marked.
void emit(Parser &parser, Block &&block) {
  block.blank_before = parser.blank && !parser.blocks.empty();
  parser.blank = false;
  parser.blocks.push_back(std::move(block));
}

namespace {

// Each construct reads its lines in a function of its own, so that the frame of parse_blocks, which
// recurses once per container level, stays small.
struct Context {
  Parser &parser;
  std::span<const Line> lines;
  int64_t quote_depth, list_depth;
  std::pmr::vector<std::string_view> &pending;

  Block make(Block_Kind kind) const {
    Block b(parser.memory, kind);
    b.quote_depth = quote_depth;
    b.list_depth = list_depth;
    return b;
  }
};

// Ends the open paragraph, if there is one. Readers call it before emitting their own block, or
// the paragraph would land after the block that interrupted it.
[[gnu::noinline]] void flush(const Context &c) {
  if (c.pending.empty())
    return;
  std::string_view text = join(c.parser.memory, c.pending);
  // Clearing is harmless to `text`, which points at line bytes or the joined buffer, not into the
  // vector.
  c.pending.clear();
  Block b = c.make(Block_Kind::Paragraph);
  b.inlines = parse_inlines(c.parser, text);
  if (!all_runs_blank(b.inlines))
    emit(c.parser, std::move(b));
}

[[gnu::noinline]] size_t indented_code(const Context &c, size_t i) {
  // `last` moves only on non-blank lines, so blank lines inside the code are kept while trailing
  // ones are left for the main loop, which sets the `blank` flag for them.
  size_t last = i;
  for (size_t j = i; j < c.lines.size(); j++) {
    Indent lj = indentation(c.lines[j].text);
    if (lj.bytes == c.lines[j].text.size())
      continue;
    if (lj.columns < 4)
      break;
    last = j;
  }
  Block b = c.make(Block_Kind::Code);
  for (size_t k = i; k <= last; k++) b.lines.push_back(cut(c.lines[k], strip_columns(c.lines[k].text, 4)));
  emit(c.parser, std::move(b));
  return last + 1;
}

[[gnu::noinline]] void heading(const Context &c, int64_t level, std::string_view text) {
  Block b = c.make(Block_Kind::Heading);
  b.level = level;
  // An empty heading is still emitted, unlike an empty paragraph.
  if (!text.empty())
    b.inlines = parse_inlines(c.parser, text);
  emit(c.parser, std::move(b));
}

// Turns the whole pending paragraph, which may span several lines, into the heading text.
[[gnu::noinline]] void setext_heading(const Context &c, int64_t level) {
  std::string_view text = join(c.parser.memory, c.pending);
  c.pending.clear();
  heading(c, level, text);
}

// `indent` is the opening fence's own indentation; up to that many columns are removed from each
// code line. Returns the line after the closing fence, or the end of the lines if none closes it.
[[gnu::noinline]] size_t fenced_code(const Context &c, size_t i, const Fence &f, int64_t indent) {
  flush(c);
  Block b = c.make(Block_Kind::Code);
  // The language stops at the first blank or "{": an info string of "cpp {x}" gives "cpp".
  b.language = f.info.substr(0, f.info.find_first_of(" \t{"));
  size_t j = i + 1;
  for (; j < c.lines.size(); j++) {
    std::string_view t = c.lines[j].text;
    Indent lj = indentation(t);
    // A closing fence may be indented by at most 3 columns, must be at least as long as the
    // opening one and have only blanks after it. After "````", a line of "```" is therefore code.
    if (lj.columns <= 3) {
      std::string_view r = t.substr(lj.bytes);
      size_t run = 0;
      while (run < r.size() && r[run] == f.character) run++;
      if (int64_t(run) >= f.run && is_blank(r.substr(run)))
        break;
    }
    b.lines.push_back(cut(c.lines[j], strip_columns(t, indent)));
  }
  emit(c.parser, std::move(b));
  return j < c.lines.size() ? j + 1 : j;
}

[[gnu::noinline]] size_t blockquote(const Context &c, size_t i) {
  flush(c);
  std::pmr::vector<Line> quoted(c.parser.memory);
  bool last_blank = false;
  size_t j = i;
  for (; j < c.lines.size(); j++) {
    const Line &l = c.lines[j];
    Indent lj = indentation(l.text);
    if (lj.columns < 4 && lj.bytes < l.text.size() && l.text[lj.bytes] == '>') {
      size_t skip = lj.bytes + 1;
      // One blank after ">" belongs to the marker; further ones remain as indentation of the
      // quoted text.
      if (skip < l.text.size() && is_space_tab(l.text[skip]))
        skip++;
      quoted.push_back(cut(l, skip));
      last_blank = is_blank(quoted.back().text);
      continue;
    }
    // A line without ">" still belongs to the quote when it could continue a paragraph: "> a"
    // followed by "b" quotes both. A blank quoted line before it, or a line that opens a block,
    // ends the quote.
    if (quoted.empty() || lj.bytes == l.text.size() || last_blank || starts_block(l.text))
      break;
    quoted.push_back(l);
  }
  parse_blocks(c.parser, quoted, c.quote_depth + 1, c.list_depth);
  return j;
}

// Skips an HTML comment without emitting a block. Text after "-->" on the closing line is skipped
// with it, and an unclosed comment runs to the end of the lines.
[[gnu::noinline]] size_t comment(const Context &c, size_t i, std::string_view rest) {
  flush(c);
  size_t j = i;
  while (j < c.lines.size() && (j == i ? rest : c.lines[j].text).find("-->") == std::string_view::npos) j++;
  return j < c.lines.size() ? j + 1 : j;
}

// The table whose header is lines[i], or 0 when the next line is no matching delimiter row.
[[gnu::noinline]] size_t maybe_table(const Context &c, size_t i, std::string_view rest) {
  std::pmr::vector<Align> aligns(c.parser.memory);
  std::pmr::vector<std::string_view> delims = split_row(c.lines[i + 1].text, c.parser.memory);
  // Header and delimiter row must have equally many cells. On failure `pending` is still
  // untouched, so the line can go on to be paragraph text.
  if (!delimiter_row(delims, aligns) || split_row(rest, c.parser.memory).size() != aligns.size())
    return 0;
  flush(c);
  return table(c.parser, c.lines, i, std::move(aligns), c.quote_depth, c.list_depth);
}

}

// Each turn of the loop consumes at least one line, and the order of the tests settles ambiguous
// lines: "---" under a paragraph is a heading before it can be a rule, and "- - -" is a rule
// before it can be a list.
void parse_blocks(Parser &parser, std::span<const Line> lines, int64_t quote_depth, int64_t list_depth) {
  std::pmr::vector<std::string_view> pending(parser.memory);
  const Context c{parser, lines, quote_depth, list_depth, pending};
  // Each recursion raises one of the depths by 1, so this bounds the stack. At the limit, ">" and
  // list markers are no longer read as containers.
  bool nest = quote_depth + list_depth < MAX_NESTING;
  size_t i = 0;
  while (i < lines.size()) {
    const Line &line = lines[i];
    Indent in = indentation(line.text);
    std::string_view rest = line.text.substr(in.bytes);
    int64_t level = 0;
    if (rest.empty()) {
      flush(c);
      parser.blank = true;
      i++;
    } else if (in.columns >= 4) {
      // Deep indentation cannot interrupt a paragraph; the line continues it with the indent
      // removed.
      if (!pending.empty()) {
        pending.push_back(rest);
        i++;
      } else {
        i = indented_code(c, i);
      }
    } else if (!pending.empty() && is_setext(rest, level)) {
      setext_heading(c, level);
      i++;
    } else if (Fence f = fence_open(rest); f.ok) {
      i = fenced_code(c, i, f, in.columns);
    } else if (Heading_Line h = atx_heading(rest); h.ok) {
      flush(c);
      heading(c, h.level, h.text);
      i++;
    } else if (is_rule(rest)) {
      flush(c);
      emit(parser, c.make(Block_Kind::Rule));
      i++;
    } else if (rest[0] == '>' && nest) {
      i = blockquote(c, i);
    } else if (List_Item li; nest && list_marker(line.text, in, li) &&
                             (pending.empty() || (!li.empty && (li.kind == List_Kind::Bullet || li.number == 1)))) {
      // Rule 6 has ruled out a thematic break, so only the marker is read.
      flush(c);
      // In mid-paragraph a list gets this far only if its item has text and is a bullet or
      // numbered 1, so a wrapped line such as "1986. A year" stays in the paragraph.
      i = list(parser, lines, i, li, quote_depth, list_depth);
    } else if (rest.size() >= 4 && rest.starts_with("<!--")) {
      i = comment(c, i, rest);
    } else if (size_t after = 0; rest.find('|') != std::string_view::npos && i + 1 < lines.size() &&
                                 lines[i + 1].text.find('|') != std::string_view::npos &&
                                 (after = maybe_table(c, i, rest)) != 0) {
      i = after;
    } else if (pending.empty() && definition(rest).ok) {
      // `collect_definitions` has already stored it, so the line is just dropped. With a paragraph
      // open it would count as text instead.
      i++;
    } else {
      pending.push_back(rest);
      i++;
    }
  }
  // The last paragraph has no following line to end it.
  flush(c);
}

// Decides whether a line ends a table or breaks off lazy continuation in a quote or list item.
// Tables, HTML comments and setext underlines do not count here.
bool starts_block(std::string_view line) {
  Indent in = indentation(line);
  if (in.columns > 3)
    return false;
  std::string_view rest = line.substr(in.bytes);
  List_Item li;
  return fence_open(rest).ok || atx_heading(rest).ok || is_rule(rest) || list_marker(line, in, li) ||
         (!rest.empty() && rest[0] == '>');
}

// `line` must come without its indentation. The result has `ok` false unless at least 3 equal
// marks open the line.
Fence fence_open(std::string_view line) {
  Fence f;
  if (line.empty() || (line[0] != '`' && line[0] != '~'))
    return f;
  size_t run = 0;
  while (run < line.size() && line[run] == line[0]) run++;
  if (run < 3)
    return f;
  std::string_view info = trim_white(line.substr(run));
  // With backticks, a further backtick in the info string means inline code, as in "```a```".
  // Tildes have no such limit.
  if (line[0] == '`' && info.find('`') != std::string_view::npos)
    return f;
  return Fence{line[0], int64_t(run), info, true};
}

Heading_Line atx_heading(std::string_view line) {
  size_t hashes = 0;
  while (hashes < line.size() && line[hashes] == '#') hashes++;
  if (hashes == 0 || hashes > 6)
    return {};
  // "#a" is no heading, but "#" alone is an empty one.
  if (hashes < line.size() && !is_space_tab(line[hashes]))
    return {};
  std::string_view text = trim_white(line.substr(hashes));
  // k ends up before the closing hashes. "a ##" has a blank there and becomes "a"; "a#" has none
  // and keeps its hash; text of hashes alone becomes empty.
  size_t k = text.size();
  while (k > 0 && text[k - 1] == '#') k--;
  if (k == 0) {
    text = {};
  } else if (k < text.size() && is_space_tab(text[k - 1])) {
    text = trim_space_tab_end(text.substr(0, k));
  }
  return Heading_Line{int64_t(hashes), text, true};
}

// Tests for a thematic break first, so "* * *" is refused though it begins with a bullet. `item`
// is left unchanged on failure.
bool list_item(std::string_view line, List_Item &item) {
  Indent in = indentation(line);
  if (in.columns > 3 || is_rule(line.substr(in.bytes)))
    return false;
  return list_marker(line, in, item);
}

namespace {

// The marker part of list_item, for a line whose rest is known to be no thematic break: a line of
// many "- " would otherwise be read to its end once per test at every nesting level.
bool list_marker(std::string_view line, Indent in, List_Item &item) {
  if (in.columns > 3)
    return false;
  std::string_view rest = line.substr(in.bytes);
  size_t width = 0;
  List_Item li;
  if (!rest.empty() && (rest[0] == '*' || rest[0] == '+' || rest[0] == '-')) {
    li.kind = List_Kind::Bullet;
    li.marker = rest[0];
    width = 1;
  } else {
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') digits++;
    // Nine digits at most keep the number below 1,000,000,000.
    if (digits == 0 || digits > 9 || digits >= rest.size() || (rest[digits] != '.' && rest[digits] != ')'))
      return false;
    li.kind = List_Kind::Ordered;
    li.marker = rest[digits];
    for (size_t d = 0; d < digits; d++) li.number = li.number * 10 + (rest[d] - '0');
    width = digits + 1;
  }
  int64_t marker_end = in.columns + int64_t(width);
  std::string_view after = rest.substr(width);
  // A bare marker has no text to measure, so its content is put one column after the marker.
  // Returning here also ensures that `after[0]` exists below.
  if (is_blank(after)) {
    li.empty = true;
    li.content_offset = int64_t(line.size());
    li.content_column = marker_end + 1;
    item = li;
    return true;
  }
  if (!is_space_tab(after[0]))
    return false;
  int64_t col = marker_end;
  size_t k = 0;
  while (k < after.size() && is_space_tab(after[k])) {
    // Goes on from the marker's column, so tab stops stay right: in "-\tx" the marker ends at 1,
    // the tab reaches 4, and the content column is 4.
    col = after[k] == '\t' ? (col / 4 + 1) * 4 : col + 1;
    k++;
  }
  int64_t white = col - marker_end;
  size_t base = in.bytes + width;
  // Up to 4 columns of white space belong to the marker: " 10. x" ends its marker at 4 and has
  // content at column 5, byte 5. With more, only one is taken and the rest stays, so "-      x"
  // holds indented code.
  if (white <= 4) {
    li.content_offset = int64_t(base + k);
    li.content_column = col;
  } else {
    li.content_offset = int64_t(base + 1);
    li.content_column = marker_end + 1;
  }
  item = li;
  return true;
}

}

Definition definition(std::string_view line) {
  if (line.empty() || line[0] != '[')
    return {};
  size_t close = line.find("]:");
  // A closing bracket at index 1 would mean an empty label, which is refused.
  if (close == std::string_view::npos || close < 2)
    return {};
  std::string_view dest = trim_white(line.substr(close + 2));
  // Keeps the first word only: "[a]: /u t" gives label "a" and destination "/u".
  dest = dest.substr(0, dest.find_first_of(" \t"));
  if (dest.size() >= 2 && dest.front() == '<' && dest.back() == '>')
    dest = dest.substr(1, dest.size() - 2);
  if (dest.empty())
    return {};
  return Definition{line.substr(1, close - 1), dest, true};
}

// Cells are trimmed views of `line` with their escapes still in place. There is always at least
// one, even for an empty line: "| a | b |" gives "a" and "b".
std::pmr::vector<std::string_view> split_row(std::string_view line, std::pmr::memory_resource *memory) {
  std::pmr::vector<std::string_view> cells(memory);
  line = trim_white(line);
  bool leading = !line.empty() && line[0] == '|';
  if (leading)
    line.remove_prefix(1);
  // The closing "|" is dropped so it adds no empty last cell, unless a backslash before it makes
  // it text.
  if (!line.empty() && line.back() == '|' && !(line.size() >= 2 && line[line.size() - 2] == '\\'))
    line.remove_suffix(1);
  if (leading && line.empty()) {
    cells.push_back({});
    return cells;
  }
  Tick_Runs ticks(memory);
  size_t start = 0;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == '\\') {
      // Skips the escaped character. This may step past the end, which is harmless because the
      // last cell is cut from `start`, not from `i`.
      i += 2;
    } else if (c == '`') {
      size_t run = 0;
      while (i + run < line.size() && line[i + run] == '`') run++;
      // The closing run of the same length, if any, ends the span.
      size_t close = ticks.closing(line, i + run, line.size(), run);
      // Jumping over a closed code span keeps its "|" from splitting the row. An unclosed run is
      // plain text, so only the backticks are passed.
      i = close == Tick_Runs::NONE ? i + run : close + run;
    } else if (c == '|') {
      cells.push_back(trim_white(line.substr(start, i - start)));
      start = ++i;
    } else {
      i++;
    }
  }
  cells.push_back(trim_white(line.substr(start)));
  return cells;
}

// Definitions must be collected before `parse_blocks`, which drops their lines, and front matter
// must come first to be the first block.
std::pmr::vector<Block> parse(std::string_view text, Options options, std::pmr::memory_resource *memory) {
  Parser parser(memory, options);
  std::pmr::vector<Line> lines = split_lines(text, memory);
  collect_definitions(parser, lines);
  size_t start = front_matter(parser, lines);
  parse_blocks(parser, std::span<const Line>(lines).subspan(start), 0, 0);
  return std::move(parser.blocks);
}

}
