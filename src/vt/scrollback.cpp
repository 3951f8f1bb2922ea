#include "vt/scrollback.h"

#include "base/utf8.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace vt {

namespace {

// Layout of a packed line: the header, the style runs, the link runs, then the text. In the text a
// cell is the UTF-8 of its first character, after WIDE_MARK when it is two columns wide; each
// further (combining) character follows COMBINING_MARK. Neither byte occurs in a cell.
constexpr uint8_t COMBINING_MARK = 0x01;
constexpr uint8_t WIDE_MARK = 0x02;

struct Header {
  uint16_t cells;  // columns stored
  uint16_t styles;
  uint16_t links;
  uint8_t wrapped;
  uint8_t unused;
  uint32_t text;
};

struct Style_Run {
  uint16_t col;
  Style style;
};

struct Link_Run {
  uint16_t col;
  uint32_t link;
};

// A style is its bytes: comparing them is the comparison of its fields, without a branch each.
static_assert(std::has_unique_object_representations_v<Style>);
bool same_style(const Style &a, const Style &b) { return std::memcmp(&a, &b, sizeof(Style)) == 0; }

bool blank_cell(const Cell &c) {
  return (c.chars[0] == 0 || c.chars[0] == ' ') && c.width == 1 && c.link == 0 && c.style.bg.kind == Color::Default &&
         !c.style.reverse && c.style.underline == 0 && !c.style.strike;
}

// Calls `fn` for each column below `stored` that a run (of `count`, stored unaligned from `at`)
// covers; a run lasts up to the next one's column, the last one to `cells`.
template <typename Run, typename Fn>
void for_each_run(const uint8_t *at, uint16_t count, int cells, int stored, Fn fn) {
  for (uint16_t i = 0; i < count; i++) {
    Run run, next;
    std::memcpy(&run, at + i * sizeof(Run), sizeof run);
    int end = cells;
    if (i + 1 < count) {
      std::memcpy(&next, at + (i + 1) * sizeof(Run), sizeof next);
      end = next.col;
    }
    for (int col = run.col; col < end && col < stored; col++) fn(run, col);
  }
}

Header header_of(const Line &line) {
  Header h{};
  if (line.data)
    std::memcpy(&h, line.data.get(), sizeof h);
  return h;
}

// Calls fn(col, wide, combining, ch, at) for each character of a packed line's text: its cell (a
// combining character's is the one before it), whether that cell is two columns wide, and where
// its UTF-8 bytes start in the text.
template <typename Fn> void for_each_char(std::string_view text, Fn fn) {
  int col = -1, next = 0;
  bool wide = false;
  for (size_t at = 0; at < text.size();) {
    const uint8_t b = uint8_t(text[at]);
    if (b == WIDE_MARK) {
      wide = true;
      at++;
      continue;
    }
    const bool combining = b == COMBINING_MARK;
    if (combining)
      at++;
    if (at >= text.size())
      break;
    const base::Utf8_Char ch = base::decode_utf8(text, at);
    if (!combining) {
      col = next;
      next += wide ? 2 : 1;
    }
    fn(col, wide, combining, ch, at);
    if (!combining)
      wide = false;
    at += size_t(ch.len);
  }
}

}

Line pack_line(const Cell *cells, int count, bool wrapped) {
  int used = count;
  while (used > 0 && blank_cell(cells[used - 1])) used--;
  // reused: a line is packed for every row that scrolls off
  thread_local std::vector<Style_Run> styles;
  thread_local std::vector<Link_Run> links;
  thread_local std::string text;
  styles.clear();
  links.clear();
  // At most a wide mark and a character of four bytes, then five combining ones after their marks.
  const size_t most = size_t(used) * (1 + 4 + (MAX_CHARS_PER_CELL - 1) * 5);
  if (text.size() < most)
    text.resize(most);
  char *out = text.data();
  Style style;
  uint32_t link = 0;
  for (int col = 0; col < used; col++) {
    const Cell &c = cells[col];
    if (col == 0 || !same_style(style, c.style)) {
      style = c.style;
      styles.push_back({uint16_t(col), style});
    }
    if (c.link != link) {
      link = c.link;
      links.push_back({uint16_t(col), link});
    }
    if (c.width == 0)
      continue;  // the right half of a wide character
    if (c.width == 2)
      *out++ = char(WIDE_MARK);
    if (c.chars[0] == 0 || c.chars[0] < 0x20 || c.chars[0] > 0x10FFFF) {
      *out++ = ' ';
      continue;
    }
    if (c.chars[0] < 0x80 && c.chars[1] == 0) {
      *out++ = char(c.chars[0]);
      continue;
    }
    out = base::encode_utf8(out, c.chars[0]);
    for (int i = 1; i < MAX_CHARS_PER_CELL && c.chars[i] != 0; i++) {
      if (c.chars[i] < 0x20 || c.chars[i] > 0x10FFFF)
        continue;
      *out++ = char(COMBINING_MARK);
      out = base::encode_utf8(out, c.chars[i]);
    }
  }
  const size_t text_size = size_t(out - text.data());
  Header h{uint16_t(used), uint16_t(styles.size()), uint16_t(links.size()), uint8_t(wrapped), 0, uint32_t(text_size)};
  const size_t size = sizeof h + styles.size() * sizeof(Style_Run) + links.size() * sizeof(Link_Run) + text_size;
  Line line;
  line.data.reset(new uint8_t[size]);
  uint8_t *p = line.data.get();
  std::memcpy(p, &h, sizeof h);
  p += sizeof h;
  if (!styles.empty())
    std::memcpy(p, styles.data(), styles.size() * sizeof(Style_Run));
  p += styles.size() * sizeof(Style_Run);
  if (!links.empty())
    std::memcpy(p, links.data(), links.size() * sizeof(Link_Run));
  p += links.size() * sizeof(Link_Run);
  if (text_size > 0)
    std::memcpy(p, text.data(), text_size);
  return line;
}

