// Box drawing, block and Powerline characters drawn as shapes, so that lines of them join with no
// gap between cells whatever the font: the tables that describe each character and the drawing.
#pragma once
#include <cstdint>

struct ImDrawList;

namespace ui {

// U+2500–U+257F. kind: 1 lines, 2 dashed line, 3 arc (rounded corner), 4 diagonal; arms: 0 none,
// 1 light, 2 heavy, 3 double; `dash`: the dash count of kind 2, the diagonals of kind 4 (1 lower
// left to upper right, 2 upper left to lower right, 3 both).
struct Box_Line {
  uint8_t kind, up, right, down, left, dash;
};
extern const Box_Line BOX_LINES[128];

// U+2580–U+259F. kind: 5 rectangle (x0, y0, x1, y1 in eighths of the cell), 6 quadrants (mask: 1
// upper left, 2 upper right, 4 lower left, 8 lower right), 7 shade (level 1–3 quarters).
struct Block {
  uint8_t kind;
  uint8_t reserved[4];
  uint8_t mask_or_level;
  uint8_t x0, y0, x1, y1;
};
extern const Block BLOCKS[32];

inline constexpr uint8_t GLYPH_POWERLINE = 8;  // U+E0B0–U+E0BF, by index

// The shape data of a character drawn as a shape: kind 0 for every other character.
struct Glyph_Shape {
  uint8_t kind = 0;
  uint8_t data[9] = {};  // the table entry after its kind; the Powerline index
};
Glyph_Shape glyph_shape(uint32_t c);

// Draws a shape over the cell [x0, x1) × [y0, y1) (points) in a colour, snapped to device pixels
// of `density`.
void draw_glyph(ImDrawList *list, const Glyph_Shape &shape, float x0, float y0, float x1, float y1, uint32_t colour,
                float density);

}
