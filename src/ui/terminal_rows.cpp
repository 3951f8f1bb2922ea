/*
 * Keeps a copy of the terminal's visible rows in the view, split into runs, so that a URL can be
 * looked up without the terminal lock. terminal_view_set_font and terminal_fit set rebuild when
 * the font or size changes; terminal_sync then copies the rows that need it under the lock and
 * build_term_row splits each one. term_url_at searches the code points stored there, while link_at
 * first asks the terminal for an explicit link. output_pace and cursor_blink touch no terminal and
 * work only from the times and counts passed in.
 */
#include "ui/terminal_rows.h"

#include "base/utf8.h"
#include "fonts/fonts.h"
#include "pty/spawn.h"
#include "ui/terminal_find.h"
#include "ui/terminal_glyphs.h"
#include "ui/widgets.h"
#include "vt/selection.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace ui {
namespace {

uint32_t gui_of(uint32_t rgba) { return gui_rgba(rgba); }

uint32_t colour_of(const Terminal_View &v, const vt::Color &c, uint32_t fallback) {
  switch (c.kind) {
  case vt::Color::Indexed: return v.palette[c.index];
  case vt::Color::Rgb: return IM_COL32(c.r, c.g, c.b, 0xFF);
  default: return fallback;
  }
}

// Cells must arrive from left to right: only the last run can grow, and only when it ends exactly
// where the new cell starts.
void add_run(std::vector<Cell_Run> &runs, uint16_t start, uint16_t end, uint32_t colour) {
  if (!runs.empty() && runs.back().end == start && runs.back().colour == colour) {
    runs.back().end = end;
    return;
  }
  runs.push_back(Cell_Run{start, end, colour});
}

void add_deco(std::vector<Deco> &decos, uint16_t start, uint16_t end, uint8_t kind, uint32_t colour) {
  // Searches backwards past the last entry because kinds alternate: with cells 3 and 4 both
  // underlined and struck, the strike of cell 3 lies after the underline that cell 4 has to
  // extend.
  for (auto it = decos.rbegin(); it != decos.rend(); ++it) {
    if (it->kind == kind && it->colour == colour && it->end == start) {
      it->end = end;
      return;
    }
  }
  decos.push_back(Deco{start, end, kind, colour});
}

bool url_delimiter(uint32_t c) {
  switch (c) {
  case '<':
  case '>':
  case '"':
  case '\'':
  case '`':
  case '|':
  case '{':
  case '}':
  case '^':
  case '\\': return true;
  default: return false;
  }
}

}

Grid_Fit terminal_grid(float w, float h, float cell_width, float line_height, float scale) {
  if (scale <= 0)
    scale = 1;
  Grid_Fit g;
  // The lower bounds keep the divisions below from dividing by zero; at scale 2 a cell is at least
  // 0.5 wide, one device pixel.
  const float cw = std::max(cell_width, 1.0f / scale), lh = std::max(line_height, 1.0f);
  const double cols = std::floor(double(w - 2 * TERMINAL_PADDING - TERMINAL_SCROLLBAR) / cw);
  const double rows = std::floor(double(h - 2 * TERMINAL_PADDING) / lh);
  // A window smaller than its padding gives a negative count, which becomes 1. Infinite or NaN
  // sizes are replaced first, since converting them to an integer is undefined.
  g.cols = uint16_t(std::clamp<double>(std::isfinite(cols) ? cols : 1, 1, MAX_GRID));
  g.rows = uint16_t(std::clamp<double>(std::isfinite(rows) ? rows : 1, 1, MAX_GRID));
  g.cell_px_width = uint32_t(std::max(1.0f, std::round(scale * cw)));
  g.cell_px_height = uint32_t(std::max(1.0f, std::round(scale * lh)));
  return g;
}

void terminal_view_set_font(Terminal_View &view, ImFont *font, float size, float scale) {
  view.font = font;
  for (int s = 0; s < 4; s++) view.fonts[s] = font ? fonts::styled(font, fonts::Font_Style(s)) : nullptr;
  view.font_size = size;
  const fonts::Font_Source *source = font ? fonts::source_of(font) : nullptr;
  view.cell_width = source ? fonts::cell_width(*source, size, scale > 0 ? scale : 1) : std::round(size * 0.6f);
  view.line_height = std::round(size * 1.2f);
  view.rebuild = true;
}

