// Selecting text on the terminal: the gesture that turns presses, drags, releases and autoscroll
// ticks into a selection (one click cells, two words, three lines), Shift+click extending it, and
// the selected text as copied. Cells are given by viewport column and row, clamped to the grid;
// the selection keeps rows of the history, so it stays on its text while output scrolls. Every call
// is made with the session's terminal lock held.
#pragma once
#include "vt/terminal.h"

#include <cstdint>
#include <string>

namespace vt {

inline constexpr int64_t REPEAT_INTERVAL_NS = 500'000'000;

// A word is a run of characters above U+0020 other than the quotes " ' `, the brackets ( ) [ ] { }
// < >, the bar | and the box drawing vertical │ (so paths, file:line:column and URLs select whole);
// a run of blanks is a word too, and each of those delimiters is one on its own.
bool word_char(uint32_t c);

// x, y: the pixel position in the grid, which may lie outside it (above or below: autoscroll).
void select_press(Terminal &t, int64_t col, int64_t row, int64_t time_ns, double x, double y);
void select_drag(Terminal &t, int64_t col, int64_t row, bool rectangle, double x, double y);
void select_release(Terminal &t, int64_t col, int64_t row);
// Scrolls one line the way the drag left the grid and drags to the (clamped) cell; nothing when
// the drag is inside the grid.
void select_autoscroll_tick(Terminal &t, int64_t col, int64_t row, bool rectangle, double x, double y);
// From the selection's start (or the clicked cell when there is none) to the clicked cell.
void select_extend(Terminal &t, int64_t col, int64_t row);
// Every kept row, up to the last one holding text.
void select_all(Terminal &t);
void clear_selection(Terminal &t);

// The selected columns of a viewport row, false when none is.
bool selection_columns(const Terminal &t, int viewport_row, int &first, int &last);
// The selected text: soft-wrapped rows joined, each line's trailing blanks dropped, lines ended by
// "\n"; empty without a selection.
std::string selection_text(const Terminal &t);

}
