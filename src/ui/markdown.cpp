/*
 * Turns Markdown text into a flat list of positioned items: text runs, code rows, fills, frames
 * and list markers. preview_layout drops the old result, parses the text into blocks and walks
 * them downwards with a running y, passing each to layout_inlines, Layout::code_block or
 * Layout::table. These append to one list through a shared Inline_Context, which also carries line
 * and tab breaks over to the next text item. The finished items live in the preview's
 * Layout_Arena, so resetting the arena invalidates them and the spans over them.
 */
#include "ui/markdown.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/utf8.h"
#include "editor/unicode.h"
#include "fonts/faces.h"
#include "fonts/fonts.h"
#include "platform/gui.h"
#include "text/buffer.h"

namespace ui {

// ---------------------------------------------------------------------------------------------
// Arena

Layout_Arena::~Layout_Arena() {
  reset();
  for (void *b : blocks_) std::free(b);
}

// Large allocations go back to the heap, but the pooled blocks are kept and filled again from the
// first one, so repeated layouts need few new blocks. Everything handed out before is invalid
// afterwards.
void Layout_Arena::reset() {
  for (void *b : big_) std::free(b);
  big_.clear();
  big_bytes_ = 0;
  used_blocks_ = 0;
  cursor_ = limit_ = nullptr;
}

size_t Layout_Arena::reserved() const { return blocks_.size() * BLOCK + big_bytes_; }

void *Layout_Arena::do_allocate(size_t bytes, size_t alignment) {
  if (bytes == 0)
    bytes = 1;
  // A request above a quarter block gets its own allocation. What remains is small enough to fit a
  // fresh block even after alignment, so the path below needs no second check.
  if (bytes + alignment > BLOCK / 4) {
    const size_t align = std::max<size_t>(alignment, alignof(std::max_align_t));
    // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at 16 become 112.
    void *p = std::aligned_alloc(align, (bytes + align - 1) / align * align);
    if (!p)
      throw std::bad_alloc();
    big_.push_back(p);
    big_bytes_ += bytes;
    return p;
  }
  auto aligned = [&](char *c) {
    // Rounds up to a power-of-two alignment: address 13 at alignment 8 gives 20 with its low three
    // bits cleared, which is 16.
    return reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(c) + alignment - 1) & ~(uintptr_t(alignment) - 1));
  };
  char *at = cursor_ ? aligned(cursor_) : nullptr;
  if (!at || at + bytes > limit_) {
    // Blocks kept by an earlier reset are used up before a new one is allocated. The unused tail
    // of the block being left stays idle until the next reset.
    if (used_blocks_ == blocks_.size()) {
      void *b = std::malloc(BLOCK);
      if (!b)
        throw std::bad_alloc();
      blocks_.push_back(b);
    }
    cursor_ = static_cast<char *>(blocks_[used_blocks_++]);
    limit_ = cursor_ + BLOCK;
    at = aligned(cursor_);
  }
  cursor_ = at + bytes;
  return at;
}

// ---------------------------------------------------------------------------------------------
// Measuring

bool Preview_Style::same_look(const Preview_Style &o) const {
  // Sizes are compared exactly, so the smallest change in width counts as a different look.
  return width == o.width && code_font == o.code_font && size == o.size && line_height == o.line_height &&
         std::equal(std::begin(fonts), std::end(fonts), std::begin(o.fonts)) && options.breaks == o.options.breaks &&
         options.linkify == o.options.linkify && code_size == o.code_size;
}

int rune_cells(char32_t c) {
  if (c == 0)
    return 0;
  const editor::ucd::Props p = editor::ucd::props(c);
  using C = editor::ucd::Category;
  // Combining marks and format characters share the cell of the character before them and add no
  // width.
  if (p.category() == C::Mn || p.category() == C::Me || p.category() == C::Cf)
    return 0;
  return p.wide() ? 2 : 1;
}

namespace {

constexpr int TAB_CELLS = 4;

// Stops lie at multiples of 4, and a column already on a stop moves to the next: 3 gives 4, and 4
// gives 8.
int64_t next_tab(int64_t column) { return (column / TAB_CELLS + 1) * TAB_CELLS; }

float measure(ImFont *font, float size, std::string_view s) {
  // Without a font every width is 0, so a layout can still run, just with nothing wrapping by
  // measured width.
  if (s.empty() || !font)
    return 0;
  return font->CalcTextSizeA(size, FLT_MAX, 0, s.data(), s.data() + s.size()).x;
}

float ascent_of(ImFont *font, float size) { return font ? font->GetFontBaked(size)->Ascent : size * 0.8f; }

float zero_width(ImFont *font, float size) { return measure(font, size, "0"); }

// Whether text is wider than `limit`, measuring no further than that.
bool wider(ImFont *font, float size, std::string_view s, float limit) {
  if (s.empty() || !font)
    return false;
  const char *rest = nullptr;
  // The library stops at a character that reaches the limit; one that ends exactly on it fits.
  font->CalcTextSizeA(size, limit + 1e-3f, 0, s.data(), s.data() + s.size(), &rest);
  return rest != s.data() + s.size();
}

}