bool terminal_fit(Terminal_View &view, vt::Session &s, float w, float h, float scale) {
  const Grid_Fit g = terminal_grid(w, h, view.cell_width, view.line_height, scale);
  // The pixel size is compared too, so a new scale or font is passed on even when columns and rows
  // stay the same.
  if (g.cols == view.grid_cols && g.rows == view.grid_rows && g.cell_px_width == view.cell_px_width &&
      g.cell_px_height == view.cell_px_height)
    return false;
  view.grid_cols = g.cols;
  view.grid_rows = g.rows;
  view.cell_px_width = g.cell_px_width;
  view.cell_px_height = g.cell_px_height;
  {
    vt::Terminal_Lock lock(s);
    vt::resize(*s.terminal, g.cols, g.rows, g.cell_px_width, g.cell_px_height);
  }
  if (s.pty_fd >= 0) {
    winsize ws{};
    ws.ws_row = g.rows;
    ws.ws_col = g.cols;
    // The winsize fields have 16 bits, so the product is computed in 32 bits and capped instead of
    // wrapping round.
    ws.ws_xpixel = uint16_t(std::min<uint32_t>(uint32_t(g.cols) * g.cell_px_width, 65535));
    ws.ws_ypixel = uint16_t(std::min<uint32_t>(uint32_t(g.rows) * g.cell_px_height, 65535));
    ioctl(s.pty_fd, TIOCSWINSZ, &ws);
  }
  view.scroll_px = 0;
  view.rebuild = true;
  return true;
}

Terminal_Colors terminal_colors() {
  const Look &l = look();
  Terminal_Colors c;
  // Relies on the sixteen colours lying one after another from black on, in the order of the
  // palette indices.
  std::copy(&l.ansi.black, &l.ansi.black + 16, c.ansi.begin());
  c.foreground = theme::opaque(l.palette.text);
  c.background = theme::opaque(l.palette.base);
  c.cursor = l.editor.cursor;
  c.dark = !l.light;
  return c;
}

std::array<uint32_t, 256> terminal_palette(const Terminal_Colors &colors) {
  std::array<uint32_t, 256> p{};
  for (int i = 0; i < 16; i++) p[size_t(i)] = gui_of(colors.ansi[size_t(i)] | 0xFF);
  static constexpr uint8_t LEVELS[6] = {0, 95, 135, 175, 215, 255};
  // The 6×6×6 colour cube, red changing slowest: index 208 gives i = 192, so the levels are 192 /
  // 36 = 5, 32 % 6 = 2 and 0, which is (255, 135, 0).
  for (int i = 0; i < 216; i++) p[size_t(16 + i)] = IM_COL32(LEVELS[i / 36], LEVELS[(i / 6) % 6], LEVELS[i % 6], 0xFF);
  // The grey ramp runs from 8 at index 232 to 238 at index 255.
  for (int i = 0; i < 24; i++) {
    const uint8_t g = uint8_t(8 + 10 * i);
    p[size_t(232 + i)] = IM_COL32(g, g, g, 0xFF);
  }
  return p;
}

