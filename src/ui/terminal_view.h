// The view of one terminal: what it keeps between frames to route input (keys waiting for their
// text, the wheel's remainder, the reported mouse button, the selection gesture's state, the focus)
// and to draw the grid. UI thread only.
#pragma once
#include "ui/scrollbar.h"
#include "vt/keys.h"
#include "vt/terminal.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ImFont;

namespace ui {

// The theme's colours a terminal draws with, 0xRRGGBBAA.
struct Terminal_Colors {
  std::array<uint32_t, 16> ansi{};
  uint32_t foreground = 0, background = 0, cursor = 0;
  bool dark = true;
  bool operator==(const Terminal_Colors &) const = default;
};

// One row of the grid as runs: what drawing it costs is a few rectangles and text runs. Colours are
// the GUI library's; columns are cells.
struct Cell_Run {
  uint16_t start = 0, end = 0;  // [start, end)
  uint32_t colour = 0;
};
struct Term_Text_Run {
  uint16_t start = 0, cells = 0;
  int64_t byte_start = 0, byte_end = 0;  // in the row's `text`
  uint32_t colour = 0;
  uint8_t style = 0;  // fonts::Font_Style
  bool mergeable = false;
  bool shaped = false;  // one cell of several characters (a letter and its combining marks)
};
// Decoration kinds: 0 single, 1 double, 2 curly, 3 dotted, 4 dashed underline, 5 strikethrough,
// 6 overline.
struct Deco {
  uint16_t start = 0, end = 0;
  uint8_t kind = 0;
  uint32_t colour = 0;
};
struct Glyph_Cell {
  uint16_t col = 0, width = 1;
  uint8_t kind = 0;
  uint8_t data[9] = {};
  uint32_t colour = 0;
};
struct Term_Row {
  std::vector<Cell_Run> bg_runs, sel_runs, link_runs;
  std::vector<Term_Text_Run> text_runs;
  std::vector<Deco> decos;
  std::vector<Glyph_Cell> glyphs;
  std::string text;
  std::vector<uint32_t> codepoints;  // per column: the first code point, 0 for blanks and spaces
  bool wrapped = false;
};

// A find match's piece on one row, columns inclusive.
struct Match_Span {
  int row = 0, first = 0, last = 0;
  bool selected = false;
};

// What the last sync read besides the rows.
struct Frame_Info {
  uint16_t cols = 0, rows = 0;
  uint32_t foreground = 0, background = 0;  // GUI colours
  bool cursor_shown = false, cursor_blinking = false, cursor_wide_tail = false;
  int cursor_col = 0, cursor_row = 0;
  vt::Cursor_Shape cursor_shape = vt::Cursor_Shape::Block;
  vt::Scrollbar scrollbar;
  bool viewport_active = true;
};

// What output_pace (ui/terminal_rows.h) keeps between frames.
struct Output_Pace {
  int64_t seen = -1;           // bytes parsed as the last frame found them
  int64_t drawn = -1;          // bytes parsed when the rows were last synced with new output
  int64_t drawn_at = 0;        // when, monotonic ns
  bool flowed_before = false;  // the last frame found output newer than the one before, or on its way
  int64_t held = 0;            // frames that kept the last picture, for tests and benchmarks
};

// A key whose text comes from the character procedure, encoded together with it.
struct Pending_Key {
  vt::Key key = vt::Key::UNIDENTIFIED;
  uint16_t mods = 0;
  vt::Key_Action action = vt::Key_Action::Press;
  bool present = false;
};

struct Terminal_View {
  ImFont *font = nullptr;
  ImFont *fonts[4] = {};  // by fonts::Font_Style
  // Geometry, in points and device pixels.
  float font_size = 13;
  float cell_width = 8;
  float line_height = 16;
  uint16_t grid_cols = 0, grid_rows = 0;
  uint32_t cell_px_width = 0, cell_px_height = 0;
  float origin_x = 0, origin_y = 0;

  // `terminal.integrated.macOptionIsMeta` as it was when the terminal was made. On Linux Alt always
  // acts as Meta: it is kept, and changes nothing.
  uint8_t option_as_meta = 0;
  bool bold_is_bright = false;   // `terminal.integrated.drawBoldTextInBrightColors`
  bool cursor_blinking = false;  // `terminal.integrated.cursorBlinking`
  bool cached_bold_is_bright = false, cached_cursor_blinking = false;
  uint8_t cached_option_as_meta = 0;

  // The row cache: one row per grid row.
  Frame_Info frame_info;
  std::vector<Term_Row> term_rows;
  std::vector<vt::Cell> cell_scratch;
  Terminal_Colors palette_cache;
  bool palette_set = false;
  std::array<uint32_t, 256> palette{};  // GUI colours of the 256 indexed colours
  bool rebuild = true;
  std::optional<vt::Selection> selection_built;  // the selection the rows were built with
  int64_t rows_built = 0;                        // rows rebuilt by syncs, for tests and benchmarks
  Output_Pace pace;                              // how often output is drawn while it floods (ui/terminal_rows.h)

  // Find: the panel fills the spans of the visible matches while its needle is not empty.
  bool find_active = false;
  std::vector<Match_Span> match_spans;

  // Keys.
  bool suppress_char = false;  // drop the next typed character (Alt sent the key already)
  Pending_Key pending_key;
  bool left_option_down = false, right_option_down = false;
  int64_t last_input = 0;  // monotonic ns of the last key, paste or focus change

  // Mouse and wheel.
  float wheel_acc = 0;
  float scroll_px = 0;  // the part of a line the viewport is scrolled past whole lines
  vt::Mouse_Button report_button = vt::Mouse_Button::None;
  int64_t last_col = -1, last_row = -1;
  bool selecting = false;
  vt::Autoscroll autoscroll = vt::Autoscroll::None;
  Scrollbar_State scrollbar;

  bool focused = false;
};

}
