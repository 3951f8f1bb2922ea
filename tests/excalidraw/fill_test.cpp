// Fills, curve sampling, simplification and the shape generators.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "excalidraw/rough.h"
#include "rough_support.h"

using namespace excalidraw;
using rough_test::Fixture;

namespace {

// Checks fills, curve sampling and shape generators against geometry worked out independently
// here: rotation, containment and distances to segments, outlines and cubics. Some tests compare
// exact rows, others draw random shapes from a fixed seed and check properties that must hold for
// each of them. Low-level calls take their draws from the source in the options, so the order of
// calls on one Fixture matters, while the gen_ functions work from the seed. Roughness 0 is used
// where exact coordinates are compared.
Point rotated(Point p, double degrees) {
  const double a = degrees * M_PI / 180;
  return {p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a)};
}

// Even-odd test: each edge that crosses the height of p to its right flips the answer. j trails i
// and starts at the last vertex, so the closing edge counts too. Comparing both ends with the same
// strict sign counts a shared vertex once and skips horizontal edges, which would otherwise divide
// by zero. For the centre of SQUARE only the right edge, at x = 100, flips, giving true.
bool inside(const std::vector<Point> &poly, Point p) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Point a = poly[i], b = poly[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
      in = !in;
  }
  return in;
}

// Projects p onto the line and clamps t to the segment, so beyond an end the distance is to that
// end. For p (5, 3) and the segment (0, 0) to (4, 0), t is 20 / 16, clamped to 1, and the result
// is hypot(1, 3). A zero-length segment takes t = 0 and measures to a.
double segment_distance(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
  double t = len == 0 ? 0 : ((p.x - a.x) * dx + (p.y - a.y) * dy) / len;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Distance to the outline, not the area: a point deep inside is not at 0. The modulo adds the
// closing edge.
double polygon_distance(const std::vector<Point> &poly, Point p) {
  double best = 1e300;
  for (size_t i = 0; i < poly.size(); i++)
    best = std::min(best, segment_distance(p, poly[i], poly[(i + 1) % poly.size()]));
  return best;
}

Point cubic_at(const Point p[4], double t) {
  const double u = 1 - t;
  return {u * u * u * p[0].x + 3 * u * u * t * p[1].x + 3 * u * t * t * p[2].x + t * t * t * p[3].x,
          u * u * u * p[0].y + 3 * u * u * t * p[1].y + 3 * u * t * t * p[2].y + t * t * t * p[3].y};
}

// Takes the nearest of 4001 samples, so it can only overstate the true distance, apart from
// rounding; upper bounds checked with it are never loosened by the sampling.
double curve_distance(const Point p[4], Point q) {
  double best = 1e300;
  for (int k = 0; k <= 4000; k++) {
    const Point c = cubic_at(p, k / 4000.0);
    best = std::min(best, std::hypot(c.x - q.x, c.y - q.y));
  }
  return best;
}

const std::vector<Point> SQUARE = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};

TEST(RoughHachure, GapFromStrokeWidthAndScanRotation) {
  // Gap -1 with stroke width 1 means 4; angle -41 scans at 49 degrees.
  Fixture f(7, 0);
  const std::vector<Line> lines = polygon_hachure_lines({SQUARE}, f.o);
  ASSERT_GT(lines.size(), 10u);
  std::vector<double> rows;
  // Turning by 49, which is -41 + 90, makes the hachure lines horizontal, so y alone identifies
  // the row. The lines must also arrive in row order, as rows is not sorted.
  for (const Line &l : lines) {
    const Point a = rotated(l.a, 49), b = rotated(l.b, 49);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    rows.push_back(a.y);
  }
  for (size_t i = 1; i < rows.size(); i++) EXPECT_NEAR(rows[i] - rows[i - 1], 4, 1e-9) << i;
}