void build_term_row(Term_Row &row, const Terminal_View &v, const vt::Cell *cells, int cols, bool wrapped, int sel_first,
                    int sel_last) {
  // The vectors are cleared, not replaced, so a row that is built again can reuse their memory.
  row.bg_runs.clear();
  row.sel_runs.clear();
  row.link_runs.clear();
  row.text_runs.clear();
  row.decos.clear();
  row.glyphs.clear();
  row.text.clear();
  // Blanks and the right halves of wide characters stay 0 here, so an index into codepoints is
  // always a column.
  row.codepoints.assign(size_t(std::max(cols, 0)), 0);
  row.wrapped = wrapped;
  for (int col = 0; col < cols; col++) {
    const vt::Cell &cell = cells[col];
    if (cell.width == 0)
      continue;  // the right half of a wide character
    // The width is cut at the right edge, so a wide character in the last column cannot make a run
    // end beyond the grid.
    const uint16_t c0 = uint16_t(col), w = uint16_t(std::min(int(cell.width), cols - col)), c1 = uint16_t(col + w);
    vt::Color fg_colour = cell.style.fg;
    // Only the indices 0 to 7 have a bright partner: bold red, index 1, becomes 9. RGB and default
    // colours keep their value.
    if (v.bold_is_bright && cell.style.bold && fg_colour.kind == vt::Color::Indexed && fg_colour.index < 8)
      fg_colour.index = uint8_t(fg_colour.index + 8);
    uint32_t fg = colour_of(v, fg_colour, v.frame_info.foreground);
    uint32_t bg = colour_of(v, cell.style.bg, v.frame_info.background);
    const bool explicit_bg = cell.style.bg.kind != vt::Color::Default;
    // Swapped after the defaults are resolved, so reversed text in default colours also gets a
    // real background, which the next test then paints.
    if (cell.style.reverse)
      std::swap(fg, bg);
    if (explicit_bg || cell.style.reverse)
      add_run(row.bg_runs, c0, c1, bg | IM_COL32_A_MASK);
    // An empty selection is passed as first > last. The colour 0 is a placeholder that lets
    // neighbouring cells merge.
    if (sel_first <= sel_last && col >= sel_first && col <= sel_last)
      add_run(row.sel_runs, c0, c1, 0);
    if (cell.link)
      add_run(row.link_runs, c0, c1, 0);
    const uint32_t first = cell.chars[0];
    if (first != ' ')
      row.codepoints[size_t(col)] = first;
    // Decorations are added before blanks are skipped, so underlined or struck spaces keep their
    // line.
    if (cell.style.underline)
      add_deco(row.decos, c0, c1, uint8_t(cell.style.underline == 2 ? 1 : cell.style.underline == 3 ? 2 : 0), fg);
    if (cell.style.strike)
      add_deco(row.decos, c0, c1, 5, fg);
    if (first == 0 || first == ' ')
      continue;
    const bool single = cell.chars[1] == 0;
    // A character with combining marks is left to the font, since a shape could not show the
    // marks.
    if (single) {
      const Glyph_Shape shape = glyph_shape(first);
      if (shape.kind) {
        Glyph_Cell g;
        g.col = c0;
        g.width = w;
        g.kind = shape.kind;
        std::copy(shape.data, shape.data + 9, g.data);
        g.colour = fg;
        row.glyphs.push_back(g);
        continue;
      }
    }
    const uint8_t style =
        uint8_t(cell.style.bold     ? (cell.style.italic ? fonts::Font_Style::Bold_Italic : fonts::Font_Style::Bold)
                : cell.style.italic ? fonts::Font_Style::Italic
                                    : fonts::Font_Style::Regular);
    const int64_t byte_start = int64_t(row.text.size());
    const bool ascii = single && first < 128;
    if (ascii && !row.text_runs.empty()) {
      Term_Text_Run &last = row.text_runs.back();
      // The column test ends a run at each skipped blank or drawn shape: "ls -l" becomes two runs,
      // columns 0–1 and 3–4. Within a mergeable run one byte stands for one cell.
      if (last.mergeable && last.colour == fg && last.style == style && last.start + last.cells == c0 &&
          last.byte_end == byte_start) {
        row.text.push_back(char(first));
        last.cells = uint16_t(last.cells + w);
        last.byte_end++;
        continue;
      }
    }
    for (int i = 0; i < vt::MAX_CHARS_PER_CELL && cell.chars[i]; i++)
      base::append_utf8(row.text, base::scalar_value_or_replacement(cell.chars[i]));
    // Anything outside ASCII gets a run of its own, so its start column is fixed by the grid and
    // not by the width of the glyphs before it.
    row.text_runs.push_back(Term_Text_Run{c0, w, byte_start, int64_t(row.text.size()), fg, style, ascii, !single});
  }
}

