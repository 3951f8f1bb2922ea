// Font faces: the font files the program can draw with, found by family name (the built-in
// families first, then fontconfig), and their glyphs loaded through FreeType. A `Face` is
// immutable and lives until the process ends; every thread that loads glyphs opens its own
// FreeType face over the same bytes, so no FreeType object is ever used by two threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct hb_face_t;

namespace fonts {

struct Face {
  uint32_t id = 0;                      // creation order; names the face in per-thread tables
  const unsigned char *data = nullptr;  // the file's bytes (embedded, or read once and kept)
  size_t size = 0;
  int index = 0;       // face index within a collection
  std::string family;  // as the program knows it (the built-in families by their own names)
  bool bold = false, italic = false;
  bool monospaced = false;
  bool colour = false;  // has colour glyphs (emoji)
  float units_per_em = 1000;
  float ascent = 0.8f, descent = 0.2f;  // per point of size
  float cap_height = 0.7f;              // per point of size, from the OS/2 table when it has one
  mutable hb_face_t *hb = nullptr;      // HarfBuzz's view, made on first shaping (see `hb_face_of`)
};

// The faces built into the program by family name ("Symbols Nerd Font Mono" among them); the
// first call registers them.
const std::vector<const Face *> &builtin_faces();
bool is_builtin_family(std::string_view family);

// The face of a family in a style: the built-in families, else fontconfig's match. With `exact`,
// null unless the family truly has that style (no synthesis, no other family); without it, the
// face fontconfig substitutes (null only when fontconfig finds nothing at all).
const Face *find_face(std::string_view family, bool bold, bool italic, bool exact);
// fontconfig's face for a generic family such as "monospace" or "sans-serif".
const Face *generic_face(const char *alias, bool bold, bool italic);
// Every family name fontconfig reports, once each, unsorted.
std::vector<std::string> installed_families();
// Whether fontconfig lists the family as monospaced (spacing mono).
bool fontconfig_says_mono(std::string_view family);
// fontconfig's choice of an installed face that has every one of the code points (a letter and
// the marks over it come from one face); null when none has them all. Answers are cached per
// list of code points.
const Face *fallback_face(std::u32string_view chars);
inline const Face *fallback_face(char32_t c) { return fallback_face(std::u32string_view(&c, 1)); }

// The glyph index of a code point in the face (0 when it has none). Any thread.
uint32_t glyph_index(const Face *face, char32_t c);
// Whether the face has a glyph for every one of the code points. Any thread.
bool has_glyphs(const Face *face, std::u32string_view chars);
// Horizontal advance of a glyph at `size` points, unhinted.
double glyph_advance(const Face *face, uint32_t glyph, float size);

struct Ink {
  double x = 0, y = 0, w = 0, h = 0;  // points, y up from the baseline
};
// The ink box of a glyph at `size` points (empty for a blank).
Ink glyph_ink(const Face *face, uint32_t glyph, float size);

// Draws a glyph into an image. The image is `width` × `height` pixels, rows from the top, one byte
// of coverage per pixel, or four (R, G, B, A premultiplied) when `rgba`. The glyph's origin lands
// at pixel (px, py) (fractions kept), its outline scaled by `pixels_per_point` and, horizontally,
// by `scale_x`. Ink is laid over what is there.
void draw_glyph(const Face *face, uint32_t glyph, float size, double pixels_per_point, double scale_x, double px,
                double py, bool rgba, unsigned char *image, int width, int height);

// HarfBuzz's face for shaping (HarfBuzz faces are safe to share between threads).
hb_face_t *hb_face_of(const Face *face);

}
