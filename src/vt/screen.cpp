/*
 * Keeps the cells of a terminal's main and alternate screens, driven by the callbacks that
 * libvterm's state layer makes once screen_attach has set them. A row is reached through the index
 * table `at`, so a full-width scroll turns indexes instead of copying cells. The end of a row that
 * holds one repeated blank is not stored but described by its Row_Tail: code that writes cells has
 * to fill or move the tail first, and code that reads them has to look at it. Changes are reported
 * through Screen_Callbacks, which also take rows that leave the main screen's top and give them
 * back when the screen grows.
 */
#include "vt/screen.h"

#include <algorithm>
#include <cstring>

namespace vt {

static_assert(MAX_CHARS_PER_CELL == VTERM_MAX_CHARS_PER_CELL);

namespace {

bool inside(const Screen &s, int row, int col) { return row >= 0 && row < s.rows && col >= 0 && col < s.cols; }

// The buffer row of a screen row.
size_t buffer_row(const Screen &s, int row) { return size_t(s.buffers[s.current].at[size_t(row)]); }

// Writes the blank end of a row into its cells up to `upto`.
void fill_tail(Screen &s, int row, int upto) {
  // Cells before `from` are stored; those from it on are `blank`, whatever the array holds there.
  // With `from` 3 and `upto` 6, cells 3 to 5 are written and `from` becomes 6; it does not go back
  // here.
  Screen_Buffer &b = s.buffers[s.current];
  const size_t r = buffer_row(s, row);
  Row_Tail &tail = b.tails[r];
  upto = std::min(upto, s.cols);
  if (upto <= tail.from)
    return;
  Screen_Cell *cells = &b.cells[r * size_t(s.cols)];
  std::fill(cells + tail.from, cells + upto, tail.blank);
  tail.from = upto;
}

// A cell to change (null outside the screen).
Screen_Cell *cell_at(Screen &s, int row, int col) {
  if (!inside(s, row, col))
    return nullptr;
  Screen_Buffer &b = s.buffers[s.current];
  const size_t r = buffer_row(s, row);
  if (col >= b.tails[r].from)
    fill_tail(s, row, col + 1);
  return &b.cells[r * size_t(s.cols) + size_t(col)];
}

// A cell to read, inside the screen.
const Screen_Cell &cell_value(const Screen &s, int row, int col) {
  const Screen_Buffer &b = s.buffers[s.current];
  const size_t r = buffer_row(s, row);
  const Row_Tail &tail = b.tails[r];
  return col >= tail.from ? tail.blank : b.cells[r * size_t(s.cols) + size_t(col)];
}

void damage(Screen &s, VTermRect r) {
  if (s.callbacks->damage)
    s.callbacks->damage(r, s.user);
}

void damage_screen(Screen &s) { damage(s, VTermRect{0, s.rows, 0, s.cols}); }

// A buffer of rows × cols whose cells are those of `old` (of old_rows × old_cols) where both
// have one, the others blank in the pen.
void remake(Screen &s, Screen_Buffer &b, int old_rows, int old_cols, int rows, int cols) {
  Screen_Buffer next;
  Screen_Cell blank = s.pen;
  blank.chars[0] = 0;
  blank.protected_cell = false;
  next.cells.resize(size_t(rows) * size_t(cols));
  next.tails.assign(size_t(rows), Row_Tail{0, blank});
  next.at.resize(size_t(rows));
  for (int r = 0; r < rows; r++) {
    next.at[size_t(r)] = r;
    if (r >= old_rows || b.at.empty())
      continue;
    const size_t from_row = size_t(b.at[size_t(r)]);
    const Row_Tail &tail = b.tails[from_row];
    const Screen_Cell *from = &b.cells[from_row * size_t(old_cols)];
    // Growing from 80 to 100 columns with `from` at 10 copies 10 cells, writes the old blank into
    // 10 to 79 and leaves 80 to 99 to the new blank. Shrinking to 5 copies 5, and the row has no
    // tail left.
    const int kept = std::min(cols, old_cols), stored = std::min(kept, tail.from);
    Screen_Cell *to = &next.cells[size_t(r) * size_t(cols)];
    std::copy(from, from + stored, to);
    std::fill(to + stored, to + kept, tail.blank);
    next.tails[size_t(r)].from = kept;
  }
  b = std::move(next);
}

int state_putglyph(VTermGlyphInfo *info, VTermPos pos, void *user) {
  Screen &s = *static_cast<Screen *>(user);
  if (!inside(s, pos.row, pos.col))
    return 0;
  Screen_Buffer &b = s.buffers[s.current];
  const size_t r = buffer_row(s, pos.row);
  Screen_Cell *cell = &b.cells[r * size_t(s.cols) + size_t(pos.col)];
  if (pos.col >= b.tails[r].from) {
    // A glyph writes its cell whole: only the cells before it take the blank end.
    if (info->chars[0] == 0) {
      fill_tail(s, pos.row, pos.col + 1);
    } else {
      fill_tail(s, pos.row, pos.col);
      b.tails[r].from = pos.col + 1;
    }
  }
  int i = 0;
  for (; i < MAX_CHARS_PER_CELL && info->chars[i]; i++) cell->chars[i] = info->chars[i];
  if (i > 0)
    cell->style = s.pen.style;
  for (int j = i; j < MAX_CHARS_PER_CELL; j++) cell->chars[j] = 0;
  // The cells to the right get only the marker by which read_cell finds a wide character; past the
  // screen's edge cell_at returns null. `from` already covers the glyph's own cell, so this does
  // not blank it.
  for (int col = 1; col < info->width; col++)
    if (Screen_Cell *right = cell_at(s, pos.row, pos.col + col))
      right->chars[0] = WIDE_TAIL;
  cell->protected_cell = info->protected_cell;
  const bool single = info->chars[0] == 0 || info->chars[1] == 0;
  s.glyph = Screen_Glyph{pos, info->chars[0], single, info->width, info->protected_cell != 0, s.shifted};
  s.shifted = false;
  s.glyph_count++;
  damage(s, VTermRect{pos.row, pos.row + 1, pos.col, pos.col + info->width});
  return 1;
}

int erase_cells(VTermRect r, int selective, void *user) {
  Screen &s = *static_cast<Screen *>(user);
  Screen_Cell blank = s.pen;
  blank.chars[0] = 0;
  blank.protected_cell = false;
  int state_rows = 0, state_cols = 0;
  vterm_get_size(s.vt, &state_rows, &state_cols);  // libvterm's state has its new size first
  const int first = std::max(0, r.start_col), last = std::min(r.end_col, s.cols);
  Screen_Buffer &b = s.buffers[s.current];
  for (int row = std::max(0, r.start_row); row < state_rows && row < r.end_row && row < s.rows && first < last; row++) {
    if (!selective && last == s.cols) {
      // The old blank is written up to `first` before the tail takes the new one. With 80 columns,
      // `from` at 10 and an erase from 20, cells 10 to 19 keep the old blank and the tail starts
      // at 20.
      fill_tail(s, row, first);
      Row_Tail &tail = b.tails[buffer_row(s, row)];
      tail.from = first;
      tail.blank = blank;
      continue;
    }
    fill_tail(s, row, last);
    Screen_Cell *cells = &b.cells[buffer_row(s, row) * size_t(s.cols)];
    for (int col = first; col < last; col++)
      if (!selective || !cells[col].protected_cell)
        cells[col] = blank;
  }
  return 1;
}

int erase_damage(VTermRect r, int, void *user) {
  damage(*static_cast<Screen *>(user), r);
  return 1;
}

int state_erase(VTermRect r, int selective, void *user) {
  erase_cells(r, selective, user);
  return erase_damage(r, 0, user);
}

// Moves the cells of `src` to `dest` (the same size); rows that leave the top of the main screen go
// to the scrollback first. A full-width move turns the row indexes; the rows it uncovers are
// erased right after by the caller.
int move_cells(VTermRect dest, VTermRect src, void *user) {
  Screen &s = *static_cast<Screen *>(user);
  // Rows are handed over top first and before they are overwritten. With 24 rows moving up by 2,
  // `src` starts at row 2 and rows 0 and 1 go.
  if (s.callbacks->pushline && dest.start_row == 0 && dest.start_col == 0 && dest.end_col == s.cols && s.current == 0)
    for (int row = 0; row < src.start_row; row++) s.callbacks->pushline(row, s.user);
  const int downward = src.start_row - dest.start_row;
  Screen_Buffer &b = s.buffers[s.current];
  if (dest.start_col == 0 && dest.end_col == s.cols && src.start_col == 0 && src.end_col == s.cols) {
    const int first = std::min(dest.start_row, src.start_row), last = std::max(dest.end_row, src.end_row);
    if (first < 0 || last > s.rows || first >= last)
      return 1;
    auto begin = b.at.begin() + first, end = b.at.begin() + last;
    // Indexes 0 1 2 3 4 become 1 2 3 4 0 when moving up by one, and 4 0 1 2 3 when moving down by
    // one. The row brought round still has its old cells until the erase.
    std::rotate(begin, downward > 0 ? begin + downward : end + downward, end);
    return 1;
  }
  const int cols = src.end_col - src.start_col;
  const bool up = downward >= 0;
  for (int i = 0; i < dest.end_row - dest.start_row; i++) {
    // Starts at the edge the cells move towards, so that each source row is read before it is
    // overwritten.
    const int row = up ? dest.start_row + i : dest.end_row - 1 - i;
    if (!inside(s, row, 0) || !inside(s, row + downward, 0))
      continue;
    // Both rows are stored in full before the copy, as memmove reads the array and knows nothing
    // of tails. It also handles a sideways move, where the two spans can overlap within one row.
    fill_tail(s, row, s.cols);
    fill_tail(s, row + downward, s.cols);
    Screen_Cell *to = cell_at(s, row, dest.start_col), *from = cell_at(s, row + downward, src.start_col);
    if (to && from && cols > 0)
      std::memmove(static_cast<void *>(to), from, size_t(cols) * sizeof(Screen_Cell));
  }
  return 1;
}

int move_damage(VTermRect dest, VTermRect src, void *user) {
  Screen &s = *static_cast<Screen *>(user);
  if (s.callbacks->moverect && s.callbacks->moverect(dest, src, s.user))
    return 1;
  damage(s, dest);
  return 1;
}

int state_scrollrect(VTermRect rect, int downward, int rightward, void *user) {
  if (rightward != 0)
    static_cast<Screen *>(user)->shifted = true;
  // Cells are moved and erased in the first pass and reported in the second, so a moverect or
  // damage callback that reads the screen finds it in its final state.
  vterm_scroll_rect(rect, downward, rightward, move_cells, erase_cells, user);
  vterm_scroll_rect(rect, downward, rightward, move_damage, erase_damage, user);
  return 1;
}

int state_movecursor(VTermPos pos, VTermPos oldpos, int visible, void *user) {
  Screen &s = *static_cast<Screen *>(user);
  return s.callbacks->movecursor ? s.callbacks->movecursor(pos, oldpos, visible, s.user) : 0;
}

int state_setpenattr(VTermAttr attr, VTermValue *val, void *user) {
  Style &p = static_cast<Screen *>(user)->pen.style;
  switch (attr) {
  case VTERM_ATTR_BOLD: p.bold = val->boolean; return 1;
  case VTERM_ATTR_UNDERLINE: p.underline = uint8_t(val->number & 3); return 1;
  case VTERM_ATTR_ITALIC: p.italic = val->boolean; return 1;
  case VTERM_ATTR_BLINK: p.blink = val->boolean; return 1;
  case VTERM_ATTR_REVERSE: p.reverse = val->boolean; return 1;
  case VTERM_ATTR_STRIKE: p.strike = val->boolean; return 1;
  case VTERM_ATTR_FONT: return 1;  // no alternative fonts are drawn
  case VTERM_ATTR_FOREGROUND: p.fg = color_of(val->color, false); return 1;
  case VTERM_ATTR_BACKGROUND: p.bg = color_of(val->color, true); return 1;
  default: return 0;
  }
}

int state_settermprop(VTermProp prop, VTermValue *val, void *user) {
  Screen &s = *static_cast<Screen *>(user);
  if (prop == VTERM_PROP_ALTSCREEN) {
    s.current = val->boolean ? 1 : 0;
    // switching on erases the screen, which damages it anyway
    if (!val->boolean)
      damage_screen(s);
  } else if (prop == VTERM_PROP_REVERSE) {
    // Cells keep their own reverse flag and read_cell combines the two, so the switch changes how
    // every cell looks without touching one.
    s.global_reverse = val->boolean != 0;
    damage_screen(s);
  }
  return s.callbacks->settermprop ? s.callbacks->settermprop(prop, val, s.user) : 1;
}

int state_bell(void *user) {
  Screen &s = *static_cast<Screen *>(user);
  return s.callbacks->bell ? s.callbacks->bell(s.user) : 0;
}

bool row_is_blank_from(const Screen &s, int row, int col) {
  for (; col < s.cols; col++)
    if (cell_value(s, row, col).chars[0] != 0)
      return false;
  return true;
}

// A cell popped back from the scrollback, as libvterm's screen writes one.
void set_cell(Screen &s, int row, int col, const Cell &in) {
  Screen_Cell *cell = cell_at(s, row, col);
  if (!cell)
    return;
  if (in.width == 0) {
    cell->chars[0] = WIDE_TAIL;
    std::fill(cell->chars + 1, cell->chars + MAX_CHARS_PER_CELL, 0u);
  } else {
    std::copy(in.chars, in.chars + MAX_CHARS_PER_CELL, cell->chars);
  }
  cell->style = in.style;
  cell->style.underline &= 3;
  // Stored as the difference from the global flag, because read_cell applies that again: reversed
  // under a global reverse is stored as false and read back as true.
  cell->style.reverse = in.style.reverse != s.global_reverse;
  if (in.width == 2)
    if (Screen_Cell *right = cell_at(s, row, col + 1))
      right->chars[0] = WIDE_TAIL;
}

int state_resize(int rows, int cols, VTermPos *delta, void *user) {
  Screen &s = *static_cast<Screen *>(user);
  const bool alt = s.current == 1;
  const int old_rows = s.rows, old_cols = s.cols;
  if (!alt && rows < old_rows) {
    // Fewer rows: the rows below the cursor that hold nothing go; if that is not enough, the top
    // rows go to the scrollback.
    VTermPos cursor;
    vterm_state_get_cursorpos(s.state, &cursor);
    int row = old_rows - 1;
    for (; row >= rows; row--)
      if (!row_is_blank_from(s, row, 0) || cursor.row == row)
        break;
    // Going from 24 to 20 rows with the cursor on row 21 and rows 22 and 23 empty, the loop stops
    // at 21 and `first_blank` is 22: two rows scroll off and the cursor moves up by two. If the
    // loop gets down to row 19, nothing scrolls.
    const int first_blank = row + 1;
    if (first_blank > rows) {
      // Must run before `rows` and `cols` change, since move_cells compares the rectangle with the
      // screen's size to find a full-width move.
      state_scrollrect(VTermRect{0, old_rows, 0, old_cols}, first_blank - rows, 0, user);
      delta->row -= first_blank - rows;
    }
  }
  remake(s, s.buffers[0], old_rows, old_cols, rows, cols);
  remake(s, s.buffers[1], old_rows, old_cols, rows, cols);
  s.rows = rows;
  s.cols = cols;
  if (cols > old_cols)
    damage(s, VTermRect{0, old_rows, old_cols, cols});
  if (rows > old_rows) {
    if (!alt && s.callbacks->popline) {
      s.line.resize(size_t(cols));
      for (int more = rows - old_rows; more > 0; more--) {
        if (!s.callbacks->popline(s.line.data(), cols, s.user))
          break;
        // Each line goes in above the one before, so popline is expected to give the newest line
        // first. Growing from 20 to 24 rows with three lines to pop moves the cursor down by three
        // and leaves one blank row at the bottom.
        state_scrollrect(VTermRect{0, rows, 0, cols}, -1, 0, user);
        for (int col = 0; col < cols; col += std::max<int>(s.line[size_t(col)].width, 1))
          set_cell(s, 0, col, s.line[size_t(col)]);
        damage(s, VTermRect{0, 1, 0, cols});
        delta->row++;
      }
    }
    damage(s, VTermRect{old_rows, rows, 0, cols});
  }
  return 1;
}

int state_setlineinfo(int row, const VTermLineInfo *next, const VTermLineInfo *old, void *user) {
  Screen &s = *static_cast<Screen *>(user);
  if (next->doublewidth == old->doublewidth && next->doubleheight == old->doubleheight)
    return 1;
  damage(s, VTermRect{row, row + 1, 0, next->doublewidth ? s.cols / 2 : s.cols});
  if (next->doublewidth)
    erase_cells(VTermRect{row, row + 1, s.cols / 2, s.cols}, 0, user);
  return 1;
}

// The order is that of libvterm's struct. The moverect and initpen places are null;
// state_scrollrect returns 1, which tells libvterm the scroll is done.
const VTermStateCallbacks STATE_CALLBACKS = {state_putglyph, state_movecursor, state_scrollrect, nullptr,
                                             state_erase,    nullptr,          state_setpenattr, state_settermprop,
                                             state_bell,     state_resize,     state_setlineinfo};

}

Color color_of(const VTermColor &c, bool background) {
  Color out;
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c))
    return out;
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    out.kind = Color::Indexed;
    out.index = c.indexed.idx;
  } else {
    out.kind = Color::Rgb;
    out.r = c.rgb.red;
    out.g = c.rgb.green;
    out.b = c.rgb.blue;
  }
  return out;
}

