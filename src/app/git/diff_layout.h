// The side-by-side pairing of two versions of a text from their line diff: blank padding rows that
// keep unchanged lines level, tinted changed lines, and the changed words inside paired lines.
// Built once per diff result (never per frame) and read by the diff tab and the commit tab, which
// hand each side's arrays to an editor view.
//
// Display rows: a side's lines with its padding rows among them; both sides have the same number.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "git/diff.h"
#include "ui/view.h"

struct ImDrawList;

namespace app {

struct Diff_Layout {
  std::vector<git::Hunk> hunks;
  // `count` blank rows before line `line` of that side (before the end when it is the line count),
  // in line order.
  std::vector<ui::Filler> left_pads, right_pads;
  std::vector<ui::Line_Band> left_bands, right_bands;   // whole changed lines
  std::vector<ui::Range_Mark> left_spans, right_spans;  // changed words, byte ranges of the texts
};

// Empties the seven arrays and fills them from the hunks of `old_text` against `new_text`, in the
// theme's `git_deleted` (left) and `git_added` (right) colours.
void diff_layout_build(Diff_Layout &layout, std::span<const git::Hunk> hunks, std::string_view old_text,
                       std::string_view new_text);
void diff_layout_destroy(Diff_Layout &layout);

// In place of the two sides of a binary file, in the diff and commit tabs alike: "Binary file not
// shown" 24 pixels from the left, centred in the row that starts at `top`.
void draw_binary_note(ImDrawList *draw_list, float x, float top, float row_height);

// The start offset of every line: 0 for a text that is not empty, then the offset after each line
// feed that is not the text's last byte. An empty text has no lines; a final line feed starts none.
std::vector<int64_t> line_offsets(std::string_view text);
struct Byte_Span {
  int64_t start = 0, end = 0;
};
// A line's content without its line feed and one carriage return before it; a line beyond the
// table is the empty range at the end of the text.
Byte_Span line_span(std::string_view text, std::span<const int64_t> offsets, int64_t line);

// The changed middle of two paired lines: the common prefix and suffix moved back to word
// boundaries (word bytes: ASCII letters, digits, '_' and every byte from 0x80).
struct Changed_Middle {
  int64_t prefix = 0, suffix = 0;
};
Changed_Middle changed_middle(std::string_view old_line, std::string_view new_line);

// Padding through display rows. The display row of a line: the line plus the padding rows before
// it. The rows of a side: its line count plus all its padding.
int64_t display_row(std::span<const ui::Filler> pads, int64_t line);
int64_t display_rows(std::span<const ui::Filler> pads, int64_t line_count);
// The line at a display row, and when the row falls inside a block of padding rows, how many of
// them remain above that line (from the row down).
struct Row_Place {
  int64_t line = 0;
  int64_t pads_above = 0;
};
Row_Place row_place(std::span<const ui::Filler> pads, int64_t row);

}
