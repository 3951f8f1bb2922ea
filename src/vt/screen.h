// The cells of the terminal's main and alternate screens, kept on libvterm's state layer (libvterm's
// own screen layer copies every row of the screen for each line scrolled). A screen row is an index
// into the buffer's rows: scrolling a full-width region rotates those indexes and blanks the rows
// that came in; the cells of the other rows stay where they are. A row's blank end is kept as the
// column it starts at and the cell it repeats, so that erasing to the end of a row writes no cells
// (the next text writes them). It behaves as libvterm's screen does: the same cells, the same
// damage, moves and scrollback calls in the same order.
#pragma once
#include "vt/scrollback.h"

#include <vterm.h>

#include <cstdint>
#include <vector>

namespace vt {

// chars[0] of the right half of a wide character.
inline constexpr uint32_t WIDE_TAIL = uint32_t(-1);

struct Screen_Cell {
  uint32_t chars[MAX_CHARS_PER_CELL] = {};
  Style style;
  bool protected_cell = false;  // DECSCA: kept by a selective erase
};

// From `from` on, every cell of a row is `blank`; the stored cells there are stale.
struct Row_Tail {
  int from = 0;
  Screen_Cell blank;
};

struct Screen_Buffer {
  std::vector<Screen_Cell> cells;  // rows × cols, by the buffer's own row order
  std::vector<Row_Tail> tails;     // by the buffer's own row order
  std::vector<int> at;             // the buffer row of each screen row
};

// What the emulator hears of the screen: libvterm's screen callbacks, with the scrollback's
// lines given as the screen row they leave (pushline) and taken back as cells (popline).
struct Screen_Callbacks {
  int (*damage)(VTermRect rect, void *user);
  int (*moverect)(VTermRect dest, VTermRect src, void *user);
  int (*movecursor)(VTermPos pos, VTermPos oldpos, int visible, void *user);
  int (*settermprop)(VTermProp prop, VTermValue *val, void *user);
  int (*bell)(void *user);
  void (*pushline)(int row, void *user);               // the row is still on the screen
  bool (*popline)(Cell *cells, int cols, void *user);  // false when the scrollback is empty
  // Glyphs of one column each put by screen_put_text in columns [start_col, end_col) of a row,
  // told at once instead of one damage each; null: damage of each cell.
  void (*glyphs)(int row, int start_col, int end_col, void *user);
};

// The last glyph libvterm's state put.
struct Screen_Glyph {
  VTermPos pos{0, 0};
  uint32_t first = 0;   // its first character
  bool single = false;  // no combining characters
  int width = 0;
  bool protected_cell = false;
  bool shifted = false;  // a row was shifted sideways just before (insert mode does so for each glyph)
};

struct Screen {
  VTerm *vt = nullptr;
  VTermState *state = nullptr;
  const Screen_Callbacks *callbacks = nullptr;
  void *user = nullptr;
  int rows = 0, cols = 0;
  bool global_reverse = false;  // DECSCNM
  Screen_Buffer buffers[2];     // main, alternate
  int current = 0;
  Screen_Cell pen;         // what erased cells take
  std::vector<Cell> line;  // a popped line
  Screen_Glyph glyph;
  uint64_t glyph_count = 0;  // glyphs put so far
  bool shifted = false;      // a row was shifted sideways since the last glyph
};

// A colour of libvterm's pen; its default colours are Color::Default.
Color color_of(const VTermColor &c, bool background);

// Takes over libvterm's state callbacks of `vt` (whose screen layer must not be obtained).
void screen_attach(Screen &s, VTerm *vt, const Screen_Callbacks *callbacks, void *user);

// Writes `count` printable ASCII characters into a row from `col` on as libvterm's state puts them
// one after the other in the pen, unprotected, on a row of single width, the cursor not moving
// past the row's end (the caller moves libvterm's cursor after them).
void screen_put_text(Screen &s, int row, int col, const char *text, int count);

// A cell as the view reads it (width from its right neighbour, DECSCNM applied); null outside.
bool screen_read_cell(const Screen &s, int row, int col, Cell &out);
// The first `count` cells of a screen row, read as screen_read_cell reads them (blank past the
// screen's edge).
void screen_read_row(const Screen &s, int row, Cell *out, int count);
// The cells of a screen row that are not trailing blanks (a blank cell: empty, no background,
// no reverse, underline or strike), DECSCNM counted.
int screen_row_used(const Screen &s, int row);

}
