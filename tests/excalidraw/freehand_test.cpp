// The outline of pen strokes: the input rules, the streamlining, the joins and caps, and over
// seeded strokes the shape of the whole outline.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "excalidraw/freehand.h"
#include "excalidraw/point_math.h"
#include "rough_support.h"

using namespace excalidraw;

namespace {

Element stroke(std::vector<Point> points, double width = 2) {
  Element e;
  e.type = "freedraw";
  e.points = std::move(points);
  e.strokeWidth = width;
  return e;
}

Pen pen_of(const Element &e) { return {e.strokeWidth * 4.25, e.simulatePressure, e.lastCommittedPoint}; }

bool same_points(const std::vector<Point> &a, const std::vector<Point> &b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); i++)
    if (!rough_test::same_bits(a[i].x, b[i].x) || !rough_test::same_bits(a[i].y, b[i].y))
      return false;
  return true;
}

// The pen's radius at a pressure.
double radius(double size, double pressure) {
  return size * std::sin((0.5 - 0.6 * (0.5 - pressure)) * 3.14159265358979323846 / 2);
}

TEST(Freehand, NoOutlineWithoutWidth) {
  for (double width : {0.0, -1.0, std::nan("")})
    EXPECT_TRUE(freedraw_outline(stroke({{0, 0}, {10, 10}, {20, 0}}, width)).empty()) << width;
}

TEST(Freehand, EqualPointsGiveADot) {
  for (size_t n : {3, 4, 7}) {
    const Element e = stroke(std::vector<Point>(n, Point{5, 7}));
    const std::vector<Point> outline = freedraw_outline(e);
    ASSERT_EQ(outline.size(), 13u) << n;
    // The first point's pressure, 0.25 when not recorded, sets the dot's radius.
    for (const Point &p : outline) EXPECT_NEAR(distance(p, {5, 7}), radius(8.5, 0.25), 1e-9);
  }
  // A stroke without points is a dot-sized stroke at the origin, not nothing.
  EXPECT_FALSE(freedraw_outline(stroke({})).empty());
}

TEST(Freehand, InputRules) {
  // Two points are outlined as their five quarter points.
  Element two = stroke({{0, 0}, {40, 20}});
  Element five = stroke({{0, 0}, {10, 5}, {20, 10}, {30, 15}, {40, 20}});
  for (bool complete : {false, true}) {
    two.lastCommittedPoint = five.lastCommittedPoint = complete;
    EXPECT_TRUE(same_points(freedraw_outline(two), freedraw_outline(five))) << complete;
  }
  // A single point is given a second one at (1, 1) beside it.
  const std::vector<Pen_Input> single = pen_inputs(stroke({{3, 4}}));
  ASSERT_EQ(single.size(), 2u);
  EXPECT_EQ(single[1].x, 4);
  EXPECT_EQ(single[1].y, 5);
  const std::vector<Pen_Input> none = pen_inputs(stroke({}));
  ASSERT_EQ(none.size(), 2u);
  EXPECT_EQ(none[0].pressure, 0.5);
}

TEST(Freehand, RecordedPressures) {
  Element e = stroke({{0, 0}, {20, 0}, {40, 5}, {60, 0}, {80, 10}});
  e.pressures = {0.7, 0.9};
  std::vector<Stroke_Point> sp = stroke_points(pen_inputs(e), pen_of(e));
  ASSERT_GE(sp.size(), 3u);
  EXPECT_EQ(sp[0].pressure, 0.7);
  EXPECT_EQ(sp.back().pressure, 0.5);  // past the recorded ones
  e.pressures.clear();
  sp = stroke_points(pen_inputs(e), pen_of(e));
  EXPECT_EQ(sp[0].pressure, 0.25);
  EXPECT_EQ(sp[1].pressure, 0.5);
  // Simulated pressure ignores what was recorded.
  e.simulatePressure = true;
  e.pressures = {0.1, 0.2, 0.3, 0.4, 0.5};
  const std::vector<Point> a = freedraw_outline(e);
  e.pressures = {1, 1, 1, 1, 1};
  EXPECT_TRUE(same_points(a, freedraw_outline(e)));
  e.simulatePressure = false;
  EXPECT_FALSE(same_points(a, freedraw_outline(e)));
}

