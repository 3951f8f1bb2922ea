/*
 * Turns a pen stroke into one closed outline to be filled, whose width follows the pressure. The
 * raw points are first completed so that there are at least two, then smoothed into points that
 * carry a direction and running length, and finally offset to both sides. The outline runs along
 * the left side, round the end, back along the right side and round the start. A negative pressure
 * means "not recorded" until the smoothing step replaces it.
 */
#include "excalidraw/freehand.h"

#include <algorithm>
#include <cmath>

#include "excalidraw/point_math.h"

namespace excalidraw {

namespace {

// A shade more than a half turn, so that the two ends of a cap overlap instead of leaving a seam.
constexpr double FIXED_PI = PI + 0.0001;
// How strongly pressure changes the radius: for a size of 10 it is about 3.1 at pressure 0, 7.1 at
// 0.5 and 9.5 at 1.
constexpr double THINNING = 0.6;
// Fraction of the pen size that a side point must be away from the last one kept.
constexpr double SMOOTHING = 0.5;
// How far each smoothed point moves from the previous one towards the input.
constexpr double STREAMLINE = 0.575;
constexpr double PRESSURE_RATE = 0.275;
// Points this close to the end, measured along the stroke, are dropped, except the last.
constexpr double NOISE_TAIL = 3;
constexpr double MIN_RADIUS = 0.01;

Point perpendicular(Point a) { return {a.y, -a.x}; }
double norm(Point a) { return std::hypot(a.x, a.y); }
double distance_sq(Point a, Point b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }
// The vector must not be zero; the callers pass only the difference of two distinct points.
Point unit(Point a) { return mul(a, 1 / norm(a)); }

// The pen's radius at a pressure, eased so that light strokes thin out gently.
double radius_at(double size, double pressure) { return size * std::sin((0.5 - THINNING * (0.5 - pressure)) * PI / 2); }

// Pressure simulated from speed: a fast stretch (long for the pen size) presses lightly.
double simulated(double previous, double distance, double size) {
  // With a size of 10 and a previous pressure of 0.5, a step of 10 gives 0.3625, a step of 5
  // leaves 0.5, and a step of 0 changes nothing.
  const double sp = std::min(1.0, distance / size);
  const double rp = std::min(1.0, 1 - sp);
  return std::min(1.0, previous + PRESSURE_RATE * sp * (rp - previous));
}

}

std::vector<Pen_Input> pen_inputs(const Element &e) {
  std::vector<Pen_Input> in;
  for (size_t i = 0; i < e.points.size(); i++) {
    const bool recorded = !e.simulatePressure && i < e.pressures.size();
    in.push_back({e.points[i].x, e.points[i].y, recorded ? e.pressures[i] : -1});
  }
  if (in.empty())
    in.push_back({0, 0, 0.5});
  // Two points become five, at quarters of the way: from 0 to 8 they lie at 0, 2, 4, 6 and 8. Only
  // the first keeps its recorded pressure.
  if (in.size() == 2) {
    const Pen_Input a = in[0], b = in[1];
    in.resize(1);
    for (int k = 1; k <= 4; k++) in.push_back({a.x + (b.x - a.x) * (k / 4.0), a.y + (b.y - a.y) * (k / 4.0), -1});
  }
  // A lone point gets a neighbour one unit away, so that even a dot has a direction.
  if (in.size() == 1)
    in.push_back({in[0].x + 1, in[0].y + 1, in[0].pressure});
  return in;
}

std::vector<Stroke_Point> stroke_points(const std::vector<Pen_Input> &inputs, const Pen &pen) {
  std::vector<Stroke_Point> out;
  if (inputs.empty())
    return out;
  const Pen_Input &first = inputs[0];
  Point prev{first.x, first.y};
  out.push_back({prev, first.pressure >= 0 ? first.pressure : 0.25, {1, 1}, 0, 0});
  double running = 0;
  bool reached_min_length = false;
  const size_t last = inputs.size() - 1;
  for (size_t j = 1; j < inputs.size(); j++) {
    const Point input{inputs[j].x, inputs[j].y};
    // From 0 towards an input at 10 the point lands at 5.75. Only a complete stroke ends exactly
    // on its last input; an unfinished one trails behind the pen.
    const Point candidate = pen.complete && j == last ? input : add(prev, mul(sub(input, prev), STREAMLINE));
    // Skipping a repeated point also keeps the division by its length valid below.
    if (candidate == prev)
      continue;
    const double step = norm(sub(candidate, prev));
    running += step;
    // A short first stretch is jitter of the pen going down: only its last point is kept.
    if (!reached_min_length) {
      // prev stays put here, so the following candidates still start from the first point while
      // their steps add up in running.
      if (j != last && running < pen.size)
        continue;
      reached_min_length = true;
    }
    // The vector points backwards, from this point to the one before.
    out.push_back(
        {candidate, inputs[j].pressure >= 0 ? inputs[j].pressure : 0.5, unit(sub(prev, candidate)), step, running});
    prev = candidate;
  }
  // The first point has no predecessor, so it borrows the direction of the second.
  out[0].vector = out.size() > 1 ? out[1].vector : Point{0, 0};
  return out;
}

std::vector<Point> outline_points(const std::vector<Stroke_Point> &points, const Pen &pen) {
  const double size = pen.size;
  if (!(size > 0) || points.empty())
    return {};
  const size_t n = points.size();
  const double total = points.back().running_length;
  const double min_distance_sq = (size * SMOOTHING) * (size * SMOOTHING);

  double prev_pressure = points[0].pressure;
  // Up to ten points settle the starting pressure, so that the first sample alone does not set the
  // width.
  for (size_t i = 0; i < std::min<size_t>(n, 10); i++) {
    const double p = pen.simulate_pressure ? simulated(prev_pressure, points[i].distance, size) : points[i].pressure;
    prev_pressure = (prev_pressure + p) * 0.5;
  }
  double radius = radius_at(size, points.back().pressure);
  double first_radius = 0;
  bool first_radius_set = false;
  Point prev_vector = points[0].vector;
  bool prev_sharp = false;
  std::vector<Point> left, right;
  Point prev_left = points[0].point, prev_right = points[0].point;

  for (size_t i = 0; i < n; i++) {
    const Stroke_Point &sp = points[i];
    const bool is_last = i == n - 1;
    if (!is_last && total - sp.running_length < NOISE_TAIL)
      continue;
    const double pressure = pen.simulate_pressure ? simulated(prev_pressure, sp.distance, size) : sp.pressure;
    radius = radius_at(size, pressure);
    if (!first_radius_set)
      first_radius = radius, first_radius_set = true;
    radius = std::max(MIN_RADIUS, radius);

    const Point next_vector = is_last ? sp.vector : points[i + 1].vector;
    // Both are unit vectors, so a negative product means a turn of more than 90 degrees.
    const double next_dpr = is_last ? 1 : dot(sp.vector, next_vector);
    const double prev_dpr = dot(sp.vector, prev_vector);

    // The stroke turns back here: a round join on both sides.
    if ((prev_dpr < 0 && !prev_sharp) || next_dpr < 0) {
      const Point offset = mul(perpendicular(prev_vector), radius);
      for (double t = 0; t <= 1; t += 1.0 / 13) {
        prev_left = rotated_about(sub(sp.point, offset), sp.point, FIXED_PI * t);
        prev_right = rotated_about(add(sp.point, offset), sp.point, -FIXED_PI * t);
        left.push_back(prev_left);
        right.push_back(prev_right);
      }
      if (next_dpr < 0)
        prev_sharp = true;
      // The previous vector and pressure stay those from before the corner; prev_sharp keeps the
      // next point from adding a second join for the same turn.
      continue;
    }
    prev_sharp = false;
    if (is_last) {
      const Point offset = mul(perpendicular(sp.vector), radius);
      left.push_back(sub(sp.point, offset));
      right.push_back(add(sp.point, offset));
      continue;
    }
    // On a straight run this is the point's own direction, at a right angle the next one's. The
    // blend is not rescaled, so a 60 degree bend narrows the offset to about 87 % of the radius.
    const Point offset = mul(perpendicular(add(next_vector, mul(sub(sp.vector, next_vector), next_dpr))), radius);
    const Point l = sub(sp.point, offset);
    // The first two points always count, so the start keeps its shape; later ones closer than half
    // the pen size are dropped.
    if (i <= 1 || distance_sq(l, prev_left) > min_distance_sq) {
      left.push_back(l);
      prev_left = l;
    }
    const Point r = add(sp.point, offset);
    if (i <= 1 || distance_sq(r, prev_right) > min_distance_sq) {
      right.push_back(r);
      prev_right = r;
    }
    prev_pressure = pressure;
    prev_vector = sp.vector;
  }

  const Point f = points[0].point;
  // A single point has no direction, so a made-up neighbour supplies one and the outline is a
  // circle around the point.
  const Point l = n > 1 ? points.back().point : add(f, {1, 1});
  std::vector<Point> out;
  if (n == 1) {
    const double r0 = first_radius_set ? first_radius : radius;
    const Point start = sub(f, mul(unit(perpendicular(sub(f, l))), r0));
    for (double t = 1.0 / 13; t <= 1; t += 1.0 / 13) out.push_back(rotated_about(start, f, 2 * FIXED_PI * t));
    return out;
  }
  out.reserve(left.size() + right.size() + 29 + 14);
  out.insert(out.end(), left.begin(), left.end());
  // Starts on the left edge and makes one and a half turns, which ends on the right edge, where
  // the reversed right side takes over.
  const Point cap = add(l, mul(perpendicular(mul(points.back().vector, -1)), radius));
  for (double t = 1.0 / 29; t < 1; t += 1.0 / 29) out.push_back(rotated_about(cap, l, 3 * FIXED_PI * t));
  out.insert(out.end(), right.rbegin(), right.rend());
  if (!right.empty())
    for (double t = 0; t <= 1; t += 1.0 / 13) out.push_back(rotated_about(right[0], f, FIXED_PI * t));
  return out;
}

std::vector<Point> freedraw_outline(const Element &e) {
  Pen pen;
  // The size scales the radius and not the width: a stroke width of 2 gives 8.5, and so a radius
  // of about 8.1 at full pressure.
  pen.size = e.strokeWidth * 4.25;
  pen.simulate_pressure = e.simulatePressure;
  pen.complete = e.lastCommittedPoint;
  // Zero, negative and NaN widths all end here with an empty outline.
  if (!(pen.size > 0))
    return {};
  return outline_points(stroke_points(pen_inputs(e), pen), pen);
}

}
