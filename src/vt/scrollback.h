// Cells of the terminal and the lines that scrolled off its screen. A scrollback line is stored
// compactly: its cells' characters as UTF-8 without the trailing blanks, style runs, link runs and
// its soft-wrap flag, all in one allocation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vt {

struct Color {
  enum Kind : uint8_t { Default, Indexed, Rgb } kind = Default;
  uint8_t index = 0;
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Color &) const = default;
};

struct Style {
  bool bold = false, italic = false, blink = false, reverse = false, strike = false;
  uint8_t underline = 0;  // 0 off, 1 single, 2 double, 3 curly
  Color fg, bg;
  bool operator==(const Style &) const = default;
};

inline constexpr int MAX_CHARS_PER_CELL = 6;

struct Cell {
  uint32_t chars[MAX_CHARS_PER_CELL] = {};  // 0 ends; chars[0] 0 is an empty cell
  uint8_t width = 1;                        // 2 for a wide character; its right half has width 0
  Style style;
  uint32_t link = 0;  // OSC 8 link id, 0 none
};

// A line as stored: built from cells, read back into cells.
struct Line {
  std::unique_ptr<uint8_t[]> data;
};

Line pack_line(const Cell *cells, int count, bool wrapped);
// Fills `cols` cells (blank past the stored ones).
void unpack_line(const Line &line, Cell *cells, int cols);
bool line_wrapped(const Line &line);
// The columns the line stores (its trailing blanks are not stored).
int line_cells(const Line &line);
// Appends the line's text (a cell's characters, a space for an empty cell) and, when `columns` is
// given, the column of each byte appended.
void line_text(const Line &line, std::string &out, std::vector<uint16_t> *columns = nullptr);
size_t line_bytes(const Line &line);

// A ring of at most `limit` lines, oldest first.
struct Scrollback {
  std::vector<Line> lines;
  size_t head = 0;  // index of the oldest line when full
  size_t count = 0;
  size_t limit = 10000;
};

void sb_push(Scrollback &sb, Line line);
Line sb_pop_newest(Scrollback &sb);
const Line &sb_at(const Scrollback &sb, size_t i);  // 0: oldest
void sb_set_limit(Scrollback &sb, size_t limit);
void sb_clear(Scrollback &sb);

}