void terminal_sync(Terminal_View &v, vt::Session &s, const Terminal_Colors &colors, int64_t now_ns) {
  vt::Terminal_Lock lock(s);
  vt::Terminal &t = *s.terminal;
  // The palette must be ready before any row is built, because rows store resolved colours; a
  // change of colours therefore rebuilds them all.
  if (!v.palette_set || !(colors == v.palette_cache)) {
    v.palette = terminal_palette(colors);
    v.palette_cache = colors;
    v.palette_set = true;
    t.dark = colors.dark;
    v.frame_info.foreground = gui_of(colors.foreground | 0xFF);
    v.frame_info.background = gui_of(colors.background | 0xFF);
    v.rebuild = true;
  }
  if (v.find_active && t.search_active)
    terminal_find_spans(v, t);
  // A program that begins a synchronized update and does not end it would freeze the view. After
  // the limit the sequence that ends mode 2026 is written on its behalf.
  if (t.render_held && now_ns - t.held_since > RENDER_HOLD_LIMIT_NS) {
    vt::write(t, "\x1b[?2026l");
    t.render_held = false;
  }
  Frame_Info &f = v.frame_info;
  f.scrollbar = vt::scrollbar(t);
  f.viewport_active = vt::viewport_active(t);
  // Returning before the dirty rows are taken leaves them, and a pending rebuild, for the first
  // sync after the hold.
  if (t.render_held)
    return;  // the rows of the last frame stay until the program's update is complete
  const vt::Cursor cursor = vt::cursor(t);
  // Scrolling back moves the cursor down in the view: in 24 rows, cursor row 20 with an offset of
  // 5 lands on 25 and is not shown.
  const int cursor_row = cursor.row + int(vt::viewport_offset(t));
  f.cols = t.cols;
  f.rows = t.rows;
  f.cursor_shown = cursor.visible && cursor_row < t.rows;
  f.cursor_row = cursor_row;
  f.cursor_col = cursor.col;
  f.cursor_shape = cursor.shape;
  f.cursor_blinking = cursor.blink;
  if (v.term_rows.size() != size_t(t.rows)) {
    v.term_rows.resize(t.rows);
    v.rebuild = true;
  }
  if (v.bold_is_bright != v.cached_bold_is_bright || v.cursor_blinking != v.cached_cursor_blinking ||
      v.option_as_meta != v.cached_option_as_meta) {
    v.cached_bold_is_bright = v.bold_is_bright;
    v.cached_cursor_blinking = v.cursor_blinking;
    v.cached_option_as_meta = v.option_as_meta;
    v.rebuild = true;
  }
  // The selection's cells are part of the rows: a new selection rebuilds them.
  if (t.selection != v.selection_built) {
    v.selection_built = t.selection;
    v.rebuild = true;
  }
  // Taken even when everything is rebuilt, and the bounds test below allows for a list shorter
  // than the grid.
  const std::vector<uint8_t> dirty = vt::take_dirty_rows(t);
  for (int r = 0; r < t.rows; r++) {
    if (!v.rebuild && !(size_t(r) < dirty.size() && dirty[size_t(r)]))
      continue;
    vt::row_cells(t, r, v.cell_scratch);
    int first = 1, last = 0;
    if (!vt::selection_columns(t, r, first, last)) {
      first = 1;
      last = 0;
    }
    build_term_row(v.term_rows[size_t(r)], v, v.cell_scratch.data(), t.cols, vt::row_wrapped(t, r), first, last);
    v.rows_built++;
  }
  v.rebuild = false;
  // The wide character's tail: the cursor on the right half of a wide character.
  f.cursor_wide_tail = false;
  if (f.cursor_shown && f.cursor_col > 0 && f.cursor_col < t.cols) {
    // Read from the terminal again, because cell_scratch holds whichever row was built last, or
    // none from this sync.
    vt::row_cells(t, f.cursor_row, v.cell_scratch);
    f.cursor_wide_tail = v.cell_scratch[size_t(f.cursor_col)].width == 0;
  }
}

