// The view state of a text tab: what turns the tab's editor into rows of pixels and back. It holds
// the fonts and their metrics, the scroll position, the text area and rows of the last frame, the
// folds, and the per-frame inputs other features fill in before the view is drawn. The frame
// procedure (`draw_editor`) fills the text area and the rows; everything here reads them.
#pragma once
#include "editor/editor.h"
#include "editor/wrap.h"
#include "session/session_file.h"
#include "syntax/syntax.h"
#include "text/edits.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct ImFont;

namespace ui {

// A folded byte range of the text, and the first shown position (a logical line, a wrapped row
// inside it, and the pixels of that row scrolled off the top), as the session stores them.
using Fold = session::Fold;
using Scroll = session::Scroll;

enum class Drag_Mode : uint8_t { None = 0, Extend = 1, Words = 2, Lines = 3, Column = 4 };
enum class Cursor_Shape : uint8_t { Bar = 0, Block = 1, Underline = 2 };

// How a focused caret blinks ("editor.cursorBlinking", in its order of values): shown and hidden
// in turn every 0.53 s; the same with the change faded in a few steps ("smooth" quickly, "phase"
// slowly) or grown and shrunk from the middle ("expand"); or always shown ("solid"). Each look
// holds until its next change, and the window draws only at those changes.
enum class Caret_Blinking : uint8_t { Blink = 0, Smooth = 1, Phase = 2, Expand = 3, Solid = 4 };
struct Caret_Look {
  float alpha = 1;   // 0: hidden
  float height = 1;  // the part of the caret's height drawn, about its middle
  int64_t next = 0;  // ns after the blink's start at which the look changes next; 0: never
};
// The look `since` ns after the caret last changed.
Caret_Look caret_look(Caret_Blinking style, int64_t since);
// The setting of the window whose frame draws (set at the start of each frame).
extern Caret_Blinking caret_blinking;
enum class Severity : uint8_t { Error = 0, Warning = 1, Information = 2, Hint = 3 };

// One laid-out screen row. `end` of a line's last row is the line's content end; [lo, hi) is the
// part that is drawn (all of it except on very long lines).
struct View_Row {
  int64_t line = 0;
  int64_t start = 0, end = 0;
  bool first = false;
  float y = 0;
  int64_t lo = 0, hi = 0;
};

struct Diagnostic_Mark {
  int64_t start = 0, end = 0;
  Severity severity = Severity::Error;
  std::string_view message;
};

// A version-control mark; kind 0 added, 1 modified, 2 deleted (marked at the line after the
// removed lines).
struct Change_Mark {
  int64_t first_line = 0, last_line = 0;
  uint8_t kind = 0;
  bool staged = false;
};

struct Line_Band {
  int64_t first_line = 0, last_line = 0;
  uint32_t colour = 0;
};

struct Lens_Line {
  int64_t line = 0;
  std::span<const std::string> actions;
};

struct Range_Mark {
  int64_t start = 0, end = 0;
  uint32_t colour = 0;
};

// A text style: a GUI colour (0 = the default text colour) and four style bytes, the first the
// font style.
struct Text_Style {
  uint32_t colour = 0;
  uint8_t bytes[4] = {0, 0, 0, 0};
  friend bool operator==(const Text_Style &, const Text_Style &) = default;
};

struct Style_Override {
  int64_t start = 0, end = 0;
  Text_Style style;
  bool underline = false;
};

// `count` blank rows shown above `line`.
struct Filler {
  int64_t line = 0, count = 0;
};

// An inlay hint: its label is shown before the byte at `offset`, with a blank cell before and/or
// after it.
struct Inlay_Item {
  int64_t offset = 0;
  std::string label;
  bool padding_left = false, padding_right = false;
};

struct Byte_Range {
  int64_t start = 0, end = 0;
};

struct Scrollbar_State {
  bool dragging = false;
  float grab = 0;  // distance from the thumb's start to where it was grabbed
};

struct Rtl_Box;
// The view's right-to-left boxes per row and line checks, and what they are valid for.
struct Rtl_Cache;
struct Rtl_Cache_Deleter {
  void operator()(Rtl_Cache *cache) const;
};

struct View {
  editor::Editor *editor = nullptr;  // the editing state shown; its buffer gives the text
  ImFont *font = nullptr;            // the family's regular font
  ImFont *fonts[4] = {};             // by fonts::Font_Style
  float size = 0;                    // font size in points
  float row_height = 0;              // height of one screen row in pixels
  float cell_width = 0;              // width of one text column in pixels
  Scroll scroll;
  float scroll_x = 0;  // horizontal scroll in pixels
  bool wheel_horizontal = false;
  int64_t wheel_last = 0;  // monotonic ns of the last wheel event that scrolled
  bool touching = false;
  bool gesture_new = false;
  float overscroll = 0;  // elastic offset past the first or last row (positive: content pulled up)
  float overscroll_velocity = 0;
  bool overscrolled = false;
  float text_x = 0, text_y = 0, text_w = 0, text_h = 0;  // the text area of the last frame
  float gutter_width = 0;
  int64_t wrap_column = 0;  // soft-wrap width in columns; 0 when lines do not wrap
  std::vector<View_Row> rows;
  Drag_Mode drag_mode = Drag_Mode::None;
  int64_t drag_anchor = 0;
  int64_t column_anchor_line = 0, column_anchor_col = 0;
  bool menu_request = false;  // a right click asked for the context menu (the owner clears it)
  // A middle click pastes the primary selection at the click (the owner pastes and clears the
  // request); off, a middle-button drag selects a box as Shift+Alt+drag does.
  bool middle_click_pastes = true;
  bool primary_paste_request = false;
  int64_t blink_epoch = 0;   // monotonic ns of the last caret change
  uint64_t caret_stamp = 0;  // the editor's caret stamp seen last
  bool reveal = false;
  bool reveal_centred = false;  // revealing the caret centres its row when it is off screen
  bool focused = false;
  std::span<const Byte_Range> find_matches;  // owner: sorted
  std::span<const Diagnostic_Mark> diagnostics;
  std::span<const Change_Mark> change_marks;
  int64_t clicked_mark = -1;
  std::span<const Line_Band> line_bands;
  std::span<const Lens_Line> lenses;
  int64_t clicked_lens = -1, clicked_lens_action = -1;
  std::span<const Inlay_Item> inlays;  // owner: sorted by offset
  bool embedded = false;               // one side of a composite view
  std::span<const Filler> fillers;
  int64_t fillers_above = 0;
  std::span<const Range_Mark> filled_ranges;
  std::span<const Range_Mark> outlined_ranges;
  std::vector<std::pair<float, float>> filler_bands;
  Cursor_Shape cursor_shape = Cursor_Shape::Bar;
  bool trailing_hit = false;  // the last hit test chose the start edge of a right-to-left item
  int64_t affinity_offset = 0;
  uint64_t affinity_stamp = 0;
  bool affinity_trailing = false;
  std::unique_ptr<Rtl_Cache, Rtl_Cache_Deleter> rtl;
  std::span<const int64_t> modal_carets;
  Scrollbar_State vscroll_state, hscroll_state;
  int64_t widest_column = 0;
  uint64_t widest_stamp = 0;
  uint64_t clamp_x_stamp = 0;  // the text version the horizontal scroll was last clamped for
  int64_t lightbulb_line = -1;
  bool lightbulb_clicked = false;
  // A left click on the text with Ctrl held, and where: the owner asks for the definition there.
  bool definition_clicked = false;
  float definition_click_x = 0, definition_click_y = 0;
  syntax::Syntax *syntax = nullptr;
  std::span<const Style_Override> style_overrides;  // owner: sorted
  bool fixed_gutter = false;
  std::string language_id;
  std::vector<Fold> folds;  // in the order they were made
  std::vector<syntax::Highlight_Span> spans;
  // Rows of the last frame drawn without colours where their highlights were missing (no parse
  // adopted yet, out of time, text not yet parsed); not rows the grammar leaves plain.
  int64_t unhighlighted_rows = 0;
  int64_t find_current = -1;
  char run_scratch[4096];
};

// Sets the view's font (the family's regular font), its style fonts, size, row height
// (round(size × 1.5)) and cell width; returns the cell width.
float view_set_font(View &view, ImFont *font, float size);
// The cell width of the view's font at its size on a display of the given density.
float view_cell_width(const View &view, float density);
// Frees what the view owns; borrowed inputs are untouched.
void view_destroy(View &view);

// Brings the folds through one committed batch of the buffer: a fold that a change touches (its
// replaced range meets the fold, even at the fold's first or last byte) is dropped; the others
// move with the changes before them.
void view_on_change(View &view, std::span<const text::Change> changes);

// The row under a screen y: the last row whose top is at or above it (the first row when y is
// above them all). Requires rows.
const View_Row &row_at_y(const View &view, float y);

// The row start offsets of a logical line: its wrapped rows, or its start alone.
editor::Row_Starts line_rows(View &view, int64_t line);

// Whether the first fold (in list order) hiding the line hides it, with the lines of that fold's
// start and end.
editor::Hidden_Lines hidden_by(const View &view, int64_t line);
// The whole run of hidden lines around a line: its visible head and the last hidden line.
editor::Hidden_Lines hidden_span(const View &view, int64_t line);

// What editor commands pass to motions and cursor commands about this view.
editor::Viewport view_viewport(View &view);
// The hidden-line procedure of `view_viewport` (its data is the view): `hidden_span`.
editor::Hidden_Lines view_viewport_hidden(void *view, int64_t line);

// The drawn byte ranges of the rows, merged where a row's drawn part follows the previous one
// within two bytes (the same line, or the next after its line break).
std::vector<Byte_Range> shown_ranges(const View &view);
// The half-open index range of the editor's selections that touch the rows.
std::pair<int64_t, int64_t> selections_in_view(const View &view);

struct Offset_Answer {
  int64_t offset = 0;
  bool ok = false;
};
struct Point_Answer {
  float x = 0, y = 0;
  bool ok = false;
};
// The byte offset under a screen point; false outside the text area or without rows.
Offset_Answer view_offset_at(View &view, float x, float y);
// The screen position (top of its row) of a byte offset; false when no row shows it.
Point_Answer view_offset_pos(View &view, int64_t offset);
// The caret's x on a row.
float caret_x(View &view, const View_Row &row, int64_t offset);
// The display column of an offset on a row, inlay hints included.
int64_t row_col(View &view, const View_Row &row, int64_t offset);
// The inverse of `row_col` for one line: the text column under a display column; a column inside
// a hint's label gives the hint's anchor column (plus `right`).
int64_t text_column(View &view, int64_t line_start, int64_t line_end, int64_t display_col, int64_t right);
// The cells an inlay hint takes: its label's width plus one per padding flag.
int64_t inlay_cells(const Inlay_Item &hint);
// The index of the first inlay hint anchored at or after an offset.
size_t first_inlay_at(const View &view, int64_t offset);
// The x of a row's display column.
inline float column_x(const View &view, double column) {
  return float(view.text_x + 8 + view.cell_width * column - view.scroll_x);
}

// Scrolls by a signed pixel amount (across wrapped rows and hidden spans).
void scroll_by(View &view, float pixels);
// The largest scroll position: the last visual row at the bottom of the text area.
Scroll max_scroll(View &view);
// One row up or down from a position (across hidden spans), its pixel kept; false at the first
// row of line 0 or the last row of the last line.
bool step_row_up(View &view, Scroll &position);
bool step_row_down(View &view, Scroll &position);
// The last wrapped row of a line whose start is at or before an offset.
int64_t row_of_offset(View &view, int64_t line, int64_t offset);
// Positions compare by line, then row, then pixel.
bool scroll_before(const Scroll &a, const Scroll &b);
// Scrolls so that the primary caret's row is at the top (0), centre (1) or bottom (2).
void view_place_primary(View &view, int placement);

// Folds the innermost foldable region of the syntax state around a line; false when there is none
// or it is folded already.
bool fold_at(View &view, int64_t line);
// Removes the first fold whose lines contain the line.
void unfold_at(View &view, int64_t line);

// The last line's end offset: line_start(line + 1) − 1, or the text length on the last line.
int64_t line_end_offset(const View &view, int64_t line);

}