// Splits one line into rows of at most `columns` cells, each row given by its start byte and its
// column in the whole line. Columns keep counting across rows so that tabs hold the stops of the
// unwrapped line. With 3 columns and word wrap, "ab cd" breaks after the blank and gives rows at
// bytes 0 and 3. There is at least one row, even for empty text.
std::vector<Wrap_Row> wrap_rows(std::string_view text, int64_t columns, bool word_wrap) {
  std::vector<Wrap_Row> rows{{0, 0}};
  columns = std::max<int64_t>(columns, 1);
  int64_t col = 0, row_col = 0;
  int64_t brk = -1, brk_col = 0;  // just after the row's last blank, and its column
  size_t i = 0;
  while (i < text.size()) {
    const base::Utf8_Char ch = base::decode_utf8(text, i);
    const bool tab = ch.well_formed && ch.c == '\t';
    const bool space = ch.well_formed && ch.c == ' ';
    const int64_t cells = tab ? next_tab(col) - col : rune_cells(ch.well_formed ? ch.c : base::REPLACEMENT_CHARACTER);
    // The second test lets a row keep its first character even when that is too wide, such as a
    // two-cell character in one column; without it the loop would open rows forever.
    if (col + cells - row_col > columns && int64_t(i) > rows.back().start) {
      if (word_wrap && space) {
        // The blank stays at the end of its row; a line's last byte never starts one.
        col += cells;
        i += size_t(ch.len);
        brk = int64_t(i);
        brk_col = col;
        // In "abc d" with 3 columns the blank hangs past the edge of the first row and the next
        // row starts at byte 4. No row is opened when the blank ends the text.
        if (i < text.size()) {
          rows.push_back({int64_t(i), col});
          row_col = col;
          brk = -1;
        }
        continue;
      } else if (word_wrap && brk > rows.back().start) {
        rows.push_back({brk, brk_col});
      } else {
        rows.push_back({int64_t(i), col});
      }
      row_col = rows.back().column;
      // The remembered break lies at or before the new row's start and cannot split that row.
      brk = -1;
      continue;  // the character is measured again on its new row
    }
    col += cells;
    i += size_t(ch.len);
    if (space) {
      brk = int64_t(i);
      brk_col = col;
    }
  }
  return rows;
}

// Centres capital letters, not the whole font box, in the row. For a row of 20, capitals of 10 and
// an ascent of 12, the baseline falls at 15 and the text top at 3. Rounding puts the top on a
// whole pixel.
float run_top(ImFont *font, float size, float row_top, float row_height) {
  const fonts::Font_Source *source = font ? fonts::source_of(font) : nullptr;
  const float cap = source && source->font ? source->font->cap_height * size : size * 0.7f;
  return std::round(row_top + (row_height + cap) / 2 - ascent_of(font, size));
}

// Gives the x of a byte offset within an item. Code is counted in cells of the width of "0",
// matching how wrap_rows broke it, while other text is measured with its font. Outside offsets
// clamp to the ends.
float item_x(const Preview_Item &item, int64_t offset) {
  if (item.kind == Preview_Item_Kind::Code) {
    const float zero = zero_width(item.font, item.size);
    // Starts at the item's column in its line so tabs expand as they did when wrapping: from
    // column 3 a leading tab advances one cell, to 4.
    int64_t col = item.column;
    size_t i = 0;
    const size_t end = size_t(std::clamp<int64_t>(offset, 0, int64_t(item.text.size())));
    while (i < end) {
      const base::Utf8_Char ch = base::decode_utf8(item.text, i);
      if (ch.well_formed && ch.c == '\t')
        col = next_tab(col);
      else
        col += rune_cells(ch.well_formed ? ch.c : base::REPLACEMENT_CHARACTER);
      i += size_t(ch.len);
    }
    return item.x0 + zero * float(col - item.column);
  }
  if (offset <= 0)
    return item.x0;
  if (offset >= int64_t(item.text.size()))
    return item.x1;
  // The padding counts for offsets inside the text; the first and last offsets return the outer
  // edges, padding included.
  return item.x0 + item.pad + measure(item.font, item.size, item.text.substr(0, size_t(offset)));
}

std::string_view link_icon(std::string_view target, std::string_view text) {
  std::string_view rest;
  if (target.starts_with("https://"))
    rest = target.substr(8);
  else if (target.starts_with("http://"))
    rest = target.substr(7);
  else
    return {};
  // A link whose text is its own address, with or without the scheme, gets no icon.
  if (text == target || text == rest)
    return {};
  if (rest.starts_with("github.com/"))
    return "\xef\x82\x9b";  // U+F09B
  if (rest.starts_with("gitlab.com/"))
    return "\xef\x8a\x96";  // U+F296
  return "\xee\xac\x81";    // U+EB01
}

