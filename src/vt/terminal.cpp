/*
 * Runs one terminal on top of libvterm. Bytes given to write pass through scan, and what libvterm
 * and the screen make of them comes back through the callbacks below, which keep the wrap flags,
 * links, dirty rows, cursor and scrollback in Terminal_Impl in step with the cells. The reading
 * functions then treat scrollback and screen as one run of rows, scrollback first, seen through a
 * viewport set by `offset`. Rows dropped off the top are counted in `dropped`, so history numbers
 * stay put. The callbacks hold a raw pointer to Terminal_Impl, so it must stay at its address
 * while libvterm lives.
 */
#include "vt/terminal.h"

#include "base/utf8.h"
#include "vt/terminal_impl.h"

#include <algorithm>
#include <cstring>

namespace vt {

namespace {

// The screen's cells come without links, so these are laid over them from the active grid. A row
// outside the grid, or a grid without links, leaves the cells as the screen gave them.
void screen_row_cells(const Terminal_Impl &m, int row, Cell *out, int cols) {
  screen_read_row(m.screen, row, out, cols);
  if (row < 0 || row >= m.grid->rows || !m.grid->any_links)
    return;
  for (int col = 0; col < std::min(cols, m.grid->cols); col++)
    out[col].link = m.grid->links[size_t(row) * size_t(m.grid->cols) + size_t(col)];
}

// Forgets the links in a rectangle, clipped to the grid. A row's wrap flag goes only when its full
// width is covered: on 80 columns, clearing 0 to 40 keeps the flag and 0 to 80 drops it.
void clear_marks(Terminal_Impl &m, VTermRect r) {
  Grid &g = *m.grid;
  for (int row = std::max(0, r.start_row); row < std::min(r.end_row, g.rows); row++) {
    uint32_t *links = g.row_links(row);
    for (int col = std::max(0, r.start_col); g.any_links && col < std::min(r.end_col, g.cols); col++) links[col] = 0;
    if (r.start_col <= 0 && r.end_col >= g.cols)
      g.wrapped[size_t(row)] = 0;
  }
}

// Glyphs printed in columns [start_col, end_col) of a row, the last of them starting at `last_col`.
void printed(Terminal_Impl &m, int row, int start_col, int end_col, int last_col) {
  Grid &g = *m.grid;
  if (row < 0 || row >= g.rows)
    return;
  // A glyph at column 0 that follows another glyph means the row above ran on: after (4, 79), a
  // glyph at (5, 0) sets wrapped[4]. A repeated report for the same cell at column 0 is no such
  // step and is left out.
  if (start_col == 0 && m.glyph_valid && !(m.glyph_row == row && m.glyph_col == 0) && row > 0)
    g.wrapped[size_t(row - 1)] = 1;
  // Once the grid holds links, a glyph printed with link 0 must be written too, or the cell would
  // keep the link of the text it replaced.
  if (m.link != 0 || g.any_links) {
    uint32_t *links = g.row_links(row);
    for (int col = std::max(0, start_col); col < std::min(end_col, g.cols); col++) links[col] = m.link;
    g.any_links |= m.link != 0;
  }
  m.glyph_valid = true;
  m.printed = true;
  m.glyph_row = row;
  m.glyph_col = last_col;
}

int on_damage(VTermRect r, void *user) {
  auto &m = *static_cast<Terminal_Impl *>(user);
  for (int row = std::max(0, r.start_row); row < std::min<int>(r.end_row, int(m.dirty.size())); row++)
    m.dirty[size_t(row)] = 1;
  // While tracking, damage of one row and at most two columns is taken for a printed glyph, two
  // columns being a wide character. On a grid of one or two columns a whole erased row would look
  // the same, so there nothing counts as a glyph.
  const bool glyph = m.tracking && r.end_row - r.start_row == 1 && r.end_col - r.start_col <= 2 && m.grid->cols > 2;
  if (!glyph) {
    if (!m.keep_marks)
      clear_marks(m, r);
    return 1;
  }
  printed(m, r.start_row, r.start_col, r.end_col, r.start_col);
  return 1;
}

void on_glyphs(int row, int start_col, int end_col, void *user) {
  auto &m = *static_cast<Terminal_Impl *>(user);
  // Without tracking or on a very narrow grid each column goes through on_damage, which then takes
  // its erasing path, so old marks are cleared instead of new ones set.
  if (!m.tracking || m.grid->cols <= 2) {
    for (int col = start_col; col < end_col; col++) on_damage(VTermRect{row, row + 1, col, col + 1}, user);
    return;
  }
  if (row >= 0 && row < int(m.dirty.size()))
    m.dirty[size_t(row)] = 1;
  printed(m, row, start_col, end_col, end_col - 1);
}

int on_moverect(VTermRect dest, VTermRect src, void *user) {
  auto &m = *static_cast<Terminal_Impl *>(user);
  Grid &g = *m.grid;
  const int rows = dest.end_row - dest.start_row, cols = dest.end_col - dest.start_col;
  if (rows <= 0 || cols <= 0 || dest.start_row < 0 || src.start_row < 0 || dest.end_row > g.rows ||
      src.end_row > g.rows || dest.start_col < 0 || src.start_col < 0 || dest.end_col > g.cols || src.end_col > g.cols)
    return 1;
  // With no links in the grid its link array is all zero, so only the wrap flags need moving.
  // memmove is used because source and destination rows may overlap.
  if (!g.any_links && dest.start_col == 0 && dest.end_col >= g.cols) {
    // Whole rows: their flags move at once.
    std::memmove(&g.wrapped[size_t(dest.start_row)], &g.wrapped[size_t(src.start_row)], size_t(rows));
    const int dirty_end = std::min<int>(dest.end_row, int(m.dirty.size()));
    // The dirty list may be shorter than the grid; without this test the fill could be given a
    // start past its end.
    if (dest.start_row < dirty_end)
      std::fill(m.dirty.begin() + dest.start_row, m.dirty.begin() + dirty_end, 1);
    return 1;
  }
  // Rows are taken in the order that reads each before it is overwritten.
  const bool up = dest.start_row <= src.start_row;
  for (int i = 0; i < rows; i++) {
    // Moving rows 0 to 2 down to 1 to 3 takes r = 2, 1, 0, so row 2 is copied before row 1 lands
    // on it. Moving up takes r = 0, 1, 2.
    const int r = up ? i : rows - 1 - i;
    const int dr = dest.start_row + r, sr = src.start_row + r;
    if (dest.start_col == 0 && dest.end_col >= g.cols)
      g.wrapped[size_t(dr)] = g.wrapped[size_t(sr)];
    if (g.any_links)
      std::memmove(g.row_links(dr) + dest.start_col, g.row_links(sr) + src.start_col, size_t(cols) * sizeof(uint32_t));
    if (dr < int(m.dirty.size()))
      m.dirty[size_t(dr)] = 1;
  }
  return 1;
}

int on_movecursor(VTermPos pos, VTermPos old, int visible, void *user) {
  auto &m = *static_cast<Terminal_Impl *>(user);
  m.cursor.row = pos.row;
  m.cursor.col = pos.col;
  m.cursor.visible = visible != 0;
  // The cursor leaves one row and enters another, so both need drawing again.
  for (int row : {pos.row, old.row})
    if (row >= 0 && row < int(m.dirty.size()))
      m.dirty[size_t(row)] = 1;
  return 1;
}

int on_settermprop(VTermProp prop, VTermValue *val, void *user) {
  auto &m = *static_cast<Terminal_Impl *>(user);
  switch (prop) {
  case VTERM_PROP_CURSORVISIBLE: m.cursor.visible = val->boolean != 0; break;
  case VTERM_PROP_CURSORBLINK: m.cursor.blink = val->boolean != 0; break;
  case VTERM_PROP_CURSORSHAPE:
    m.cursor.shape = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? Cursor_Shape::Underline
                     : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? Cursor_Shape::Bar
                                                                      : Cursor_Shape::Block;
    break;
  case VTERM_PROP_ALTSCREEN: {
    const bool on = val->boolean != 0;
    // The alternate screen starts without marks and at the main grid's size, which matters because
    // resize skips an alternate grid that is not in use. A repeated switch on keeps the marks it
    // has.
    if (on && m.grid != &m.alt)
      m.alt.reset(m.main.rows, m.main.cols);
    m.grid = on ? &m.alt : &m.main;
    m.t->modes.alt_screen = on;
    m.all_dirty = true;
    break;
  }
  default: break;  // the title and the mouse mode are read from the stream by the layer
  }
  return 1;
}

// A run of bells becomes one event while the last one queued is still a bell; with a title change
// between them, both bells stay.
void queue_bell(Terminal &t) {
  if (!t.events.empty() && t.events.back().kind == Event_Kind::Bell)
    return;
  push_event(t, Event{Event_Kind::Bell});
}

int on_bell(void *user) {
  queue_bell(*static_cast<Terminal_Impl *>(user)->t);
  return 1;
}

// Packs a row leaving the top of the main screen into the scrollback with its links and wrap flag,
// and keeps a scrolled-back viewport on the same lines.
void on_pushline(int r, void *user) {
  auto &m = *static_cast<Terminal_Impl *>(user);
  Grid &g = m.main;
  const uint32_t *links = g.any_links && r < g.rows ? g.row_links(r) : nullptr;
  int used = screen_row_used(m.screen, r);
  // Blank cells at the end of a row may still carry a link. With 5 cells used and the last link in
  // column 9, `used` becomes 10, so that link is stored too.
  if (links)
    for (int c = std::min(g.cols, m.screen.cols); c > used; c--)
      if (links[c - 1] != 0) {
        used = c;
        break;
      }
  std::vector<Cell> &row = m.push_cells;
  row.resize(size_t(used));
  screen_read_row(m.screen, r, row.data(), used);
  for (int c = 0; links && c < std::min(used, g.cols); c++) row[size_t(c)].link = links[c];
  const bool wrapped = r < g.rows && g.wrapped[size_t(r)];
  // Tested before the push: at the limit the new line costs the oldest one, and `dropped` must
  // grow by one for the history numbers to hold.
  if (m.sb.count >= m.sb.limit)
    m.dropped++;
  sb_push(m.sb, pack_line(row.data(), used, wrapped));
  if (m.resizing)
    m.resize_pushed++;
  if (m.offset > 0) {
    m.offset = std::min(m.offset + 1, m.sb.count);
    m.all_dirty = true;
  }
}

bool on_popline(Cell *cells, int cols, void *user) {
  auto &m = *static_cast<Terminal_Impl *>(user);
  if (m.sb.count == 0)
    return false;
  Line line = sb_pop_newest(m.sb);
  unpack_line(line, cells, cols);
  // A line stored wider than the screen may end in the left half of a wide character, whose
  // right half would lie past the edge: that half is left blank.
  if (cols > 0 && cells[cols - 1].width == 2)
    cells[cols - 1] = Cell{};
  if (m.offset > m.sb.count)
    m.offset = m.sb.count;
  // resize needs the popped lines again for their flags and links. They are gathered newest first,
  // and moved only after the cells have been unpacked.
  if (m.resizing)
    m.resize_popped.push_back(std::move(line));
  return true;
}

const Screen_Callbacks SCREEN_CALLBACKS = {on_damage, on_moverect, on_movecursor, on_settermprop,
                                           on_bell,   on_pushline, on_popline,    on_glyphs};
void on_output(const char *s, size_t len, void *user) {
  auto &m = *static_cast<Terminal_Impl *>(user);
  if (len == 0)
    return;
  if (m.capture)
    m.capture->append(s, len);
  else
    emit(*m.t, std::string_view(s, len));
}

// Turns a viewport row into an index over scrollback and screen together. With 100 lines and
// offset 3, viewport row 0 is 97, the third newest line, and row 3 is 100, the screen's first row.
int abs_row(const Terminal_Impl &m, int viewport_row) { return int(m.sb.count - m.offset) + viewport_row; }

}

Terminal::Terminal() = default;
Terminal::~Terminal() {
  // create drops a half-made terminal when vterm_new fails, so `vt` may be null here.
  if (impl && impl->vt)
    vterm_free(impl->vt);
}

std::unique_ptr<Terminal> create(size_t scrollback_lines) {
  auto t = std::make_unique<Terminal>();
  t->impl = std::make_unique<Terminal_Impl>();
  Terminal_Impl &m = *t->impl;
  m.t = t.get();
  m.vt = vterm_new(t->rows, t->cols);
  if (!m.vt)
    return nullptr;
  vterm_set_utf8(m.vt, 1);
  vterm_output_set_callback(m.vt, on_output, &m);
  m.state = vterm_obtain_state(m.vt);
  // The grid and the dirty list get their size before the screen is attached and the state reset,
  // since callbacks from then on write into them.
  m.main.reset(t->rows, t->cols);
  m.dirty.assign(t->rows, 1);
  screen_attach(m.screen, m.vt, &SCREEN_CALLBACKS, &m);
  vterm_state_reset(m.state, 1);
  set_scrollback_limit(*t, scrollback_lines);
  apply_default_cursor(*t);
  return t;
}

void destroy(std::unique_ptr<Terminal> &t) {
  if (!t)
    return;
  for (Event &e : t->events) event_destroy(e);
  t.reset();
}

void write(Terminal &t, std::string_view bytes) {
  if (bytes.empty())
    return;
  t.impl->version++;
  scan(t, bytes);
  // Several title changes within one write give one event, with the title as it stands at the end.
  if (t.impl->title_changed) {
    t.impl->title_changed = false;
    push_event(t, Event{Event_Kind::Title_Changed, t.title});
  }
}

void emit(Terminal &t, std::string_view bytes) {
  if (bytes.empty())
    return;
  if (t.write_pty)
    t.write_pty(t.write_pty_data, bytes);
  else
    t.pending.append(bytes);
}

void set_write_pty(Terminal &t, Write_Pty fn, void *data) {
  t.write_pty = fn;
  t.write_pty_data = data;
  if (fn && !t.pending.empty()) {
    // `pending` is emptied before the call, so bytes are not sent twice if `fn` leads back here.
    // The clear is needed because a moved-from string has no promised content.
    std::string waiting = std::move(t.pending);
    t.pending.clear();
    fn(data, waiting);
  }
}

void push_event(Terminal &t, Event event) { t.events.push_back(std::move(event)); }

void event_destroy(Event &event) {
  // Swapping with an empty string gives the buffer back, which clear() need not do.
  std::string().swap(event.text);
  event.kind = Event_Kind::None;
}

void resize(Terminal &t, uint16_t cols, uint16_t rows, uint32_t cell_width, uint32_t cell_height) {
  Terminal_Impl &m = *t.impl;
  t.cell_width = cell_width;
  t.cell_height = cell_height;
  // A new cell size is kept even when the grid stays as it is. A zero dimension leaves the grid
  // alone.
  if (cols == 0 || rows == 0 || (cols == t.cols && rows == t.rows))
    return;
  m.version++;
  // Bytes already gathered belong to the old size, so libvterm gets them before it changes.
  flush(m);
  // A copy, since the callbacks during vterm_set_size may alter the marks and the reset below
  // wipes them.
  const Grid old = m.main;
  m.resizing = true;
  m.resize_pushed = 0;
  m.resize_popped.clear();
  vterm_set_size(m.vt, rows, cols);
  m.resizing = false;
  // libvterm has no reflow: rows keep their cells; those pushed off the top went to the
  // scrollback, those popped back from it come in above.
  const int popped = int(m.resize_popped.size());
  // How far the old rows moved down. With 4 pushed, shift is -4 and new row 0 comes from old row
  // 4; with 3 popped, old row 0 lands on row 3 and rows 0 to 2 are filled from the popped lines.
  const int shift = popped - m.resize_pushed;
  m.main.reset(rows, cols);
  for (int r = 0; r < rows; r++) {
    const int from = r - shift;
    if (from < 0 || from >= old.rows)
      continue;
    m.main.wrapped[size_t(r)] = old.wrapped[size_t(from)];
    for (int c = 0; c < std::min<int>(cols, old.cols); c++)
      m.main.links[size_t(r) * cols + size_t(c)] = old.links[size_t(from) * size_t(old.cols) + size_t(c)];
  }
  std::vector<Cell> cells(cols);
  for (int i = 0; i < popped; i++) {
    // The newest popped line lies just above the old first row: of three, index 0 goes to row 2
    // and index 2 to row 0.
    const int r = popped - 1 - i;
    if (r >= rows)
      continue;
    unpack_line(m.resize_popped[size_t(i)], cells.data(), cols);
    m.main.wrapped[size_t(r)] = line_wrapped(m.resize_popped[size_t(i)]);
    for (int c = 0; c < cols; c++) m.main.links[size_t(r) * cols + size_t(c)] = cells[size_t(c)].link;
  }
  m.resize_popped.clear();
  // The links were copied straight into the array, past printed(), so the flag has to be worked
  // out anew.
  m.main.any_links = std::any_of(m.main.links.begin(), m.main.links.end(), [](uint32_t l) { return l != 0; });
  if (m.grid == &m.alt)
    m.alt.reset(rows, cols);
  m.dirty.assign(rows, 1);
  m.all_dirty = true;
  m.offset = std::min(m.offset, m.sb.count);
  t.cols = cols;
  t.rows = rows;
}

void set_scrollback_limit(Terminal &t, size_t lines) {
  const size_t before = t.impl->sb.count;
  sb_set_limit(t.impl->sb, lines == 0 ? DEFAULT_SCROLLBACK : lines);
  // Lowering the bound from 500 kept lines to 200 adds 300 here, so the remaining lines keep their
  // history numbers.
  t.impl->dropped += int64_t(before - t.impl->sb.count);
  t.impl->offset = std::min(t.impl->offset, t.impl->sb.count);
}

void set_default_cursor(Terminal &t, Cursor_Shape shape, bool blink) {
  t.default_cursor_shape = shape;
  t.default_cursor_blink = blink;
  apply_default_cursor(t);
}

Cursor cursor(const Terminal &t) { return t.impl->cursor; }

size_t scrollback_size(const Terminal &t) { return t.impl->sb.count; }

size_t scrollback_bytes(const Terminal &t) {
  const Scrollback &sb = t.impl->sb;
  size_t bytes = sb.lines.capacity() * sizeof(Line);
  for (size_t i = 0; i < sb.count; i++) bytes += line_bytes(sb_at(sb, i));
  return bytes;
}

void scroll_viewport(Terminal &t, int64_t delta) {
  Terminal_Impl &m = *t.impl;
  // Signed arithmetic lets the result pass either end before it is clamped: offset 2 with delta -5
  // gives 7, cut to 4 when 4 lines are kept.
  const int64_t next = std::clamp<int64_t>(int64_t(m.offset) - delta, 0, int64_t(m.sb.count));
  if (size_t(next) != m.offset)
    m.all_dirty = true;
  m.offset = size_t(next);
}

void scroll_viewport_to_bottom(Terminal &t) { scroll_viewport(t, int64_t(t.impl->offset)); }
void scroll_viewport_to_top(Terminal &t) { scroll_viewport(t, -int64_t(t.impl->sb.count)); }
size_t viewport_offset(const Terminal &t) { return t.impl->offset; }
bool viewport_active(const Terminal &t) { return t.impl->offset == 0; }

Scrollbar scrollbar(const Terminal &t) {
  const Terminal_Impl &m = *t.impl;
  // With 100 lines, offset 3 and 24 rows this gives total 124, offset 97 and len 24; at the
  // bottom, offset plus len equals total.
  return Scrollbar{m.sb.count + t.rows, m.sb.count - m.offset, t.rows};
}

void row_cells(const Terminal &t, int viewport_row, std::vector<Cell> &out) {
  const Terminal_Impl &m = *t.impl;
  out.resize(t.cols);
  const int row = abs_row(m, viewport_row);
  // A negative viewport row is still answered while it falls on a kept line; above the oldest line
  // or below the viewport the cells are blank.
  if (row < 0 || viewport_row >= t.rows) {
    std::fill(out.begin(), out.end(), Cell{});
    return;
  }
  if (size_t(row) < m.sb.count) {
    unpack_line(sb_at(m.sb, size_t(row)), out.data(), t.cols);
    return;
  }
  screen_row_cells(m, row - int(m.sb.count), out.data(), t.cols);
}

int64_t first_history_row(const Terminal &t) { return t.impl->dropped; }

int64_t history_row_of(const Terminal &t, int viewport_row) {
  // With 1000 dropped, 100 kept and offset 3, viewport row 0 is 1097. A push at a limit of 100
  // makes that 1001 dropped and offset 4, which is 1097 again.
  return t.impl->dropped + int64_t(abs_row(*t.impl, viewport_row));
}

int viewport_row_of(const Terminal &t, int64_t row) { return int(row - history_row_of(t, 0)); }

int64_t history_rows(const Terminal &t) { return t.impl->dropped + int64_t(t.impl->sb.count) + t.rows; }

bool history_row_cells(const Terminal &t, int64_t row, std::vector<Cell> &out) {
  const Terminal_Impl &m = *t.impl;
  out.resize(t.cols);
  const int64_t i = row - m.dropped;
  if (i < 0 || i >= int64_t(m.sb.count) + t.rows) {
    std::fill(out.begin(), out.end(), Cell{});
    return false;
  }
  if (size_t(i) < m.sb.count)
    unpack_line(sb_at(m.sb, size_t(i)), out.data(), t.cols);
  else
    screen_row_cells(m, int(i - int64_t(m.sb.count)), out.data(), t.cols);
  return true;
}

bool history_row_wrapped(const Terminal &t, int64_t row) {
  const Terminal_Impl &m = *t.impl;
  const int64_t i = row - m.dropped;
  if (i < 0 || i >= int64_t(m.sb.count) + t.rows)
    return false;
  if (size_t(i) < m.sb.count)
    return line_wrapped(sb_at(m.sb, size_t(i)));
  // Past the scrollback the flag comes from the grid in use, main or alternate.
  const int r = int(i - int64_t(m.sb.count));
  return r < m.grid->rows && m.grid->wrapped[size_t(r)] != 0;
}

bool row_wrapped(const Terminal &t, int viewport_row) {
  const Terminal_Impl &m = *t.impl;
  const int row = abs_row(m, viewport_row);
  if (row < 0 || viewport_row >= t.rows)
    return false;
  if (size_t(row) < m.sb.count)
    return line_wrapped(sb_at(m.sb, size_t(row)));
  const int r = row - int(m.sb.count);
  return r < m.grid->rows && m.grid->wrapped[size_t(r)] != 0;
}

std::string row_text(const Terminal &t, int viewport_row) {
  std::vector<Cell> cells;
  row_cells(t, viewport_row, cells);
  std::string out;
  for (const Cell &c : cells) {
    // Tested before the blank case, or a cell of width 0 would add a space to the text.
    if (c.width == 0)
      continue;
    if (c.chars[0] == 0) {
      out.push_back(' ');
      continue;
    }
    for (int i = 0; i < MAX_CHARS_PER_CELL && c.chars[i] != 0; i++) base::append_utf8(out, c.chars[i]);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string_view link_uri(const Terminal &t, uint32_t link) {
  const Terminal_Impl &m = *t.impl;
  // Ids start at 1, with id 1 at index 0, leaving 0 for no link. The view returned points into the
  // stored string and copies nothing.
  if (link == 0 || link > m.link_uris.size())
    return {};
  return m.link_uris[link - 1];
}

std::vector<uint8_t> take_dirty_rows(Terminal &t) {
  Terminal_Impl &m = *t.impl;
  std::vector<uint8_t> out(t.rows, 0);
  if (m.all_dirty) {
    std::fill(out.begin(), out.end(), 1);
  } else {
    for (int v = 0; v < t.rows; v++) {
      // `dirty` counts screen rows: at offset 3, screen row 0 shows at viewport row 3, and rows 0
      // to 2 are scrollback lines, reported unchanged.
      const int r = v - int(m.offset);
      if (r >= 0 && r < int(m.dirty.size()))
        out[size_t(v)] = m.dirty[size_t(r)];
    }
  }
  m.all_dirty = false;
  // Flags of rows scrolled out of view are cleared as well; nothing is missed, because moving the
  // viewport sets `all_dirty`.
  std::fill(m.dirty.begin(), m.dirty.end(), 0);
  return out;
}

}
