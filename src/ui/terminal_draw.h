// Drawing one terminal in the bottom panel every frame: the emulator's events handed to the panel,
// the grid fitted to the space, focus and mouse input, the row cache synchronised, then
// backgrounds, find matches, the selection, box and block glyphs, text, decorations, the hovered
// link, the cursor and the scroll bar. UI thread, inside a GUI window.
#pragma once
#include "ui/terminal_rows.h"
#include "vt/session.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

struct Terminal_Frame {
  std::vector<vt::Event> events;  // taken from the terminal's queue, oldest first
  bool context_menu = false;      // a right click the program did not take
  bool paste_primary = false;     // a middle click the program did not take
  bool selection_made = false;    // a selecting gesture ended (the selection may be empty)
  std::string open_url;           // a Ctrl+clicked link, empty when none
  int64_t deadline = 0;           // when the next frame must be drawn (monotonic ns), 0 when no time
};

// The mouse's cell, and its position in the grid in device pixels for the mouse encoder.
struct Mouse_Cell {
  int64_t col = 0, row = 0;
  double x = 0, y = 0;
};
Mouse_Cell mouse_cell(const Terminal_View &view, float mouse_x, float mouse_y);

Terminal_Frame draw_terminal(Terminal_View &view, vt::Session &session, bool focused, float x, float y, float w,
                             float h);

// Draws a decoration over columns [a, b) of a row whose top is y with its baseline at `baseline`.
void draw_decoration(ImDrawList *list, const Terminal_View &view, uint8_t kind, int a, int b, float y, float baseline,
                     float thickness, uint32_t colour);

}