// Over seeded random polygons, every hachure segment's midpoint lies inside (within the rounding of
// the line ends to whole units) and scan rows come one gap apart.
TEST(RoughHachure, SegmentsLieInsideTheirPolygon) {
  // The shapes have their own source, so the draws made by the fill cannot change the polygons
  // that follow.
  std::unique_ptr<Random> shapes = new_random(77);
  for (int trial = 0; trial < 200; trial++) {
    std::vector<Point> poly;
    const int n = 3 + int(next(*shapes) * 9);
    const double cx = next(*shapes) * 200, cy = next(*shapes) * 200;
    for (int i = 0; i < n; i++) {
      // Growing angles with a varying radius give a polygon that may be concave but does not cross
      // itself, so the even-odd test is unambiguous.
      const double a = 2 * M_PI * i / n, r = 20 + next(*shapes) * 150;
      poly.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    Fixture f(trial, 0);
    f.o.hachure_angle = next(*shapes) * 360 - 180;
    f.o.hachure_gap = 2 + std::floor(next(*shapes) * 8);
    const std::vector<Line> lines = polygon_hachure_lines({poly}, f.o);
    std::set<double> rows;
    for (const Line &l : lines) {
      const Point mid{(l.a.x + l.b.x) / 2, (l.a.y + l.b.y) / 2};
      EXPECT_TRUE(inside(poly, mid) || polygon_distance(poly, mid) < 1) << trial;
      // Rounding to a millionth merges pieces of one row, whose heights differ slightly after the
      // rotation, into a single entry of the set.
      rows.insert(std::round(rotated(l.a, f.o.hachure_angle + 90).y * 1e6) / 1e6);
    }
    double last = -1e300;
    for (double y : rows) {
      if (last > -1e300) {
        // Any whole number of gaps passes, so a row that produced no segment does not fail the
        // test.
        const double step = (y - last) / f.o.hachure_gap;
        EXPECT_NEAR(step, std::round(step), 1e-6) << trial;
      }
      last = y;
    }
  }
}

TEST(RoughHachure, CrossHatchDoublesTheLinesPerpendicular) {
  Fixture a(7, 0), b(7, 0);
  // With multi-stroke off each line is one move and one cubic, which is why the code below walks
  // the operations in pairs.
  a.o.disable_multi_stroke_fill = b.o.disable_multi_stroke_fill = true;
  a.o.fill_style = Fill_Style::Hachure;
  b.o.fill_style = Fill_Style::Cross_Hatch;
  const Op_Set hachure = pattern_fill_polygons({SQUARE}, a.o);
  const Op_Set cross = pattern_fill_polygons({SQUARE}, b.o);
  EXPECT_EQ(hachure.kind, SET_FILL_SKETCH);
  ASSERT_EQ(cross.ops.size(), 2 * hachure.ops.size());
  // Unit vector from the start of the move to the end point of the cubic, held in d[4] and d[5]. A
  // zero-length line would divide by zero, so the longest line is chosen first.
  auto direction = [](const Op &move, const Op &cubic) {
    const double dx = cubic.d[4] - move.d[0], dy = cubic.d[5] - move.d[1], len = std::hypot(dx, dy);
    return Point{dx / len, dy / len};
  };
  // The longest line of each half (corner rows can be a single point).
  auto longest = [&](size_t from, size_t to) {
    size_t best = from;
    for (size_t i = from; i < to; i += 2)
      if (std::hypot(cross.ops[i + 1].d[4] - cross.ops[i].d[0], cross.ops[i + 1].d[5] - cross.ops[i].d[1]) >
          std::hypot(cross.ops[best + 1].d[4] - cross.ops[best].d[0], cross.ops[best + 1].d[5] - cross.ops[best].d[1]))
        best = i;
    return direction(cross.ops[best], cross.ops[best + 1]);
  };
  const size_t half = hachure.ops.size();
  const Point first = longest(0, half), second = longest(half, cross.ops.size());
  // Both vectors have length 1, so the dot product is the cosine of the angle between them, 0 when
  // perpendicular.
  EXPECT_NEAR(first.x * second.x + first.y * second.y, 0, 1e-9);
}

TEST(RoughHachure, ZigzagSkipsZeroLengthLines) {
  // With the scan unrotated (angle -90), the triangle's apex touches the first scan row at one point.
  Fixture f(7, 0);
  f.o.hachure_angle = -90;
  f.o.hachure_gap = 4;
  f.o.disable_multi_stroke_fill = true;
  const std::vector<std::vector<Point>> triangle = {{{0, 0}, {40, 40}, {-40, 40}}};
  const std::vector<Line> lines = polygon_hachure_lines(triangle, f.o);
  size_t zero = 0;
  for (const Line &l : lines) zero += l.a == l.b;
  ASSERT_EQ(zero, 1u);
  f.o.fill_style = Fill_Style::Zigzag;
  const Op_Set zigzag = pattern_fill_polygons(triangle, f.o);
  // A line with length gives four operations here, and the single point at the apex gives none.
  EXPECT_EQ(zigzag.ops.size(), 4 * (lines.size() - zero));
}

TEST(RoughFill, SolidPolygonFillIsDisplacedOutline) {
  Fixture f(7, 0);
  const Op_Set set = solid_fill_polygon({SQUARE, {{0, 0}, {1, 1}}}, f.o);
  EXPECT_EQ(set.kind, SET_FILL);
  ASSERT_EQ(set.ops.size(), 4u);  // the two-point polygon is skipped; no closing line
  EXPECT_EQ(set.ops[0].kind, OP_MOVE);
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(set.ops[i].d[0], SQUARE[i].x);
    EXPECT_EQ(set.ops[i].d[1], SQUARE[i].y);
  }
  // Four corners with two coordinates each make 8 draws. They are taken even at roughness 0, and
  // the skipped polygon takes none.
  EXPECT_EQ(rough_test::draws_since(7, *f.o.random), 8);
}