// Shares the content width among columns. A column that wants no more than an equal share gets
// what it wants, and the space it leaves raises the share for the others, until a pass changes
// nothing. Wants of 50, 100 and 400 in 300 pixels: the share is 100, so the first two are settled,
// and the third gets the remaining 150.
std::vector<float> table_widths(std::span<const float> natural, float content_width, float minimum) {
  const size_t n = natural.size();
  std::vector<float> widths(n, 0);
  std::vector<bool> fixed(n, false);
  float left = content_width;
  int64_t open = int64_t(n);
  // The test on open also guards the division below once every column is settled.
  for (bool changed = true; changed && open >= 1;) {
    changed = false;
    const float share = left / float(open);
    for (size_t c = 0; c < n; c++) {
      const float want = std::max(natural[c], minimum);
      if (!fixed[c] && want <= share) {
        fixed[c] = true;
        widths[c] = want;
        left -= want;
        open--;
        changed = true;
      }
    }
  }
  if (open > 0) {
    const float share = std::floor(left / float(open));
    for (size_t c = 0; c < n; c++)
      if (!fixed[c])
        widths[c] = share;
  } else {
    // All columns fit, so the surplus is split evenly: 50 and 100 in 300 pixels leave 150 and
    // become 125 and 175.
    for (size_t c = 0; c < n; c++) widths[c] = std::floor(widths[c] + left / float(n));
  }
  float sum = 0;
  for (float &w : widths) {
    // The minimum wins over the content width, so many columns can make a table wider than its
    // space.
    w = std::max(w, minimum);
    sum += w;
  }
  // Pixels lost to rounding down go to the last column, so the table still reaches the right edge.
  if (n > 0 && sum < content_width)
    widths.back() += content_width - sum;
  return widths;
}

// ---------------------------------------------------------------------------------------------
// Layout

struct Inline_Context {
  std::pmr::memory_resource *memory = nullptr;
  std::pmr::vector<Preview_Item> *items = nullptr;
  // Items of the row being filled. Their vertical place and alignment shift are unknown until the
  // row closes, when they move to `items`.
  std::pmr::vector<Preview_Item> pending;
  float size = 0, line_height = 0;
  ImFont *regular = nullptr, *italic = nullptr, *bold = nullptr, *bold_italic = nullptr, *code = nullptr;
  float code_size = 0;
  bool preview = true;  // preview mode (code size 0)
  // Breaks that precede the next text item, which takes them and resets them to 0, and the bytes
  // of an added link icon that are not part of the source text.
  int64_t newlines = 0, tabs = 0, prefix = 0;

  explicit Inline_Context(std::pmr::memory_resource *m) : memory(m), pending(m) {}

  ImFont *font_of(uint8_t style, bool all_bold) const {
    // Code comes first: there is a single code font, so bold and italic do not change it.
    if (style & markdown::Code)
      return code;
    const bool b = all_bold || (style & markdown::Bold);
    const bool i = style & markdown::Italic;
    return b && i ? bold_italic : b ? bold : i ? italic : regular;
  }
  float size_of(uint8_t style, float flow_size) const {
    // Without a set code size, inline code is scaled from the text around it: 20 gives 17.
    if (style & markdown::Code)
      return code_size > 0 ? code_size : std::round(flow_size * 0.85f);
    return flow_size;
  }
};

namespace {

// Joins the parts into one contiguous piece of the given memory. The contiguity matters, since
// place merges neighbouring pieces by comparing their addresses.
std::string_view keep(std::pmr::memory_resource *m, std::string_view a, std::string_view b = {},
                      std::string_view c = {}) {
  const size_t n = a.size() + b.size() + c.size();
  if (n == 0)
    return {};
  char *p = static_cast<char *>(m->allocate(n, 1));
  std::memcpy(p, a.data(), a.size());
  if (!b.empty())
    std::memcpy(p + a.size(), b.data(), b.size());
  if (!c.empty())
    std::memcpy(p + a.size() + b.size(), c.data(), c.size());
  return {p, n};
}

constexpr std::string_view NBSP = "\xc2\xa0";

// Adds a piece at x and moves x past it. A piece that looks the same and directly follows the last
// item's bytes extends that item, so a row of plain words ends up as one item.
void place(Inline_Context &ctx, std::string_view piece, ImFont *font, Preview_Color color, const markdown::Inline &run,
           float &x, float size) {
  const float w = measure(font, size, piece);
  const float pad = (run.style & markdown::Code) && ctx.preview ? 5 : 0;
  // Counts how much of this piece is the added icon and spacer. With a 3-byte icon and a 2-byte
  // spacer before "Docs", the 9-byte piece takes 5 and leaves 0 for later pieces.
  const int64_t take = std::min<int64_t>(int64_t(piece.size()), ctx.prefix);
  ctx.prefix -= take;
  if (!ctx.pending.empty()) {
    Preview_Item &last = ctx.pending.back();
    if (last.font == font && last.size == size && last.style == run.style && last.link == run.target &&
        last.color == color && last.text.data() + last.text.size() == piece.data()) {
      last.text = {last.text.data(), last.text.size() + piece.size()};
      last.prefix += take;
      last.x1 += w;
      x = last.x1;
      return;
    }
  }
  Preview_Item it;
  it.kind = Preview_Item_Kind::Text;
  it.x0 = x;
  it.x1 = x + w + 2 * pad;
  it.color = color;
  it.text = piece;
  it.font = font;
  it.size = size;
  it.style = run.style;
  it.link = run.target;
  it.pad = pad;
  it.prefix = take;
  it.newlines = ctx.newlines;
  it.tabs = ctx.tabs;
  ctx.newlines = ctx.tabs = 0;
  ctx.pending.push_back(it);
  x = it.x1;
}

size_t first_char_len(std::string_view s) {
  if (s.empty())
    return 0;
  return size_t(std::max(1, base::decode_utf8(s, 0).len));
}

}

