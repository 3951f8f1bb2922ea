// The interface's line glyphs named by the code points of the icon set they stand for (commit
// check, refresh, more, plus, minus, discard, go to file, sync, arrows, cloud upload and download,
// unfold, target, pull, push, branch, remote, tag, account, clock, copy, the code host), drawn from
// the icon font, or as strokes that scale with the display where the font is missing, and text in
// which such code points stand between words ("\uEA77  Sync Changes 2\uEA9A").
#pragma once
#include <cstdint>
#include <string_view>

struct ImDrawList;

namespace ui {

// Whether the code point is one of the glyphs drawn here.
bool is_line_glyph(uint32_t code);
// Draws the glyph centred at (cx, cy) in a square of `size` pixels, in a GUI colour.
void draw_line_glyph(ImDrawList *list, uint32_t code, uint32_t color, float cx, float cy, float size);
// The width of text whose glyph code points are drawn one font size wide, in the current font.
float glyph_text_width(std::string_view text);
// Draws such text from (x, y), the top of its line, in a GUI colour.
void draw_glyph_text(ImDrawList *list, float x, float y, uint32_t color, std::string_view text);

}
