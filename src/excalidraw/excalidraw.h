// A drawing scene file (JSON5) to one SVG document in the hand-drawn style, on a light or a dark
// canvas. Pure: it reads only its arguments, so several conversions may run at once on job threads.
#pragma once
#include <array>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "excalidraw/element.h"
#include "excalidraw/fonts.h"
#include "excalidraw/svg_writer.h"

namespace excalidraw {

struct Svg_Result {
  std::pmr::string svg;  // a complete document; empty on failure
  bool ok = false;
  // For text that is not JSON5: where and what the first error is ("line 3, column 7: expected a
  // value"), lines and columns (characters) counted from 1. For a drawing past a limit: which shape
  // passed which limit ("the rectangle "a" passes the limit of 1,000,000 points and lines one shape
  // may have"). Empty otherwise.
  std::string error;
  bool limit = false;  // the scene is valid, but a shape passes the generator's bounds
};

// Fails on text that is not JSON5 (any error the reader reports), a root that is not an object,
// "elements" that is not an array, and a drawing whose shapes run past the generator's bounds (the
// error names the first such shape and the bound).
// `fonts` are the family names by font id, written as given (an entry may be empty).
Svg_Result to_svg(std::string_view text, const std::array<std::string, FONT_COUNT> &fonts,
                  std::pmr::memory_resource &allocator, bool dark);

// Writes the document of a list of elements (labels attached) into the writer, whose fonts, files,
// background and dark switch are set.
void write_svg(Svg_Writer &w, const std::vector<Element> &elements);

}
