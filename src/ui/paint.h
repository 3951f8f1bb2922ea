// The editor view's frame: `draw_editor` lays out the visible rows of a view, handles its wheel
// and mouse input, and paints gutter, text, selections, carets and marks into the current GUI
// window, layer by layer. The procedures below are the pieces of painting other parts reuse.
#pragma once
#include "fonts/fonts.h"
#include "ui/view.h"

#include <cstdint>
#include <string>
#include <string_view>

struct ImDrawList;

namespace platform {
struct Platform_Window;
}

namespace ui {

// Draws one editor view into the current GUI window at the rectangle (screen pixels) and handles
// its input; `window` takes the redraw request and the blink deadline (may be null in tests).
void draw_editor(View &view, platform::Platform_Window *window, float x, float y, float w, float h);

// The style at an offset: the highlight span under it (its capture's style), else the default,
// then a style override over it. The two indexes only move forward: walk offsets in order.
Text_Style style_at(const View &view, size_t &span_index, size_t &override_index, int64_t offset,
                    Text_Style default_style);

// A text run of one style waiting to be drawn, from its start column.
struct Text_Run {
  std::string text;
  int64_t column = 0;
  Text_Style style;
};
// Draws the run's bytes at the row's text top and the run's column, then empties it and starts
// the next run at `column` in `style`.
void flush_run(View &view, ImDrawList *draw_list, const View_Row &row, Text_Run &run, int64_t column, Text_Style style);
// Draws text in the view's font of a style (the regular font when that style is missing).
void draw_mono(View &view, ImDrawList *draw_list, uint32_t colour, std::string_view text, int style_index, float x,
               float y);
// Fills a byte range across the rows; with `mark_line_end`, a block 0.6 cells wide where the
// range runs past a row's end.
void fill_range(View &view, ImDrawList *draw_list, int64_t start, int64_t end, uint32_t colour, bool mark_line_end);
// The top at which a row's text is drawn (the font's box centred in the row, pixel-snapped).
float row_text_y(const View &view, const View_Row &row);

}