// Fills rows greedily with words and blank runs from x, and returns the y below the last row with
// the place of the first. A row waits in ctx.pending until it is full, because its height and
// alignment depend on everything in it.
Flow_Result layout_inlines(Inline_Context &ctx, std::span<const markdown::Inline> inlines, bool bold,
                           Preview_Color color, markdown::Align align, float x, float width, float y, float size,
                           float line_height) {
  const float lh = line_height > 0 ? line_height : ctx.line_height;
  const float row_start = x, right = x + width;
  float cx = x;
  Flow_Result out;
  bool started = false;
  auto new_line = [&] {
    float row_h = std::round(lh * size);
    // The tallest item sets the row height, so text of mixed sizes does not overlap the next row.
    for (const Preview_Item &it : ctx.pending) row_h = std::max(row_h, std::round(lh * it.size));
    float shift = 0;
    if (align == markdown::Align::Right)
      shift = width - (cx - row_start);
    else if (align == markdown::Align::Center)
      shift = (width - (cx - row_start)) / 2;
    // With width 200 and 140 used, centring shifts by 30 and right alignment by 60. A row that is
    // too wide is not shifted, so its start stays at the left edge.
    shift = std::round(std::max(shift, 0.0f));
    for (Preview_Item &it : ctx.pending) {
      it.y0 = y;
      it.y1 = y + row_h;
      it.x0 += shift;
      it.x1 += shift;
      it.text_top = run_top(it.font, it.size, y, row_h);
      it.baseline = it.text_top + ascent_of(it.font, it.size);
      ctx.items->push_back(it);
    }
    ctx.pending.clear();
    if (!started) {
      out.first_top = y;
      out.first_height = row_h;
      started = true;
    }
    y += row_h;
    cx = row_start;
  };

  std::string_view previous_target;
  for (const markdown::Inline &run : inlines) {
    ImFont *font = ctx.font_of(run.style, bold);
    const float rsize = ctx.size_of(run.style, size);
    const Preview_Color rcolor = (run.style & markdown::Link) ? Preview_Color::Link : color;
    std::string_view text = run.text;
    // Tested against the previous run so that a link split into several styled runs gets one icon,
    // before its first run.
    if (run.target != previous_target && ctx.preview) {
      const std::string_view icon = link_icon(run.target, run.text);
      if (!icon.empty()) {
        text = keep(ctx.memory, icon, NBSP, run.text);
        ctx.prefix = int64_t(icon.size() + NBSP.size());
      }
    }
    previous_target = run.target;
    size_t i = 0;
    while (i < text.size()) {
      if (text[i] == '\n') {
        ctx.newlines++;
        new_line();
        i++;
        continue;
      }
      size_t j = i;
      const bool blank = text[i] == ' ';
      if (blank)
        while (j < text.size() && text[j] == ' ') j++;
      else
        while (j < text.size() && text[j] != ' ' && text[j] != '\n') j++;
      std::string_view piece = text.substr(i, j - i);
      i = j;
      if (blank) {
        // Blanks at the start of a row are dropped. Elsewhere they are placed without a width
        // test, so they may hang over the right edge.
        if (cx > row_start)
          place(ctx, piece, font, rcolor, run, cx, rsize);
        continue;
      }
      // Skipped at the start of a row, where breaking would just leave an empty row.
      if (cx > row_start && wider(font, rsize, piece, right - cx))
        new_line();
      // A word wider than a whole row is cut into pieces, each closing its row. The final piece
      // that fits is placed after the loop and lets text follow it.
      if (piece.size() > 1 && wider(font, rsize, piece, width)) {
        do {
          const char *wrap =
              font ? font->CalcWordWrapPosition(rsize, piece.data(), piece.data() + piece.size(), right - cx)
                   : piece.data() + piece.size();
          size_t cut = size_t(wrap - piece.data());
          // Prefers to cut after the last dash or slash that fits: if 10 bytes of "docs/api-ref"
          // fit, the cut moves back to 9, after the dash. One at the very start is ignored, as it
          // would leave a row with a single sign.
          const size_t slash = piece.substr(0, cut).find_last_of("-/");
          if (slash != std::string_view::npos && slash > 0)
            cut = slash + 1;
          // At least one character must be taken, or the loop would not end in a very narrow
          // column.
          if (cut == 0)
            cut = first_char_len(piece);
          place(ctx, piece.substr(0, cut), font, rcolor, run, cx, rsize);
          new_line();
          piece = piece.substr(cut);
        } while (!piece.empty() && wider(font, rsize, piece, width));
      }
      if (!piece.empty())
        place(ctx, piece, font, rcolor, run, cx, rsize);
    }
  }
  // Empty content still makes one row, which gives empty table cells and paragraphs a height.
  if (!started || !ctx.pending.empty())
    new_line();
  out.y = y;
  return out;
}

