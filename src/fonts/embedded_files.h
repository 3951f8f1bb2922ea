// The font files built into the program (see cmake/third_party.cmake): the monospaced family in
// four styles, the symbols font, the icon font of the views, then the fonts of drawings (unpacked
// to TrueType at build time; a family in character subsets has one entry per subset).
#pragma once
#include <cstddef>

namespace fonts {

struct Embedded_File {
  const char *name;
  const unsigned char *data;
  size_t size;
  bool drawing;  // a font of drawings: made on the first request for its family, given to the SVG renderer
};

extern const Embedded_File EMBEDDED_FILES[];
extern const size_t EMBEDDED_FILE_COUNT;

}
