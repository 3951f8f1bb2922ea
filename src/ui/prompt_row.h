// The one-line prompt row at the bottom of an editor pane: the modal engine's command line or
// search text being typed, with a caret after it. Its colours are the find bar's: the panel fill,
// a border line along its top, the text colour and the accent for the caret.
#pragma once
#include <string_view>

struct ImDrawList;
struct ImFont;

namespace ui {

// The row's height for a font size: the size plus 10 pixels.
inline float prompt_row_height(float font_size) { return font_size + 10; }

// Draws the row over the bottom of the pane rectangle (x, y, width, height) in the font at its
// size; nothing for an empty text.
void draw_prompt_row(ImDrawList *list, ImFont *font, float font_size, std::string_view text, float x, float y,
                     float width, float height);

}