namespace {

Preview_Item box_item(Preview_Item_Kind kind, Preview_Color color, float x0, float y0, float x1, float y1) {
  Preview_Item it;
  it.kind = kind;
  it.color = color;
  it.x0 = x0;
  it.y0 = y0;
  it.x1 = x1;
  it.y1 = y1;
  return it;
}

struct Layout {
  Inline_Context &ctx;
  const Preview_Style &style;
  float s = 0;

  // A code block from y; the y after it and the centre of its first row.
  std::pair<float, float> code_block(const markdown::Block &b, float x, float cw, float y) {
    const float cs = style.code_size > 0 ? style.code_size : s;
    const float ch = std::round(cs * 1.35f);
    const float hp = ctx.preview ? 14 : 0, vp = ctx.preview ? 10 : 0;
    // The floor of 1 keeps the division below valid when there is no font.
    const float zero = std::max(zero_width(ctx.code, cs), 1.0f);
    // A width of 300 with 14 of padding on both sides and cells of 8 gives 272 / 8 = 34 columns.
    // Narrow blocks still get 8.
    const int64_t columns = std::max<int64_t>(int64_t((cw - 2 * hp) / zero), 8);
    size_t fill = SIZE_MAX;
    if (ctx.preview) {
      // The background goes in before the rows so that it precedes them in the list. Its bottom is
      // set at the end, through an index, because growing the list can move its items.
      fill = ctx.items->size();
      ctx.items->push_back(box_item(Preview_Item_Kind::Fill, Preview_Color::Code_Bg, x, y, x + cw, y));
    }
    float row = y + vp;
    const int64_t range_start = b.lines.empty() ? 0 : b.lines.front().offset;
    const int64_t range_end = b.lines.empty() ? 0 : b.lines.back().offset + int64_t(b.lines.back().text.size());
    for (size_t li = 0; li < b.lines.size(); li++) {
      const markdown::Line &line = b.lines[li];
      // Counted per source line and not per wrapped row, so the later rows of a wrapped line carry
      // no newline.
      if (li > 0)
        ctx.newlines++;
      const std::vector<Wrap_Row> rows = wrap_rows(line.text, columns, !ctx.preview);
      for (size_t r = 0; r < rows.size(); r++) {
        const size_t from = size_t(rows[r].start);
        const size_t to = r + 1 < rows.size() ? size_t(rows[r + 1].start) : line.text.size();
        // An empty line takes up height but makes no item; its newline stays counted and goes to
        // the next one.
        if (to > from) {
          Preview_Item it = box_item(Preview_Item_Kind::Code, Preview_Color::Text, x + hp, row, x + cw - hp, row + ch);
          it.text = line.text.substr(from, to - from);
          it.font = ctx.code;
          it.size = cs;
          it.text_top = run_top(ctx.code, cs, row, ch);
          it.baseline = it.text_top + ascent_of(ctx.code, cs);
          // Ties the row back to its place in the source: the line's offset plus the bytes of the
          // rows before it.
          it.source = line.offset + int64_t(from);
          it.range_start = range_start;
          it.range_end = range_end;
          it.column = rows[r].column;
          it.newlines = ctx.newlines;
          it.tabs = ctx.tabs;
          ctx.newlines = ctx.tabs = 0;
          ctx.items->push_back(it);
        }
        row += ch;
      }
    }
    const float end = b.lines.empty() ? y + 2 * vp + ch : row + vp;
    if (fill != SIZE_MAX)
      (*ctx.items)[fill].y1 = end;
    return {end, y + vp + ch / 2};
  }