void unpack_line(const Line &line, Cell *cells, int cols) {
  for (int i = 0; i < cols; i++) cells[i] = Cell{};
  if (!line.data)
    return;
  const Header h = header_of(line);
  const uint8_t *p = line.data.get() + sizeof h;
  const uint8_t *style_at = p;
  const uint8_t *link_at = style_at + h.styles * sizeof(Style_Run);
  const std::string_view text(reinterpret_cast<const char *>(link_at + h.links * sizeof(Link_Run)), h.text);
  const int stored = std::min<int>(h.cells, cols);
  for_each_run<Style_Run>(style_at, h.styles, h.cells, stored,
                          [&](const Style_Run &run, int col) { cells[col].style = run.style; });
  for_each_run<Link_Run>(link_at, h.links, h.cells, stored,
                         [&](const Link_Run &run, int col) { cells[col].link = run.link; });
  int chars = 0;
  for_each_char(text, [&](int col, bool wide, bool combining, const base::Utf8_Char &ch, size_t) {
    if (combining) {
      if (col >= 0 && col < cols && chars < MAX_CHARS_PER_CELL)
        cells[col].chars[chars++] = ch.c;
      return;
    }
    chars = 1;
    if (col < cols) {
      cells[col].chars[0] = ch.c == ' ' ? 0 : ch.c;
      cells[col].width = wide ? 2 : 1;
      if (wide && col + 1 < cols)
        cells[col + 1].width = 0;
    }
  });
}

bool line_wrapped(const Line &line) { return header_of(line).wrapped != 0; }

int line_cells(const Line &line) { return header_of(line).cells; }

void line_text(const Line &line, std::string &out, std::vector<uint16_t> *columns) {
  if (!line.data)
    return;
  const Header h = header_of(line);
  const char *text = reinterpret_cast<const char *>(line.data.get() + sizeof h + h.styles * sizeof(Style_Run) +
                                                    h.links * sizeof(Link_Run));
  if (!columns) {
    // Most lines are plain text: copied whole, the marks taken out after.
    const size_t at = out.size();
    out.append(text, h.text);
    if (std::memchr(text, COMBINING_MARK, h.text) || std::memchr(text, WIDE_MARK, h.text))
      out.erase(std::remove_if(out.begin() + std::ptrdiff_t(at), out.end(),
                               [](char c) { return c == char(COMBINING_MARK) || c == char(WIDE_MARK); }),
                out.end());
    return;
  }
  const std::string_view all(text, h.text);
  for_each_char(all, [&](int col, bool, bool, const base::Utf8_Char &ch, size_t at) {
    out.append(text + at, size_t(ch.len));
    columns->insert(columns->end(), size_t(ch.len), uint16_t(std::max(col, 0)));
  });
}

size_t line_bytes(const Line &line) {
  const Header h = header_of(line);
  return line.data ? sizeof h + h.styles * sizeof(Style_Run) + h.links * sizeof(Link_Run) + h.text : 0;
}

void sb_push(Scrollback &sb, Line line) {
  if (sb.limit == 0)
    return;
  if (sb.count < sb.limit) {
    if (sb.head == 0 && sb.count == sb.lines.size()) {
      sb.lines.push_back(std::move(line));
    } else {
      sb.lines[(sb.head + sb.count) % sb.lines.size()] = std::move(line);
    }
    sb.count++;
    return;
  }
  sb.lines[sb.head] = std::move(line);
  sb.head = (sb.head + 1) % sb.lines.size();
}

Line sb_pop_newest(Scrollback &sb) {
  if (sb.count == 0)
    return {};
  const size_t i = (sb.head + sb.count - 1) % sb.lines.size();
  Line line = std::move(sb.lines[i]);
  sb.count--;
  return line;
}

const Line &sb_at(const Scrollback &sb, size_t i) { return sb.lines[(sb.head + i) % sb.lines.size()]; }

void sb_set_limit(Scrollback &sb, size_t limit) {
  std::vector<Line> kept;
  const size_t keep = std::min(sb.count, limit);
  kept.reserve(keep);
  for (size_t i = sb.count - keep; i < sb.count; i++)
    kept.push_back(std::move(sb.lines[(sb.head + i) % sb.lines.size()]));
  sb.lines = std::move(kept);
  sb.head = 0;
  sb.count = keep;
  sb.limit = limit;
}

void sb_clear(Scrollback &sb) {
  sb.lines.clear();
  sb.head = 0;
  sb.count = 0;
}

}