TEST(Freehand, CompleteStrokesEndOnTheirLastInput) {
  Element e = stroke({{0, 0}, {30, 0}, {60, 0}, {90, 0}});
  e.lastCommittedPoint = true;
  std::vector<Stroke_Point> sp = stroke_points(pen_inputs(e), pen_of(e));
  EXPECT_EQ(sp.back().point.x, 90);
  e.lastCommittedPoint = false;
  sp = stroke_points(pen_inputs(e), pen_of(e));
  ASSERT_GE(sp.size(), 2u);
  const Point prev = sp[sp.size() - 2].point;
  EXPECT_DOUBLE_EQ(sp.back().point.x, prev.x + (90 - prev.x) * 0.575);
  // Each point measures its step and points back to the one before it.
  for (size_t i = 1; i < sp.size(); i++) {
    EXPECT_DOUBLE_EQ(sp[i].distance, sp[i].point.x - sp[i - 1].point.x);
    EXPECT_DOUBLE_EQ(sp[i].running_length, sp[i - 1].running_length + sp[i].distance);
    EXPECT_EQ(sp[i].vector.x, -1);
  }
  EXPECT_EQ(sp[0].vector.x, sp[1].vector.x);
}

TEST(Freehand, ShortFirstStretchIsDroppedButForItsLastPoint) {
  // Pen size 8.5: the first candidates add up to less than that and are skipped; prev stays at the
  // start, so the next candidate streams from there.
  Element e = stroke({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {20, 0}, {40, 0}});
  std::vector<Stroke_Point> sp = stroke_points(pen_inputs(e), pen_of(e));
  ASSERT_EQ(sp.size(), 3u);
  EXPECT_EQ(sp[1].point.x, 20 * 0.575);
  EXPECT_EQ(sp[1].distance, 20 * 0.575);
  EXPECT_DOUBLE_EQ(sp[1].running_length, 0.575 + 2 * 0.575 + 3 * 0.575 + 20 * 0.575);
  // All of it short: only the first and the last point remain.
  e = stroke({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
  sp = stroke_points(pen_inputs(e), pen_of(e));
  ASSERT_EQ(sp.size(), 2u);
  EXPECT_EQ(sp[1].point.x, 3 * 0.575);
}

TEST(Freehand, TurningBackGetsARoundJoin) {
  // Right along the x axis, then straight back: the turning point is sharp.
  std::vector<Point> points;
  for (int i = 0; i <= 6; i++) points.push_back({i * 20.0, 0});
  for (int i = 1; i <= 6; i++) points.push_back({120 - i * 20.0, 0.0});
  Element e = stroke(points);
  e.lastCommittedPoint = true;
  const Pen pen = pen_of(e);
  const std::vector<Stroke_Point> sp = stroke_points(pen_inputs(e), pen);
  size_t turn = 0;
  for (size_t i = 1; i + 1 < sp.size(); i++)
    if (sp[i].vector.x * sp[i + 1].vector.x < 0)
      turn = i;
  ASSERT_NE(turn, 0u);
  const std::vector<Point> outline = outline_points(sp, pen);
  // Every point of the join lies on the pen's circle around the turning point: 14 on each side.
  const double r = radius(pen.size, sp[turn].pressure);
  size_t on_circle = 0;
  for (const Point &p : outline) on_circle += std::abs(distance(p, sp[turn].point) - r) < 1e-9;
  EXPECT_EQ(on_circle, 28u);
  // A straight stroke has no join: only its offsets lie at the radius from a point.
  points.resize(7);
  e.points = points;
  const std::vector<Stroke_Point> straight = stroke_points(pen_inputs(e), pen);
  const std::vector<Point> plain = outline_points(straight, pen);
  on_circle = 0;
  for (const Point &p : plain) on_circle += std::abs(distance(p, straight[3].point) - radius(pen.size, 0.5)) < 1e-9;
  EXPECT_EQ(on_circle, 2u);
}

TEST(Freehand, CapsCloseTheOutline) {
  Element e = stroke({{0, 0}, {25, 5}, {50, 0}, {75, 5}, {100, 0}});
  e.lastCommittedPoint = true;
  const Pen pen = pen_of(e);
  const std::vector<Stroke_Point> sp = stroke_points(pen_inputs(e), pen);
  const std::vector<Point> outline = outline_points(sp, pen);
  // 29 points of the end cap around the last point, 14 of the start cap around the first.
  size_t around_end = 0, around_start = 0;
  const double r_end = radius(pen.size, sp.back().pressure);
  for (const Point &p : outline) {
    around_end += std::abs(distance(p, sp.back().point) - r_end) < 1e-9;
    around_start += std::abs(distance(p, sp[0].point) - radius(pen.size, sp[0].pressure)) < 1e-9;
  }
  EXPECT_GE(around_end, 29u);
  EXPECT_GE(around_start, 14u);
  EXPECT_LT(distance(outline.front(), outline.back()), 1e-3);
}

// Winding number of a closed polygon around p (nonzero: inside).
int winding(const std::vector<Point> &poly, Point p) {
  int w = 0;
  for (size_t i = 0; i < poly.size(); i++) {
    const Point a = poly[i], b = poly[(i + 1) % poly.size()];
    const double cross = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
    if (a.y <= p.y) {
      if (b.y > p.y && cross > 0)
        w++;
    } else if (b.y <= p.y && cross < 0) {
      w--;
    }
  }
  return w;
}

double segment_distance(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
  const double t = len == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len, 0.0, 1.0);
  return distance(p, {a.x + t * dx, a.y + t * dy});
}

// Seeded pen strokes (a wandering hand: smoothly turning steps of varied length, pressures recorded
// or simulated): the outline is closed, holds every streamlined point, and keeps within the pen
// size of the streamlined stroke.
TEST(Freehand, SeededStrokes) {
  std::mt19937_64 rng(135);
  std::uniform_real_distribution<double> u(0, 1);
  int checked = 0;
  for (int s = 0; s < 300; s++) {
    Element e = stroke({}, 1 + 3 * u(rng));
    Point p{u(rng) * 100, u(rng) * 100};
    double heading = u(rng) * 6.283;
    const int n = 3 + int(rng() % 120);
    for (int i = 0; i < n; i++) {
      e.points.push_back(p);
      e.pressures.push_back(0.2 + 0.8 * u(rng));
      heading += (u(rng) - 0.5) * 0.6;
      const double step = 2 + 8 * u(rng);
      p = {p.x + step * std::cos(heading), p.y + step * std::sin(heading)};
    }
    e.simulatePressure = rng() % 2;
    e.lastCommittedPoint = rng() % 2;
    const Pen pen = pen_of(e);
    const std::vector<Stroke_Point> sp = stroke_points(pen_inputs(e), pen);
    const std::vector<Point> outline = outline_points(sp, pen);
    ASSERT_TRUE(same_points(outline, freedraw_outline(e)));
    if (sp.size() < 2 || sp.back().running_length < 3 * pen.size)
      continue;
    checked++;
    EXPECT_LT(distance(outline.front(), outline.back()), 1e-3 * pen.size) << s;
    for (const Stroke_Point &q : sp) EXPECT_NE(winding(outline, q.point), 0) << s;
    for (const Point &o : outline) {
      double nearest = INFINITY;
      for (size_t i = 1; i < sp.size(); i++)
        nearest = std::min(nearest, segment_distance(o, sp[i - 1].point, sp[i].point));
      EXPECT_LE(nearest, pen.size + 1e-9) << s;
    }
  }
  EXPECT_GT(checked, 200);
}

TEST(Freehand, NonFiniteInputEnds) {
  const double nan = std::nan(""), inf = INFINITY;
  for (const std::vector<Point> &points :
       {std::vector<Point>{{nan, 0}, {1, 1}, {2, 2}}, {{0, 0}, {inf, 0}, {3, 3}}, {{nan, nan}, {nan, nan}}}) {
    const std::vector<Point> outline = freedraw_outline(stroke(points));
    EXPECT_LE(outline.size(), 1000u);
  }
}

}
