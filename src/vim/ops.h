// Operator ranges and their commit: a motion or text object turned into a charwise, linewise or
// blockwise range, the text of a range for the registers, a list of ranges (one per cursor)
// sorted and freed of overlaps, a batch of replacements made one edit with the cursors that
// follow it, the cursor rules after an operator, and the change marks '[ and '].
#pragma once
#include "editor/editor.h"
#include "text/edits.h"
#include "vim/find.h"
#include "vim/parse.h"
#include "vim/vim.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vim {

struct Range {
  Range_Kind kind = Range_Kind::Charwise;
  int64_t start = 0;       // charwise: the first byte
  int64_t end = 0;         // charwise: the byte after the range
  int64_t first_line = 0;  // linewise and blockwise
  int64_t last_line = 0;   // inclusive
  int64_t left_col = 0;    // blockwise: the display column the block begins at
  int64_t right_col = 0;   // blockwise: the display column after it; GOAL_LINE_END or more: to every line's end
  int64_t origin = 0;      // the smaller of the two positions the range was made from
  bool numbered = false;   // made by a motion whose deletes always fill the numbered registers
  friend bool operator==(const Range &, const Range &) = default;
};

// The range of an operator over a motion or object from a to b (either order). Only `Delete`
// among the operators changes the outcome.
Range to_range(const editor::Editor &ed, int64_t a, int64_t b, Motion_Type type, Operator op);

// Whole lines for a register: line breaks as "\n", one after the last line.
std::string lines_text(const editor::Editor &ed, int64_t first_line, int64_t last_line);
// A range's text for a register; a block's pieces are joined by "\n" with none after the last.
std::string range_text(const editor::Editor &ed, const Range &range);
// A block's piece of one line: [first, second).
std::pair<int64_t, int64_t> block_piece(const editor::Editor &ed, const Range &range, int64_t line);
// A block's part of one line in screen columns, as vim cuts it: the bytes [from, to) it touches,
// the bytes [inner_from, inner_to) wholly inside it, and the columns of a tab (or wide character)
// that an edge cuts through, inside the block (`in_before`, `in_after`) and outside it
// (`out_before`, `out_after`); `columns` the block's columns on this line.
struct Block_Cut {
  int64_t from = 0, to = 0, inner_from = 0, inner_to = 0;
  int64_t in_before = 0, in_after = 0, out_before = 0, out_after = 0, columns = 0;
};
Block_Cut block_cut(const editor::Editor &ed, const Range &range, int64_t line);
// The tab that screen column `col` of a line falls inside (past its first column), as the text
// that types at that column splits it: the tab's byte, `spaces` (the tab's width, as blanks that
// stand for it) and `before` (how many of them come before the column). `found` false when the
// column is at a character's start, past the line's end or inside another character.
struct Tab_Split {
  bool found = false;
  int64_t at = 0;
  std::string_view spaces;
  int64_t before = 0;
};
Tab_Split tab_split(const editor::Editor &ed, int64_t line, int64_t col);

// Sorts by start and drops every range that overlaps one kept before it.
void sort_ranges(const editor::Editor &ed, std::vector<Range> &ranges);

// Where an offset lands after the batch of the map: inside replaced text, within the new text.
int64_t map_off(const text::Offset_Map &map, int64_t offset);

enum class Cursor_Rule : uint8_t { Exact, Clamp, First_Nonblank };

// One edit (one undo step) of the replacements, then one bare cursor per offset (offsets before
// the edit, mapped through it, and `past[i]` bytes further when given; the last one primary),
// then the rule.
void commit(Ctx &ctx, std::vector<text::Replacement> replacements, std::span<const int64_t> cursors, Cursor_Rule rule,
            std::span<const int64_t> past = {});
void apply_rule(Ctx &ctx, Cursor_Rule rule);