TEST(RoughFill, SolidCurveFillDrawnOnceWithTheGain) {
  const std::vector<Point> points = {{0, 0}, {40, 60}, {90, 10}, {140, 70}, {200, 0}};
  for (double roughness : {0.0, 0.5}) {
    Rough_Options o = Fixture(12, roughness).o;
    o.fill = "#f00";
    o.fill_style = Fill_Style::Solid;
    const Drawable d = gen_curve(points, o);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.sets.size(), 2u);
    const Op_Set &fill = d.sets[0];
    EXPECT_EQ(fill.kind, SET_FILL);
    // One stroke merged: a single move and a cubic per jittered span (n + 2 points give n - 1).
    ASSERT_EQ(fill.ops.size(), points.size());
    EXPECT_EQ(fill.ops[0].kind, OP_MOVE);
    for (size_t i = 1; i < fill.ops.size(); i++) EXPECT_EQ(fill.ops[i].kind, OP_CUBIC);
    // Expected: the same source after the outline, one stroke at roughness + gain (0 stays 0).
    Fixture ref(12, roughness);
    // The result is dropped on purpose: the call advances the source past the outline's draws.
    // Although the fill is the first set, it is drawn from the source after the outline, so
    // without this call the comparison would start at the wrong state.
    curve(points, ref.o);
    ref.o.disable_multi_stroke = true;
    // Roughness 0.5 becomes 1.3, the 0.8 being the gain set in Fixture.
    ref.o.roughness = roughness == 0 ? 0 : roughness + 0.8;
    EXPECT_TRUE(rough_test::same_ops(fill.ops, merged_shape(curve(points, ref.o).ops)));
    if (roughness == 0)
      for (size_t i = 1; i < fill.ops.size(); i++) {
        EXPECT_EQ(fill.ops[i].d[4], points[i].x);
        EXPECT_EQ(fill.ops[i].d[5], points[i].y);
      }
  }
}

// Fills only the first two coordinates, which suits moves, lines and closes but not cubics.
Seg seg(uint8_t kind, double x = 0, double y = 0) {
  Seg s;
  s.kind = kind, s.d[0] = x, s.d[1] = y;
  return s;
}

