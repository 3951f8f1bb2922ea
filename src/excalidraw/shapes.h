// Which hand-drawn shapes draw an element of a scene: the outlines of rectangles, diamonds and
// ellipses (plain or rounded), the paths of lines and arrows (straight, curved, closed and filled,
// or with rounded elbows), the fill of a closed pen stroke, and arrowheads. Also the generator
// options an element's style gives, and its local box, which the rotation centre, the label
// placement and the document bounds use.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "excalidraw/element.h"
#include "excalidraw/rough.h"

namespace excalidraw {

struct Box {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// "solid", "cross-hatch" and "zigzag"; any other name hachures.
Fill_Style fill_style(std::string_view name);

// The generator's options for an element; `preserve` keeps the end points of segments in place
// (rounded outlines and elbows), which a smooth element (roughness below 2) always does.
Rough_Options rough_options(const Element &e, bool preserve);

// Bounds of the points of a line, arrow or pen stroke (NaN coordinates ignored); otherwise, and
// without points, (0, 0) to (width, height). An axis on which every coordinate is NaN spans 0 to
// the element's size along it.
Box local_box(const Element &e);

// The corner radius of a rounded side of length `m` (types 1 and 2 a quarter of it, type 3 the
// value, 32 by default, once the side is longer than four times it).
double corner_radius(double m, const Roundness &roundness);

// The shapes of an element in drawing order; `background` is the canvas colour, which fills the
// outlined arrowheads. Types without shapes (text, images, frames, unknown ones) give none; a pen
// stroke gives only the fill of a closed stroke, its visible outline is freedraw_outline's.
std::vector<Drawable> element_shapes(const Element &e, std::string_view background);

// Lines and arrows (arrowheads included).
std::vector<Drawable> linear_shapes(const Element &e, std::string_view background);

}