// Replaces the selections unless they are already these; a primary below 0 keeps the current one.
void set_cursors(editor::Editor &ed, std::span<const editor::Selection> selections, int64_t primary);
// Every selection becomes a bare cursor on a character, keeping its goal column.
void clamp_cursors(editor::Editor &ed);

// '[ and '] from a non-empty list, in offsets before the operator's edit.
void set_change_marks(Ctx &ctx, std::span<const Range> ranges);

// The operators over a non-empty, sorted list of ranges (one a cursor); `reg` is the register
// named, 0 when none. Each is one edit and one undo step; a read-only editor keeps its text while
// the registers and marks still change.
void op_delete(Ctx &ctx, std::span<const Range> ranges, uint32_t reg);
void op_yank(Ctx &ctx, std::span<const Range> ranges, uint32_t reg, bool move_cursors);
// Deletes the ranges (a linewise one keeps one line, with its indentation under auto-indent),
// stores their text and starts Insert mode at the new cursors; a block change types on every
// block line at once.
void op_change(Ctx &ctx, std::span<const Range> ranges, uint32_t reg);

// The most text one put may make: a count that would build more fails with E1240.
constexpr int64_t PUT_MAX = int64_t(64) << 20;

// "p" (after), "P", "gp" and "gP" (cursor_after_text) at every cursor.
void put(Ctx &ctx, uint32_t reg, bool after, bool cursor_after_text, int64_t count);

// The text with every "\n" replaced by the document's line ending.
std::string with_line_ending(std::string s, std::string_view newline);

// The number of code points of a UTF-8 text (continuation bytes not counted).
int64_t code_points(std::string_view s);
// The display width of leading blanks: a tab to the next multiple of `tab`, a space one column.
int64_t indent_width(std::string_view blanks, int64_t tab);
// The leading blanks of an indentation `width` display columns wide (tabs unless the editor
// inserts spaces).
std::string indent_string(const editor::Editor &ed, int64_t width);
// ">" and "<": every line the ranges touch by count indentation units.
void op_shift(Ctx &ctx, std::span<const Range> ranges, bool left, int64_t count);

// "gq" and, keeping every cursor on its text, "gw": the paragraphs of the lines the ranges touch
// re-wrapped to the host's text width (80 when it gives none).
void op_format(Ctx &ctx, std::span<const Range> ranges, bool keep_cursors);

// The text in the case of a case operator (`Lowercase`, `Uppercase`, `Toggle_Case`, `Rot13`),
// character by character with the simple Unicode mappings; ß stays when upper-casing. Any other
// operator: the text as it is.
std::string convert_case(std::string_view text, Operator op);
struct Case_Change {
  int64_t start = 0, end = 0;
  std::string text;
};
// Appends the conversion of [start, end) to the list unless it changes nothing.
void op_case_add(const editor::Editor &ed, std::vector<Case_Change> &changes, int64_t start, int64_t end, Operator op);
// A case operator over the ranges: one edit, the cursor at each range's start, origin or top-left.
void op_case(Ctx &ctx, std::span<const Range> ranges, Operator op);
// "~": the case of count characters toggled at every cursor, the cursor after them; false,
// changing nothing, when a cursor stands on an empty line or past its line's end.
bool tilde(Ctx &ctx, int64_t count);

struct Join_Span {
  int64_t first = 0, last = 0;
};
// "J" and, raw, "gJ": each span's lines into its first; false when nothing was joined.
bool join_lines(Ctx &ctx, std::span<const Join_Span> spans, bool raw);
// "r": count characters at every cursor by `ch` (a line break for Enter); false, changing nothing,
// when a cursor has fewer characters left on its line.
bool replace_chars(Ctx &ctx, uint32_t ch, int64_t count);
// Ctrl-A and Ctrl-X: delta added to the number at or after every cursor; false when no cursor
// changed one. A decimal that does not fit in 64 bits, or a sum that would not, is left as it is.
bool increment(Ctx &ctx, int64_t delta);

}