TEST(RoughFill, TwoClosedLoopsUseSolidFillOfBoth) {
  const std::vector<Seg> one = {seg(SEG_MOVE, 0, 0), seg(SEG_LINE, 50, 0), seg(SEG_LINE, 50, 50), seg(SEG_CLOSE)};
  std::vector<Seg> two = one;
  for (const Seg &s : {seg(SEG_MOVE, 100, 0), seg(SEG_LINE, 150, 0), seg(SEG_LINE, 150, 50), seg(SEG_CLOSE)})
    two.push_back(s);
  Rough_Options o = Fixture(5, 1).o;
  o.fill = "#0f0";
  o.fill_style = Fill_Style::Solid;
  auto moves = [](const Op_Set &set) {
    size_t n = 0;
    for (const Op &op : set.ops) n += op.kind == OP_MOVE;
    return n;
  };
  const Drawable single = gen_path(one, o), both = gen_path(two, o);
  ASSERT_TRUE(single.ok && both.ok);
  EXPECT_EQ(moves(single.sets[0]), 1u);  // the merged outline
  EXPECT_EQ(moves(both.sets[0]), 2u);    // one polygon per loop
  // The loops are filled as polygons with straight edges, unlike the merged outline of a single
  // loop.
  for (const Op &op : both.sets[0].ops) EXPECT_NE(op.kind, OP_CUBIC);
  o.fill = "transparent";
  EXPECT_EQ(gen_path(two, o).sets.size(), 1u);
}

TEST(RoughSampling, SimplifyRows) {
  struct Row {
    const char *what;
    std::vector<Point> in;
    double distance;
    std::vector<Point> out;
  };
  // In the corner row, (10, 0) is about 7.07 from the chord between the ends and is kept; (5, 0.2)
  // is then only 0.2 from the chord (0, 0) to (10, 0) and goes. With a distance of -1 even a point
  // lying on the chord, at 0, exceeds the limit.
  const Row table[] = {
      {"empty", {}, 1, {}},
      {"one point comes back as both ends", {{3, 4}}, 1, {{3, 4}, {3, 4}}},
      {"two points are both kept", {{0, 0}, {5, 5}}, 1, {{0, 0}, {5, 5}}},
      {"collinear points keep the ends", {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {9, 9}}, 0.5, {{0, 0}, {9, 9}}},
      {"a corner above the distance is kept", {{0, 0}, {5, 0.2}, {10, 0}, {10, 10}}, 1, {{0, 0}, {10, 0}, {10, 10}}},
      {"a negative distance keeps every point", {{0, 0}, {1, 0}, {2, 0}}, -1, {{0, 0}, {1, 0}, {2, 0}}},
  };
  for (const Row &row : table) EXPECT_EQ(simplify(row.in, row.distance), row.out) << row.what;
}

// Over seeded random walks: a subset in order, both ends kept, every dropped point within the distance.
TEST(RoughSampling, SimplifiedPointsAreACloseSubset) {
  std::unique_ptr<Random> shapes = new_random(5);
  for (int trial = 0; trial < 100; trial++) {
    std::vector<Point> walk{{0, 0}};
    const int n = 2 + int(next(*shapes) * 200);
    for (int i = 1; i < n; i++)
      walk.push_back({walk.back().x + next(*shapes) * 10 - 3, walk.back().y + next(*shapes) * 10 - 5});
    const double d = next(*shapes) * 5;
    const std::vector<Point> out = simplify(walk, d);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.front(), walk.front());
    EXPECT_EQ(out.back(), walk.back());
    // j counts the kept points met so far, so a dropped point must lie close to the segment from
    // out[j - 1] to out[j]. The two asserts keep those indexes valid.
    size_t j = 0;
    for (const Point &p : walk) {
      if (j < out.size() && p == out[j]) {
        j++;
        continue;
      }
      ASSERT_GT(j, 0u);
      ASSERT_LT(j, out.size());
      EXPECT_LE(segment_distance(p, out[j - 1], out[j]), d + 1e-9) << trial;
    }
    EXPECT_EQ(j, out.size()) << "the result is a subset in order";
  }
}