  // The width of a cell on a single unwrapped row, link icons included, used as the natural width
  // of its column.
  float cell_width(std::span<const markdown::Inline> cell, bool bold) {
    float w = 0;
    for (const markdown::Inline &run : cell) {
      ImFont *font = ctx.font_of(run.style, bold);
      const float size = ctx.size_of(run.style, s);
      w += measure(font, size, run.text);
      const std::string_view icon = link_icon(run.target, run.text);
      if (!icon.empty())
        w += measure(font, size, icon) + measure(font, size, NBSP);
    }
    return w;
  }

  std::pair<float, float> table(const markdown::Block &b, float x, float cw, float y, Preview_Color color) {
    const size_t n = b.aligns.size();
    const float body_row = std::round(style.line_height * s);
    if (n == 0)
      return {y, y + 9 + body_row / 2};
    std::vector<float> natural(n, 0);
    // The 20 is 10 pixels of padding on each side of a cell. The first row is measured bold
    // because it is laid out bold.
    for (size_t r = 0; r < b.rows.size(); r++)
      for (size_t c = 0; c < n && c < b.rows[r].size(); c++)
        natural[c] = std::max(natural[c], 20 + std::ceil(cell_width(b.rows[r][c], r == 0)));
    const std::vector<float> widths = table_widths(natural, cw, 2 * s + 20);
    float right = x;
    for (float w : widths) right += w;
    float top = y;
    for (size_t r = 0; r < b.rows.size(); r++) {
      if (r > 0) {
        ctx.newlines++;
        // Tabs left over from empty cells at the end of the previous row must not reach this one.
        ctx.tabs = 0;
      }
      float bottom = top, cx = x;
      for (size_t c = 0; c < n; c++) {
        // A cell without text passes its tab on, so the next item with text carries one for each
        // column boundary since the last.
        if (c > 0)
          ctx.tabs++;
        std::span<const markdown::Inline> cell;
        // A row with too few cells gets empty ones, so each column is laid out in each row.
        if (c < b.rows[r].size())
          cell = b.rows[r][c];
        const Flow_Result f =
            layout_inlines(ctx, cell, r == 0, color, b.aligns[c], cx + 10, widths[c] - 20, top + 9, s, 0);
        bottom = std::max(bottom, f.y);
        cx += widths[c];
      }
      const float row_bottom = bottom + 9;
      // No line after the last row, where the frame supplies the edge.
      if (r + 1 < b.rows.size())
        ctx.items->push_back(
            box_item(Preview_Item_Kind::Fill, Preview_Color::Grid, x, row_bottom, right, row_bottom + 1));
      top = row_bottom;
    }
    float cx = x;
    // Column lines wait until all rows are placed, since the table's bottom is known only then.
    for (size_t c = 0; c + 1 < n; c++) {
      cx += widths[c];
      ctx.items->push_back(box_item(Preview_Item_Kind::Fill, Preview_Color::Grid, cx, y, cx + 1, top));
    }
    ctx.items->push_back(box_item(Preview_Item_Kind::Frame, Preview_Color::Grid, x, y, right, top));
    return {top, y + 9 + body_row / 2};
  }

  // Places a list item's marker left of its content, around the centre of the first row. It
  // appends directly and leaves ctx's newline and tab counts alone, so they remain for the item's
  // own text.
  void marker(const markdown::Block &b, float content_x, float cy) {
    const float cx = content_x - 15;
    if (b.task != markdown::Task::None) {
      ctx.items->push_back(
          box_item(b.task == markdown::Task::Done ? Preview_Item_Kind::Box_Checked : Preview_Item_Kind::Box,
                   Preview_Color::Marker, cx - 7, cy - 7, cx + 7, cy + 7));
      return;
    }
    if (b.list == markdown::List_Kind::Bullet) {
      static constexpr Preview_Item_Kind SHAPES[3] = {Preview_Item_Kind::Dot, Preview_Item_Kind::Ring,
                                                      Preview_Item_Kind::Square};
      // The shape repeats every three levels: depth 1 is a dot, 2 a ring, 3 a square, and 4 a dot
      // again.
      const Preview_Item_Kind kind = SHAPES[size_t(std::max<int64_t>(b.list_depth - 1, 0) % 3)];
      const float r = kind == Preview_Item_Kind::Square ? 2.25f : 2.5f;
      ctx.items->push_back(box_item(kind, Preview_Color::Marker, cx - r, cy - r, cx + r, cy + r));
      return;
    }
    char number[32];
    const int len = std::snprintf(number, sizeof number, "%lld.", static_cast<long long>(b.number));
    // Copied out of the local buffer because the item keeps a view of the text after this function
    // returns.
    const std::string_view text = keep(ctx.memory, std::string_view(number, size_t(len)));
    const float row = std::round(style.line_height * s);
    const float w = measure(ctx.regular, s, text);
    // Aligned on the right, 6 pixels before the content, so the full stops of "9." and "10." line
    // up.
    Preview_Item it = box_item(Preview_Item_Kind::Text, Preview_Color::Marker, content_x - 6 - w, cy - row / 2,
                               content_x - 6, cy + row / 2);
    it.text = text;
    it.font = ctx.regular;
    it.size = s;
    it.text_top = run_top(ctx.regular, s, it.y0, row);
    it.baseline = it.text_top + ascent_of(ctx.regular, s);
    ctx.items->push_back(it);
  }
};

}

