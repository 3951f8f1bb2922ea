// The little vector arithmetic the element shapes, arrowheads and pen outlines share.
#pragma once
#include <cmath>

#include "excalidraw/rough.h"

namespace excalidraw {

constexpr double PI = 3.14159265358979323846;

inline Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline Point mul(Point a, double s) { return {a.x * s, a.y * s}; }
inline double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
inline double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// `v` turned by `theta` radians (clockwise on screen, where y points down).
inline Point rotated(Point v, double theta) {
  return {v.x * std::cos(theta) - v.y * std::sin(theta), v.x * std::sin(theta) + v.y * std::cos(theta)};
}

inline Point rotated_about(Point p, Point centre, double theta) { return add(centre, rotated(sub(p, centre), theta)); }

}
