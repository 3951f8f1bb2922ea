// What the status bar shows about a text tab, the choice of a window's editor font, and the
// timed wake-ups of a window (caret blinking and other changes due at a known time).
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/shell/window.h"

namespace app {

// One frame's status-bar record: the active tab's viewer fills the first part, the frame the rest.
// Texts are in the frame's temporary memory.
struct Status_Info {
  int64_t line = 0;        // 1-based line of the primary head; 0 when the viewer has no cursor
  int64_t column = 0;      // 1 + the code points before the head on its line
  int64_t selected = 0;    // code points of the primary selection, over at most its first 1 MiB
  int64_t selections = 0;  // number of selections
  std::string_view indentation, encoding, line_ending, language;
  bool wrap = false;
  std::string_view branch;
  int64_t behind = 0, ahead = 0;
  std::string_view job_text;
  int64_t errors = 0, warnings = 0;
  std::string_view modal_text;
  std::string_view colour_label;
  bool has_colour = false;
  uint32_t colour = 0;                  // 0xRRGGBBAA
  std::vector<std::string_view> items;  // a viewer's own right-hand items
};

constexpr int64_t SELECTION_COUNT_MAX = 1 << 20;  // bytes of a selection whose characters are counted
// A head at least this far into its line has its column counted from the last one counted: only
// the bytes between the two heads, and from the first byte an edit changed, are read again.
constexpr int64_t COUNTED_LINE_MIN = 1 << 16;

std::string_view encoding_label(text::Encoding encoding);
std::string_view line_ending_label(text::Line_Ending line_ending);
// The status of a text tab (a document with an editor).
Status_Info status(const Tab *tab);
// Bytes read so far to count the status's columns and selected characters.
int64_t status_bytes_counted();
// Lets go of the text the last column was counted in (a frame whose active tab shows no text).
void status_let_go();

// Sets the window's editor font family and makes its atlas font ready: the font becomes the
// window's pending font, shown once its glyphs are made. Families are added to the atlas once per
// process.
void choose_font(App_Window *window, std::string_view family);
// Whether every face of the font holds the glyphs of U+0021 to U+007E at the size and density.
bool font_ready(ImFont *font, float size, float density);
// The frame's step for a pending editor font: applied to the window's editors once ready, else
// another frame is asked for.
void pending_font_step(App_Window *window);

// Asks for a frame after `seconds` (nothing for 0 or less); an earlier deadline is kept.
void wake_for_caret(App_Window *window, float seconds);

}