void screen_attach(Screen &s, VTerm *vt, const Screen_Callbacks *callbacks, void *user) {
  s.vt = vt;
  s.state = vterm_obtain_state(vt);
  s.callbacks = callbacks;
  s.user = user;
  vterm_get_size(vt, &s.rows, &s.cols);
  s.current = 0;
  for (Screen_Buffer &b : s.buffers) {
    b = Screen_Buffer{};
    remake(s, b, 0, 0, s.rows, s.cols);
  }
  // libvterm keeps the address of `s`, so the screen must not move or go away while the state is
  // in use.
  vterm_state_set_callbacks(s.state, &STATE_CALLBACKS, &s);
}

// Each byte becomes a cell of its own, so the text must be one-byte, one-column characters.
// libvterm's cursor is not moved here.
void screen_put_text(Screen &s, int row, int col, const char *text, int count) {
  count = std::min(count, s.cols - col);
  if (!inside(s, row, col) || count <= 0)
    return;
  Screen_Buffer &b = s.buffers[s.current];
  const size_t r = buffer_row(s, row);
  Row_Tail &tail = b.tails[r];
  // With `from` at 10, text of 4 at column 15 fills 10 to 14 with the blank and sets `from` to 19;
  // cells 15 to 18 are written below. Text that ends before `from` leaves the tail as it is.
  if (col + count > tail.from) {
    fill_tail(s, row, col);
    tail.from = col + count;
  }
  Screen_Cell cell;
  cell.style = s.pen.style;
  Screen_Cell *to = &b.cells[r * size_t(s.cols) + size_t(col)];
  for (int i = 0; i < count; i++) {
    to[i] = cell;
    to[i].chars[0] = uint8_t(text[i]);
  }
  s.glyph = Screen_Glyph{VTermPos{row, col + count - 1}, uint8_t(text[count - 1]), true, 1, false, false};
  s.shifted = false;
  s.glyph_count += uint64_t(count);
  if (s.callbacks->glyphs) {
    s.callbacks->glyphs(row, col, col + count, s.user);
    return;
  }
  for (int i = col; i < col + count; i++) damage(s, VTermRect{row, row + 1, i, i + 1});
}

