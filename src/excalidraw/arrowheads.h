// Arrowheads, placed along the direction in which the arrow's generated path really arrives at its
// end (so a head follows the wobble and the curve of the drawn stroke, not the straight segment),
// sized from the arrow's last segment and drawn with the same hand-drawn generator.
#pragma once
#include <string_view>
#include <vector>

#include "excalidraw/element.h"
#include "excalidraw/rough.h"

namespace excalidraw {

// Up to four points (t, q3, q4 or t, q3, f, q4; b and the fanned points for the crow's feet), or for
// the circle kinds the tip and the diameter.
struct Arrowhead {
  bool ok = false;
  Point p[4];
  double diameter = 0;
};

// The head's points; not ok when the arrow's drawable has no usable curve at that end, or when its
// direction there cannot be told (a zero-length arrow, or control points on the tip).
Arrowhead arrowhead_points(const Element &e, const Drawable &arrow, bool at_start, std::string_view kind);

// Appends the head's drawables to `drawables`. `options` is the arrow's record, shared by its two
// heads: what the start head writes into it (a cleared dash, a capped roughness, the dotted dash) is
// what the end head starts from.
void arrowhead_shapes(std::vector<Drawable> &drawables, const Element &e, bool at_start, std::string_view kind,
                      Rough_Options &options, std::string_view canvas);

}
