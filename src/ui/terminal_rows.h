// The terminal view's grid and row cache: fitting the grid to the space it has (and telling the
// emulator and the pseudo-terminal), building a row's runs from the emulator's cells, the sync that
// rebuilds the dirty rows, the URL written around a cell and the cursor's blink. UI thread.
#pragma once
#include "ui/terminal_view.h"
#include "vt/session.h"

#include <cstdint>
#include <string>

namespace ui {

inline constexpr float TERMINAL_PADDING = 4;
inline constexpr float TERMINAL_SCROLLBAR = 14;
inline constexpr int MAX_GRID = 4096;
inline constexpr int64_t BLINK_HALF_NS = 530'000'000;
inline constexpr int64_t RENDER_HOLD_LIMIT_NS = 999'999'999;

struct Grid_Fit {
  uint16_t cols = 1, rows = 1;
  uint32_t cell_px_width = 1, cell_px_height = 1;
};
// The grid for an area of w × h points (padding and the scroll bar taken off) at a device scale.
Grid_Fit terminal_grid(float w, float h, float cell_width, float line_height, float scale);

// The terminal font at a size: its styles, the cell's width in whole device pixels, the line height
// of 1.2 × the size rounded to a point; the row cache is rebuilt.
void terminal_view_set_font(Terminal_View &view, ImFont *font, float size, float scale);
// Resizes the emulator and the pseudo-terminal (the kernel signals the foreground program) when the
// grid for the area differs from the last one given; true when it did.
bool terminal_fit(Terminal_View &view, vt::Session &session, float w, float h, float scale);

// The current look's terminal colours.
Terminal_Colors terminal_colors();
// The 256 indexed colours: the theme's 16, the 6 × 6 × 6 cube and 24 greys.
std::array<uint32_t, 256> terminal_palette(const Terminal_Colors &colors);

// One row from its cells; `sel_first` > `sel_last` when nothing of it is selected.
void build_term_row(Term_Row &row, const Terminal_View &view, const vt::Cell *cells, int cols, bool wrapped,
                    int sel_first, int sel_last);

// Brings the row cache up to date with the emulator: every row after a font, colour, size or
// setting change, else the dirty ones; a synchronized update held for more than a second is given
// up. The terminal lock is taken inside.
void terminal_sync(Terminal_View &view, vt::Session &session, const Terminal_Colors &colors, int64_t now_ns);

// The pace of drawing output, as xterm's jump scroll: while output floods (a frame finds output
// that came after the previous frame or is still on its way, and so did the frame before) the
// rows are synced at most every FLOOD_FRAME_NS; the frames between keep the last picture, which
// presents nothing. A frame that finds no new output and none on its way (the output paused)
// draws what is left at once, as does a frame within TYPED_NS of a key, a paste or a focus change
// (what it makes the program print is drawn in the first frame that finds it) and one that
// fitted the grid to a new size. A bell draws nothing and binary output rings it in almost every
// read: it does not end the hold.
inline constexpr int64_t FLOOD_FRAME_NS = 50'000'000;
inline constexpr int64_t TYPED_NS = 500'000'000;

// What one frame finds.
struct Pace_Look {
  int64_t now = 0;
  int64_t parsed = 0;      // the session's bytes parsed
  bool pending = false;    // more output read or readable, not parsed yet (vt::session_output_pending)
  int64_t last_input = 0;  // the view's last key, paste or focus change
  bool resized = false;    // the grid was fitted to a new size this frame
  bool rang = false;       // the frame took a bell
};

struct Pace {
  bool sync = true;      // false: the rows of the last frame stay
  int64_t deadline = 0;  // when held: when the output held back is drawn at the latest
};

// Decides whether this frame syncs the rows, and keeps what the next frame needs in `pace`.
Pace output_pace(Output_Pace &pace, const Pace_Look &look);

// The URL written in the text around a cell (over soft-wrapped rows), empty when none.
struct Url_Hit {
  std::string url;
  int first_col = 0, first_row = 0, last_col = 0, last_row = 0;
};
Url_Hit term_url_at(const Terminal_View &view, int col, int row);
// The link of a cell: its OSC 8 link, else the URL written around it.
std::string link_at(const Terminal_View &view, vt::Session &session, int col, int row);

// Whether a blinking cursor shows now, and when it next changes (monotonic ns).
struct Blink {
  bool visible = true;
  int64_t deadline = 0;
};
Blink cursor_blink(int64_t now_ns, int64_t last_input_ns);

}
