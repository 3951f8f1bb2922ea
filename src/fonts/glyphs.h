// The glyph cache and its two rasteriser threads: every glyph bitmap the atlas receives is made
// here, on the main thread within a small per-frame budget or on the threads, and kept for the
// life of the process. Rasteriser threads only fill the cache; the atlas is touched by the main
// thread alone, when the GUI library asks the loader for a glyph.
#pragma once
#include "fonts/fonts.h"

#include <cstdint>
#include <vector>

namespace fonts {

// A face at one size (the loader's per-baked-size data). Kept for the life of the process.
struct Sized_Font {
  const Face *face;
  float size;
};
// The source's face at `size` points; made on first request, under the sized-font lock.
const Sized_Font *sized_font(const Font_Source &source, float size);
// The source whose id this is (under the sources lock), or null.
const Font_Source *source_by_id(uint32_t id);

struct Glyph_Key {
  uint32_t source;
  float size;
  float density;
  char32_t codepoint;
  bool operator==(const Glyph_Key &) const = default;
};

struct Glyph_Bitmap {
  float advance = 0;          // points
  float x0 = 0;               // left edge of the bitmap from the pen, points
  float y0 = 0;               // top edge above the baseline, points
  int width = 0, height = 0;  // device pixels; 0 when there is nothing to draw
  bool colour = false;        // RGBA (not premultiplied) rather than coverage
  std::vector<unsigned char> pixels;
};

struct Glyph_Run {
  const Face *face;
  float size;
  std::vector<uint32_t> glyphs;
  std::vector<double> x, y;  // per glyph, points, line coordinates (y up)
};

bool cache_has(const Glyph_Key &key);
void cache_store(const Glyph_Key &key, Glyph_Bitmap bitmap);
// A copy of the cached bitmap, or false.
bool cache_get(const Glyph_Key &key, Glyph_Bitmap *out);

Glyph_Bitmap rasterize(const Font_Source &source, char32_t c, float size, float density);
// Draws runs into one bitmap: ink rectangle (x, y, w, h; points, y up), horizontal offset and
// scale, density, and a horizontal clip range in points. Leaves `advance` to the caller.
void draw_runs(Glyph_Bitmap &out, const std::vector<Glyph_Run> &runs, bool colour, const double ink[4], double offset,
               double scale, double density, float clip_low, float clip_high);

// Keys handed to the rasteriser threads so far, and keys they finished (for tests and benchmarks).
int64_t keys_queued();
int64_t keys_done();
// Puts the key on the rasteriser queue unless it was ever queued; wakes one thread. False when
// the key had been queued before.
bool enqueue(const Glyph_Key &key);

}
