// What the emulator keeps beside libvterm's state, shared by the bundle (terminal.cpp) and the scanner in
// front of libvterm (stream.cpp). Not for other packages.
#pragma once
#include "vt/screen.h"
#include "vt/terminal.h"

#include <vterm.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace vt {

// What the layer knows of the screen's rows beside libvterm: the soft-wrap flag of each row and
// the link of each cell.
struct Grid {
  int rows = 0, cols = 0;
  std::vector<uint8_t> wrapped;
  std::vector<uint32_t> links;
  bool any_links = false;  // most output has none: moving rows then leaves `links` alone

  void reset(int r, int c) {
    rows = r;
    cols = c;
    wrapped.assign(size_t(r), 0);
    links.assign(size_t(r) * size_t(c), 0);
    any_links = false;
  }
  uint32_t *row_links(int r) { return links.data() + size_t(r) * size_t(cols); }
};

// Where the scanner is in the byte stream.
enum class Scan : uint8_t { Ground, Esc, Esc_Intermediate, Csi, Csi_Through, String, String_Esc, Drop, Drop_Esc };

struct Terminal_Impl {
  Terminal *t = nullptr;
  VTerm *vt = nullptr;
  VTermState *state = nullptr;
  Screen screen;

  Scrollback sb;
  Grid main, alt;
  Grid *grid = &main;
  std::vector<uint8_t> dirty;
  bool all_dirty = true;
  size_t offset = 0;     // viewport rows scrolled back
  int64_t dropped = 0;   // lines that left the scrollback's top (rows of the history keep their number)
  uint64_t version = 0;  // raised by every write and resize: the rows may have changed

  // The scanner in front of libvterm.
  Scan scan = Scan::Ground;
  char string_kind = 0;  // ']' OSC, 'P' DCS, '_' APC, '^' PM, 'X' SOS
  std::string seq;       // the escape, control sequence or string being gathered
  std::string through;   // bytes for libvterm not yet handed over
  // The first bytes of a UTF-8 character cut off at the end of the last write, held until its
  // rest comes (libvterm would decode the rest of it with a decoder of its own and print neither).
  std::string cut_character;
  bool after_broken_character = false;  // `through` holds a broken character before its text
  bool title_changed = false;

  // What the scanner knows of libvterm's state for printing runs of plain text into the cells
  // itself: which of the character sets G0-G3 print ASCII as it is, the one in GL, and whether
  // origin mode may be on. Each errs on the side that leaves the text to libvterm.
  bool direct_text = true;  // off: libvterm prints every character (the reference tests compare with)
  uint8_t plain_sets = 0xF;
  uint8_t gl_set = 0;
  bool origin = false;

  // Soft wraps: while libvterm prints text (no control but SGR in between), a glyph put at column
  // 0 after another one means printing ran on from the row above.
  bool tracking = true;
  bool keep_marks = false;  // a screen switch repaints every row: keep the flags and links
  bool glyph_valid = false;
  bool printed = false;  // a character was printed since the terminal was made
  int glyph_row = 0, glyph_col = 0;

  uint32_t link = 0;  // the current OSC 8 link
  std::vector<std::string> link_uris;
  std::unordered_map<std::string, uint32_t> link_ids;
  size_t link_bytes = 0;

  std::vector<Cell> push_cells;
  bool resizing = false;
  int resize_pushed = 0;
  std::vector<Line> resize_popped;

  Cursor cursor;

  // While set, what libvterm writes for the shell (the key and mouse encoders) goes here instead.
  std::string *capture = nullptr;
  // The kitty keyboard flags of the main and the alternate screen, and their pushed values.
  uint8_t kitty[2] = {0, 0};
  std::vector<uint8_t> kitty_stack[2];
};

// The screen whose kitty keyboard flags apply (0 main, 1 alternate).
inline int kitty_screen(const Terminal_Impl &m) { return m.grid == &m.alt ? 1 : 0; }

// Hands the bytes gathered for libvterm over.
void flush(Terminal_Impl &m);
// Reads shell output: strings, answers and modes here, the rest through libvterm.
void scan(Terminal &t, std::string_view in);
void apply_default_cursor(Terminal &t);

}
