// The outline of a pen stroke: a closed polygon around the stroke whose width follows the pen
// pressure (recorded, or simulated from the speed of the stroke), with round caps at both ends and
// round joins where the stroke turns back. It is filled with the stroke colour. Two stages: the
// input is streamlined and measured (stroke_points), then offset to both sides (outline_points).
#pragma once
#include <vector>

#include "excalidraw/element.h"
#include "excalidraw/rough.h"

namespace excalidraw {

struct Pen_Input {
  double x = 0, y = 0;
  double pressure = -1;  // negative: not recorded
};

struct Stroke_Point {
  Point point;
  double pressure = 0;
  Point vector;         // unit vector from this point back to the previous one
  double distance = 0;  // from the previous kept point
  double running_length = 0;
};

struct Pen {
  double size = 0;  // 4.25 × the stroke width
  bool simulate_pressure = false;
  bool complete = false;  // the last input is where the stroke ended
};

// The element's points as pen input: a single point gets a second one beside it, and a two-point
// stroke is sampled at quarter steps so that its pressure can build up.
std::vector<Pen_Input> pen_inputs(const Element &e);
std::vector<Stroke_Point> stroke_points(const std::vector<Pen_Input> &inputs, const Pen &pen);
std::vector<Point> outline_points(const std::vector<Stroke_Point> &points, const Pen &pen);

// The closed outline in the element's local coordinates; empty when the stroke width is not positive.
std::vector<Point> freedraw_outline(const Element &e);

}
