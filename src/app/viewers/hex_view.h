// The hex view: a read-only grid of a file's first 64 MiB, an offset column, the bytes in
// hexadecimal and, when the settings ask for it, their printable ASCII characters. The view reads
// its file on the main thread when it is made and when the file changes; it draws itself and
// takes its mouse input in the pane each frame. Nothing is ever written to the file.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/read_file.h"
#include "platform/menu.h"
#include "ui/scrollbar.h"

namespace app {

struct App_Window;
struct Tab;

// At most this many bytes of a file are read.
constexpr int64_t HEX_LIMIT = 67108864;

// Where everything of one frame lies, from the pane, the editor font's size and cell width and
// the settings.
struct Hex_Layout {
  float left = 0, top = 0, right = 0, bottom = 0;  // the pane
  float row_height = 0;                            // round(font size × 1.5)
  float cell = 0;                                  // the advance of "0"
  int64_t per_row = 16;
  bool decoded = true;
  float grid_top = 0;  // below the header row
  float offset_x = 0, hex_x = 0, decoded_x = 0;
  int64_t rows = 0;
  bool cut = false;  // fewer bytes than the file holds: the note shows below the last row
  double content = 0, visible = 0;
};

struct Hex_View {
  std::string path;
  base::Head_Bytes bytes;  // `length` bytes; none when nothing could be read
  int64_t length = 0;
  int64_t size = 0;   // the file's size at the last load; above `length` when the file was cut
  std::string error;  // the last load's error by name ("Not_Exist"...), empty when it read all it wanted
  // Pixels scrolled from the top of the grid. In 64 bits: at one byte per row a 64 MiB file is
  // over 10^9 pixels tall, where a float's step is larger than a wheel notch.
  double scroll = 0;
  int64_t anchor = -1;  // where the selection started; -1 for none
  int64_t cursor = 0;   // the selection's moving end
  bool dragging = false;
  ui::Scrollbar_State scrollbar;
  Hex_Layout layout;  // the last frame's
};

// (Re)reads the file; the outcome is in `bytes`, `length`, `size` and `error`. The selection is
// clamped to the new length (a file read empty leaves none).
void hex_load(Hex_View &view);
// The selected bytes as "%02X" pairs joined by one blank; empty without a selection or bytes.
std::string hex_selection_text(const Hex_View &view);
// Whether that text is non-empty.
inline bool hex_has_selection(const Hex_View &view) { return view.anchor >= 0 && view.length > 0; }

constexpr float HEX_SCROLLBAR_WIDTH = 14;
Hex_Layout hex_layout(const Hex_View &view, float left, float top, float right, float bottom, float font_size,
                      float cell, int64_t per_row, bool decoded);
// The scroll clamped to [0, max(content − visible, 0)].
double hex_clamp_scroll(const Hex_Layout &layout, double scroll);
// The top of row r on screen, placed from the first visible row so that rows stay a row apart at
// any scroll.
double hex_row_top(const Hex_Layout &layout, double scroll, int64_t row);
// The index of the byte under a point, or -1: right of a row's last column is its last byte,
// left of the hex column or above the grid nothing.
int64_t hex_byte_at(const Hex_View &view, const Hex_Layout &layout, float x, float y);
// "Showing the first %d MiB of %s bytes." for a cut file (the size with thousands separators).
std::string hex_cut_note(const Hex_View &view);

// What the pane does after the view's frame.
enum class Hex_Menu : uint8_t { None, Settings, Text };
struct Hex_Input {
  bool activate = false;  // a click in the pane: its group becomes the active one
  Hex_Menu menu = Hex_Menu::None;
};
// Draws the view in the pane and takes its mouse input for one frame.
Hex_Input draw_hex(App_Window *window, Tab *tab, float x, float y, float width, float height);
// The rows of the settings menu: "Bytes per Row" (8, 16, 32) and "Show Decoded Text".
std::vector<platform::Menu_Row> build_hex_menu(App_Window *window);
// Shows the menu the frame asked for (after the pane made its group active).
void show_hex_menu(App_Window *window, Tab *tab, Hex_Menu menu);

// A tab's hex view: made for a hex tab and loaded at once; freed with it.
void hex_attach(Tab *tab);
void hex_detach(Tab *tab);

// What the settings commands do: write "hexeditor.columnWidth" or flip "hexeditor.showDecodedText"
// in the user's settings file, which every window then reads again at once.
void hex_set_bytes_per_row(App_Window *window, int64_t bytes);
void hex_toggle_decoded_text(App_Window *window);

}