void preview_destroy(Markdown_Preview &preview) {
  // Released first, as the assignment below overwrites the pointer.
  if (preview.plain)
    text::buffer_destroy(preview.plain);
  preview = Markdown_Preview{};
}

// Rebuilds the whole preview. With a buffer, its content is copied into the arena and the `text`
// argument is ignored.
void preview_layout(Markdown_Preview &p, const Preview_Style &style, const text::Buffer *buffer,
                    std::string_view text) {
  if (!p.arena)
    p.arena = std::make_unique<Layout_Arena>();
  // The spans are emptied before the arena is reset, since they point into memory the reset gives
  // up.
  p.items = {};
  p.reach = p.lowest = {};
  p.offsets = {};
  if (p.plain) {
    text::buffer_destroy(p.plain);
    p.plain = nullptr;
  }
  p.spans_start = p.spans_end = -1;
  p.arena->reset();
  p.key = style;
  p.has_layout = true;
  p.generation++;
  std::pmr::memory_resource *mem = p.arena.get();
  if (buffer) {
    const int64_t n = text::length(buffer);
    char *copy = n > 0 ? static_cast<char *>(mem->allocate(size_t(n), 1)) : nullptr;
    if (n > 0)
      text::read(buffer->root, 0, std::span<char>(copy, size_t(n)));
    text = std::string_view(copy, size_t(n));
  }
  // The list grows on the general heap and is copied into the arena at its final size, so the
  // arena keeps no outgrown copies of it.
  std::pmr::vector<Preview_Item> building(std::pmr::new_delete_resource());
  std::pmr::vector<Preview_Item> *items = &building;
  {
    const std::pmr::vector<markdown::Block> blocks = markdown::parse(text, style.options, mem);
    Inline_Context ctx(mem);
    ctx.items = items;
    ctx.size = style.size;
    ctx.line_height = style.line_height;
    if (style.fonts[0]) {
      ctx.regular = style.fonts[0];
      // A missing italic or bold face falls back to regular, and a missing bold italic to bold, so
      // a partial set of fonts still works.
      ctx.italic = style.fonts[1] ? style.fonts[1] : style.fonts[0];
      ctx.bold = style.fonts[2] ? style.fonts[2] : style.fonts[0];
      ctx.bold_italic = style.fonts[3] ? style.fonts[3] : ctx.bold;
    } else {
      const platform::Gui_Shared &g = platform::gui_shared;
      ImFont *fallback = g.font ? g.font : ImGui::GetCurrentContext() ? ImGui::GetFont() : nullptr;
      ctx.regular = fallback;
      ctx.italic = g.ui_italic ? g.ui_italic : fallback;
      ctx.bold = ctx.bold_italic = g.ui_bold ? g.ui_bold : fallback;
    }
    ctx.code = style.code_font ? style.code_font : ctx.regular;
    ctx.code_size = style.code_size;
    // The code size also chooses the mode: above 0 gives the compact box, without code padding or
    // link icons and with smaller gaps.
    ctx.preview = style.code_size <= 0;
    Layout lay{ctx, style, style.size};
    const float s = style.size;
    const bool box = !ctx.preview;
    struct Bar {
      float x, y;
    };
    std::vector<Bar> bars;
    float y = 0, previous_end = 0;
    const markdown::Block *previous = nullptr;
    // Ends quote bars deeper than `depth`. Each runs from the y where its quote level began, so
    // one bar covers all the blocks of a quote.
    auto close_bars = [&](size_t depth, float end) {
      while (bars.size() > depth) {
        items->push_back(box_item(Preview_Item_Kind::Fill, Preview_Color::Border, bars.back().x, bars.back().y,
                                  bars.back().x + 3, end));
        bars.pop_back();
      }
    };
    for (const markdown::Block &b : blocks) {
      if (previous) {
        // Neighbouring list blocks without a blank line between them. With a size of 14 the
        // preview gap is then 4 pixels, against 13 between ordinary blocks.
        const bool tight = previous->list_depth >= 1 && b.list_depth >= 1 && !b.blank_before;
        float gap;
        if (box) {
          gap = tight                                                                                    ? 0.2f * s
                : (previous->kind == markdown::Block_Kind::Rule || b.kind == markdown::Block_Kind::Rule) ? 0.5f * s
                                                                                                         : 0.6f * s;
        } else if (b.kind == markdown::Block_Kind::Heading) {
          gap = b.level <= 2 ? 1.8f * s : 1.4f * s;
        } else if (previous->kind == markdown::Block_Kind::Heading) {
          gap = 0.8f * s;
        } else {
          gap = tight ? 0.3f * s : 0.9f * s;
        }
        y += std::round(gap);
        ctx.newlines = tight ? 1 : 2;
        ctx.tabs = 0;
      }
      const size_t depth = size_t(std::min<int64_t>(b.quote_depth, 8));
      // Closing bars stop where the previous block ended and new ones start at y, so neither
      // crosses the gap. A bar that stays open runs through it.
      close_bars(depth, previous_end);
      while (bars.size() < depth) bars.push_back({26.0f * float(b.list_depth) + 16.0f * float(bars.size()), y});
      // One list level inside one quote gives 26 + 16 = 42 pixels of indent.
      const float x = 26.0f * float(b.list_depth) + 16.0f * float(b.quote_depth);
      // Deep nesting still leaves four font sizes of width, even if the text then passes the right
      // edge.
      const float cw = std::max(style.width - x, 4 * s);
      const Preview_Color color = b.quote_depth >= 1 ? Preview_Color::Muted : Preview_Color::Text;
      float centre = y;
      switch (b.kind) {
      case markdown::Block_Kind::Paragraph: {
        const Flow_Result f = layout_inlines(ctx, b.inlines, false, color, markdown::Align::None, x, cw, y, s, 0);
        y = f.y;
        centre = f.first_top + f.first_height / 2;
        break;
      }
      case markdown::Block_Kind::Heading: {
        const size_t level = size_t(std::clamp<int64_t>(b.level, 1, 6));
        const float size = std::round(s * HEADING_SCALE[level - 1]);
        const Flow_Result f = layout_inlines(ctx, b.inlines, true, color, markdown::Align::None, x, cw, y, size, 1.3f);
        y = f.y;
        centre = f.first_top + f.first_height / 2;
        break;
      }
      case markdown::Block_Kind::Code: {
        const auto [end, c] = lay.code_block(b, x, cw, y);
        y = end;
        centre = c;
        break;
      }
      case markdown::Block_Kind::Rule:
        if (box) {
          items->push_back(box_item(Preview_Item_Kind::Rule, Preview_Color::Border, x, y, x + cw, y + 1));
          y += 1;
        } else {
          items->push_back(box_item(Preview_Item_Kind::Fill, Preview_Color::Border, x, y + 4, x + cw, y + 6));
          y += 10;
        }
        // In preview mode this is the middle of the 10 pixels a rule takes up.
        centre = y - 5;
        break;
      case markdown::Block_Kind::Table: {
        const auto [end, c] = lay.table(b, x, cw, y, color);
        y = end;
        centre = c;
        break;
      }
      }
      // Comes after the block because the first row's centre is known only once it is laid out.
      if (b.list != markdown::List_Kind::None)
        lay.marker(b, x, centre);
      previous = &b;
      previous_end = y;
    }
    close_bars(0, y);
    p.height = y;
    p.content_width = 0;
    if (box)
      for (const Preview_Item &it : *items) {
        // Rules span the full width and say nothing about the content. Code rows do too, so their
        // text end is measured instead of x1.
        if (it.kind == Preview_Item_Kind::Rule)
          continue;
        p.content_width =
            std::max(p.content_width, it.kind == Preview_Item_Kind::Code ? item_x(it, int64_t(it.text.size())) : it.x1);
      }
  }
  const size_t n = building.size();
  if (n > 0) {
    auto *kept = static_cast<Preview_Item *>(mem->allocate(sizeof(Preview_Item) * n, alignof(Preview_Item)));
    std::uninitialized_copy(building.begin(), building.end(), kept);
    p.items = std::span<Preview_Item>(kept, n);
  }
  building = std::pmr::vector<Preview_Item>(std::pmr::new_delete_resource());
  // One allocation holds both arrays. reach is the largest bottom up to each item, and lowest the
  // smallest top from it onwards: bottoms of 10, 30, 20 give 10, 30, 30, and tops of 0, 12, 8 give
  // 0, 8, 8. Neither decreases along the list, so both can be searched by halving even where the
  // items themselves are out of order.
  float *reach = n ? static_cast<float *>(mem->allocate(sizeof(float) * n * 2, alignof(float))) : nullptr;
  p.reach = std::span<float>(reach, n);
  p.lowest = std::span<float>(reach ? reach + n : nullptr, n);
  for (size_t i = 0; i < n; i++) p.reach[i] = std::max(i ? p.reach[i - 1] : -FLT_MAX, p.items[i].y1);
  for (size_t i = n; i-- > 0;) p.lowest[i] = std::min(i + 1 < n ? p.lowest[i + 1] : FLT_MAX, p.items[i].y0);
}

}