namespace {

// The view's cell of a stored one whose right neighbour is `right` (inlined: it runs for every cell
// of a row that leaves for the scrollback).
[[gnu::always_inline]] inline void read_cell(const Screen &s, const Screen_Cell &cell, const Screen_Cell *right,
                                             Cell &out) {
  out.style = cell.style;
  out.style.reverse = cell.style.reverse != s.global_reverse;
  out.link = 0;
  if (cell.chars[0] == WIDE_TAIL) {
    std::fill(out.chars, out.chars + MAX_CHARS_PER_CELL, 0u);
    out.width = 0;
    return;
  }
  std::copy(cell.chars, cell.chars + MAX_CHARS_PER_CELL, out.chars);
  // The width is worked out from the neighbour: a cell is two columns wide when the marker follows
  // it. At the right edge `right` is null and the width is 1.
  out.width = right && right->chars[0] == WIDE_TAIL ? 2 : 1;
}

}

bool screen_read_cell(const Screen &s, int row, int col, Cell &out) {
  if (!inside(s, row, col)) {
    out = Cell{};
    return false;
  }
  read_cell(s, cell_value(s, row, col), col + 1 < s.cols ? &cell_value(s, row, col + 1) : nullptr, out);
  return true;
}

void screen_read_row(const Screen &s, int row, Cell *out, int count) {
  if (!inside(s, row, 0)) {
    std::fill(out, out + count, Cell{});
    return;
  }
  const Screen_Buffer &b = s.buffers[s.current];
  const size_t r = buffer_row(s, row);
  const Row_Tail &tail = b.tails[r];
  const Screen_Cell *cells = &b.cells[r * size_t(s.cols)];
  // With 80 columns, `count` 100 and `from` 12, cells 0 to 11 are read, 12 to 79 repeat one blank,
  // and 80 to 99 are default cells.
  const int stored = std::min({count, tail.from, s.cols}), shown = std::min(count, s.cols);
  for (int col = 0; col < stored; col++) {
    // The neighbour of the last stored cell is the tail's blank, as the array may hold an old wide
    // marker there.
    const Screen_Cell *right = col + 1 >= s.cols ? nullptr : col + 1 < tail.from ? &cells[col + 1] : &tail.blank;
    read_cell(s, cells[col], right, out[col]);
  }
  if (stored < shown) {
    Cell blank;
    read_cell(s, tail.blank, &tail.blank, blank);
    std::fill(out + stored, out + shown, blank);
  }
  std::fill(out + shown, out + count, Cell{});
}

int screen_row_used(const Screen &s, int row) {
  if (!inside(s, row, 0))
    return 0;
  // Blank means nothing to see: a space counts, but not with a background, an underline, a strike
  // or a reverse that differs from the global one, since that shows as a block.
  auto blank = [&](const Screen_Cell &c, bool wide) {
    return (c.chars[0] == 0 || c.chars[0] == ' ') && !wide && c.style.bg.kind == Color::Default &&
           c.style.reverse == s.global_reverse && c.style.underline == 0 && !c.style.strike;
  };
  const Row_Tail &tail = s.buffers[s.current].tails[buffer_row(s, row)];
  if (tail.from < s.cols && !blank(tail.blank, false))
    return s.cols;
  // The tail is known to be blank here, so the search starts at its edge: "ls" followed by stored
  // plain spaces up to column 10 gives 2.
  int used = std::min(tail.from, s.cols);
  for (; used > 0; used--)
    if (!blank(cell_value(s, row, used - 1), used < s.cols && cell_value(s, row, used).chars[0] == WIDE_TAIL))
      break;
  return used;
}

}