// Flattened points lie on their cubic, and every chord stays within the tolerance's reach of it.
TEST(RoughSampling, FlattenedPointsLieOnTheirCubic) {
  std::unique_ptr<Random> shapes = new_random(31);
  for (int trial = 0; trial < 60; trial++) {
    Point p[4];
    for (Point &q : p) q = {next(*shapes) * 600, next(*shapes) * 600};
    const double tolerance = trial % 2 ? 1 : 10;
    std::vector<Point> out;
    ASSERT_TRUE(bezier_points(p, tolerance, out));
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.front(), p[0]);
    EXPECT_EQ(out.back(), p[3]);
    for (size_t i = 0; i < out.size(); i++) {
      // The allowance of 1 covers the sampling: with coordinates up to 600 the curve moves at most
      // about 0.64 between neighbouring samples.
      EXPECT_LE(curve_distance(p, out[i]), 1) << trial;
      if (i > 0) {
        const Point mid{(out[i - 1].x + out[i].x) / 2, (out[i - 1].y + out[i].y) / 2};
        // The tolerance acts as a squared distance, so its root bounds the chord: 10 allows about
        // 4.16 with the sampling allowance, and 1 allows 2.
        EXPECT_LE(curve_distance(p, mid), std::sqrt(tolerance) + 1) << trial;
      }
    }
  }
}

TEST(RoughSampling, CurveToBezierRows) {
  // Fewer than three points give no curve, and exactly three are passed through as one cubic with
  // the last point doubled.
  EXPECT_TRUE(curve_to_bezier({{0, 0}, {1, 1}}).empty());
  EXPECT_EQ(curve_to_bezier({{0, 0}, {1, 1}, {2, 0}}), (std::vector<Point>{{0, 0}, {1, 1}, {2, 0}, {2, 0}}));
  const std::vector<Point> four = curve_to_bezier({{0, 0}, {6, 6}, {12, 0}, {18, 6}});
  ASSERT_EQ(four.size(), 10u);  // start, then three per segment
  EXPECT_EQ(four[0], (Point{0, 0}));
  EXPECT_EQ(four[1], (Point{1, 1}));  // q1 + (q2 - q0) / 6 with q = p0, p0, p1, ...
  EXPECT_EQ(four[3], (Point{6, 6}));
  EXPECT_EQ(four[9], (Point{18, 6}));
}

TEST(RoughShapes, SetsInDrawingOrder) {
  Rough_Options o = Fixture(3, 1).o;
  o.fill = "#123";
  const Drawable polygon = gen_polygon(SQUARE, o);
  // The fill precedes the stroke, so drawing the sets in order puts the outline on top.
  ASSERT_EQ(polygon.sets.size(), 2u);
  EXPECT_EQ(polygon.shape, 2);
  EXPECT_EQ(polygon.sets[0].kind, SET_FILL_SKETCH);
  EXPECT_EQ(polygon.sets[1].kind, SET_STROKE);
  const Drawable ellipse = gen_ellipse(o, 0, 0, 80, 40);
  ASSERT_EQ(ellipse.sets.size(), 2u);
  EXPECT_EQ(ellipse.sets[0].kind, SET_FILL_SKETCH);
  o.fill_style = Fill_Style::Solid;
  // A stroke of "none" leaves out the outline set, so only the fill remains.
  o.stroke = "none";
  const Drawable solid = gen_ellipse(o, 0, 0, 80, 40);
  ASSERT_EQ(solid.sets.size(), 1u);
  EXPECT_EQ(solid.sets[0].kind, SET_FILL);
  EXPECT_EQ(gen_curve({{0, 0}, {10, 10}, {20, 0}}, o).shape, 1);
  EXPECT_TRUE(gen_path({}, o).sets.empty());
  // Each generator starts afresh from the seed: the same call twice gives the same operations.
  EXPECT_TRUE(rough_test::same_drawable(gen_polygon(SQUARE, o), gen_polygon(SQUARE, o)));
}

}
