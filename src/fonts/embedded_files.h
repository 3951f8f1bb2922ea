// The font files built into the program (see cmake/third_party.cmake): the monospaced family in
// four styles, the symbols font, the icon font of the views and the two hand-drawn fonts of
// drawings.
#pragma once
#include <cstddef>

namespace fonts {

struct Embedded_File {
  const char *name;
  const unsigned char *data;
  size_t size;
};

extern const Embedded_File EMBEDDED_FILES[];
extern const size_t EMBEDDED_FILE_COUNT;

}