Url_Hit term_url_at(const Terminal_View &v, int col, int row) {
  const int rows = int(v.term_rows.size());
  if (row < 0 || row >= rows || col < 0 || col >= int(v.term_rows[size_t(row)].codepoints.size()))
    return {};
  int top = row, bottom = row;
  while (top > 0 && v.term_rows[size_t(top - 1)].wrapped) top--;
  while (bottom + 1 < rows && v.term_rows[size_t(bottom)].wrapped) bottom++;
  struct At {
    uint32_t c;
    int col, row;
  };
  std::vector<At> line;
  int here = -1;
  for (int r = top; r <= bottom; r++) {
    const std::vector<uint32_t> &cps = v.term_rows[size_t(r)].codepoints;
    for (int c = 0; c < int(cps.size()); c++) {
      if (r == row && c == col)
        here = int(line.size());
      // Empty cells become spaces, which end a URL.
      line.push_back(At{cps[size_t(c)] ? cps[size_t(c)] : uint32_t(' '), c, r});
    }
  }
  auto part_of_url = [&](int i) { return line[size_t(i)].c > 0x20 && !url_delimiter(line[size_t(i)].c); };
  if (here < 0 || !part_of_url(here))
    return {};
  int a = here, b = here;
  while (a > 0 && part_of_url(a - 1)) a--;
  while (b + 1 < int(line.size()) && part_of_url(b + 1)) b++;
  while (a < here && (line[size_t(a)].c == '(' || line[size_t(a)].c == '[')) a++;
  std::string text;
  for (int i = a; i <= b; i++) base::append_utf8(text, base::scalar_value_or_replacement(line[size_t(i)].c));
  const size_t scheme_end = text.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0)
    return {};
  for (size_t i = 0; i < scheme_end; i++) {
    const char c = text[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' || c == '.'))
      return {};
  }
  // Characters of text are ASCII up to here or whole code points: trim by code point from the end.
  const bool closed = text.back() == ')';
  int end = b;
  while (end > a && std::string_view(".,:;!?)]").find(char(line[size_t(end)].c)) != std::string_view::npos &&
         line[size_t(end)].c < 128)
    end--;
  std::string trimmed;
  for (int i = a; i <= end; i++) base::append_utf8(trimmed, base::scalar_value_or_replacement(line[size_t(i)].c));
  if (closed && end < b &&
      std::count(trimmed.begin(), trimmed.end(), '(') > std::count(trimmed.begin(), trimmed.end(), ')')) {
    trimmed.push_back(')');
    // the kept parenthesis is the first trimmed one
    for (int i = end + 1; i <= b; i++)
      if (line[size_t(i)].c == ')') {
        end = i;
        break;
      }
  }
  if (trimmed.size() <= scheme_end + 3)
    return {};
  return Url_Hit{trimmed, line[size_t(a)].col, line[size_t(a)].row, line[size_t(end)].col, line[size_t(end)].row};
}

std::string link_at(const Terminal_View &v, vt::Session &s, int col, int row) {
  {
    // The lock ends with this block; the search below reads only the view's own rows. An explicit
    // link wins over a URL in the text.
    vt::Terminal_Lock lock(s);
    vt::Terminal &t = *s.terminal;
    if (row >= 0 && row < t.rows && col >= 0 && col < t.cols) {
      std::vector<vt::Cell> cells;
      vt::row_cells(t, row, cells);
      if (const uint32_t id = cells[size_t(col)].link)
        return std::string(vt::link_uri(t, id));
    }
  }
  return term_url_at(v, col, row).url;
}

Pace output_pace(Output_Pace &p, const Pace_Look &look) {
  const bool flowing = look.parsed != p.seen || look.pending;
  // Output counts as a flood only when the previous look saw some too, so a single burst is drawn
  // without delay.
  const bool flooding = flowing && p.flowed_before;
  p.seen = look.parsed;
  p.flowed_before = flowing;
  Pace pace;
  if (look.parsed == p.drawn)
    return pace;  // nothing new to draw: what the user changed is drawn at once
  const bool typed = look.now - look.last_input < TYPED_NS;
  // Recent typing and a resize are exempt, so echo and new layouts are not held back. `drawn` is
  // left alone here, so the held output still counts as new at the deadline.
  if (flooding && !typed && !look.resized && look.now - p.drawn_at < FLOOD_FRAME_NS) {
    pace.sync = false;
    pace.deadline = p.drawn_at + FLOOD_FRAME_NS;
    p.held++;
    return pace;
  }
  p.drawn = look.parsed;
  p.drawn_at = look.now;
  return pace;
}

Blink cursor_blink(int64_t now, int64_t last_input) {
  // A last_input later than `now` counts as no time passed, since a negative remainder would upset
  // the phase.
  const int64_t e = std::max<int64_t>(now - last_input, 0);
  Blink b;
  b.visible = e % (2 * BLINK_HALF_NS) < BLINK_HALF_NS;
  // The deadline is the next change of phase: 1.25 half periods after the input the cursor is
  // hidden, and it is due again in 0.75 of one.
  b.deadline = now + BLINK_HALF_NS - e % BLINK_HALF_NS;
  return b;
}

}
