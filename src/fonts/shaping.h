// Line shaping: text that cannot be drawn glyph by glyph from the atlas (right-to-left runs,
// clusters of several code points) is shaped as a whole line, fitted into the cells it occupies
// in the editor's grid, and rasterised into one bitmap per style layer. A line is laid out as a
// platform's line object does it: split into bidirectional level runs, scripts and fonts (see
// fonts/runs.h), each run shaped by HarfBuzz in its own direction, the runs placed in visual order.
#pragma once
#include "fonts/glyphs.h"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace fonts {

struct Shaped_Glyph {
  const Face *face;
  uint32_t glyph;
  uint32_t cluster;    // byte offset in the text of the character it comes from
  double x, y;         // pen position in points from the line's left end, y up
  double advance = 0;  // points
  bool rtl = false;    // its run was laid out right to left
};

// A shaped line, glyphs in visual order (left to right). Immutable once made.
struct Line {
  std::vector<Shaped_Glyph> glyphs;
  double width = 0;  // typographic width, points
};

// Shapes a UTF-8 text in a face at a size. Characters the face lacks come from the symbols font,
// then from fontconfig's fallback, chosen per run. With `rtl` the paragraph runs right to left;
// without it its direction is that of its first strong character. Either way digits and Latin
// words inside right-to-left text read left to right and brackets in right-to-left runs mirror.
std::shared_ptr<const Line> shape_line(const Face *face, float size, std::string_view text, bool rtl);

struct Fitted {
  std::shared_ptr<const Line> line;
  double slack = 0;  // points left over, put on the left (the line is right-aligned)
  double scale = 1;  // horizontal squeeze, at most 1
};
// A right-to-left line fitted into `cells` cells of the source at a size and density: justified
// when it is narrower and has a space, squeezed when it is wider. The 32 most recently used fits
// are kept.
Fitted fitted_line(const Font_Source &source, std::string_view text, int64_t cells, float size, float density);
// Lines shaped by fitted_line so far (its misses).
int64_t fitted_lines_shaped();

struct Bitmap_Layer {
  bool colour = false;  // takes the colour glyphs (emoji) and nothing else
  bool has_include = false;
  std::vector<std::pair<int64_t, int64_t>> include;  // when has_include: only glyphs of these byte ranges
  std::vector<std::pair<int64_t, int64_t>> exclude;  // never glyphs of these
};

// One bitmap per layer of a text shaped in the atlas font's first source, occupying `cells` cells
// (right-to-left lines fitted, others centred), drawn within the clip range [low, high] points.
std::vector<Glyph_Bitmap> shape_bitmaps(ImFont *font, std::string_view text, int64_t cells, bool rtl,
                                        const std::vector<Bitmap_Layer> &layers, float size, float density, float low,
                                        float high);

}
