// Scene values can be NaN, infinite or huge. Each row here once looped forever, recursed until the
// stack overflowed or asked for billions of points; the program runs under a short time-out, so a
// bound that stops working fails it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "excalidraw/rough.h"
#include "rough_support.h"

using namespace excalidraw;
using rough_test::Fixture;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

Rough_Options filled(Fill_Style style = Fill_Style::Hachure) {
  Rough_Options o = Fixture(7, 1).o;
  o.fill = "#abc";
  o.fill_style = style;
  return o;
}

TEST(RoughBounds, HachureScanEndsOnAnyPolygon) {
  struct Row {
    const char *what;
    std::vector<Point> polygon;
  };
  const Row table[] = {
      {"a NaN corner (its edge never became active)", {{0, 0}, {NaN, 50}, {50, 50}}},
      {"an infinite corner", {{0, 0}, {INF, 50}, {50, 50}}},
      {"a huge polygon (billions of scan rows)", {{0, 0}, {1e9, 0}, {1e9, 1e9}, {0, 1e9}}},
      {"far from the origin a step no longer moves the scan", {{0, 1e17}, {50, 1e17}, {50, 2e17}, {0, 2e17}}},
  };
  for (const Row &row : table) {
    for (Fill_Style style : {Fill_Style::Hachure, Fill_Style::Cross_Hatch, Fill_Style::Zigzag}) {
      const Drawable d = gen_polygon(row.polygon, filled(style));
      EXPECT_FALSE(d.ok) << row.what;
      EXPECT_TRUE(d.sets.empty()) << row.what;
    }
    // Without a drawable's budget the procedure bounds itself.
    Fixture f(7, 1);
    EXPECT_TRUE(polygon_hachure_lines({row.polygon}, f.o).empty()) << row.what;
  }
}

TEST(RoughBounds, NaNStepAndAngleEndTheScan) {
  // A NaN gap is harmless while the step is 1 (no row is ever drawn), but once the step draw picks
  // the gap the scan could never move on: those seeds fail, the others end with no fill lines.
  int failed = 0;
  for (int64_t seed = 1; seed <= 30; seed++) {
    Rough_Options o = filled();
    o.seed = seed;
    o.hachure_gap = NaN;
    const Drawable d = gen_polygon({{0, 0}, {50, 0}, {50, 50}}, o);
    if (!d.ok)
      failed++;
    else
      EXPECT_EQ(d.sets[0].ops.size(), 0u);
  }
  EXPECT_GT(failed, 0);
  EXPECT_LT(failed, 30);
  Rough_Options o = filled();
  o.hachure_angle = NaN;
  EXPECT_FALSE(gen_polygon({{0, 0}, {50, 0}, {50, 50}}, o).ok) << "a NaN angle";
}

TEST(RoughBounds, FlatteningStopsAtItsDepthCap) {
  struct Row {
    const char *what;
    Point p[4];
  };
  const Row table[] = {
      {"NaN flatness (recursed until the stack overflowed)", {{0, 0}, {NaN, 1}, {2, 2}, {3, 3}}},
      {"infinite control point", {{0, 0}, {INF, 1}, {2, 2}, {3, 3}}},
      {"huge curve (astronomically many splits)", {{0, 0}, {1e30, -1e30}, {-1e30, 1e30}, {1, 1}}},
  };
  for (const Row &row : table) {
    std::vector<Point> out;
    Budget budget;
    EXPECT_FALSE(bezier_points(row.p, 1, out, &budget)) << row.what;
    EXPECT_TRUE(budget.failed) << row.what;
  }
  // Just under the cap a large curve still flattens as before.
  const Point big[4] = {{0, 0}, {4000, -4000}, {-4000, 4000}, {1, 1}};
  std::vector<Point> out;
  EXPECT_TRUE(bezier_points(big, 1, out));
  EXPECT_GT(out.size(), 100u);
  // A curve shape with a NaN point fails the drawable.
  Rough_Options o = filled();
  EXPECT_FALSE(gen_curve({{0, 0}, {NaN, 5}, {10, 0}, {20, 5}}, o).ok);
}

TEST(RoughBounds, HugeOrBrokenEllipsesEnd) {
  struct Row {
    const char *what;
    double width, height, step_count, roughness;
  };
  const Row table[] = {
      {"10^20 wide (about 10^10 points)", 1e20, 10, 9, 1},
      {"10^20 wide at roughness 0", 1e20, 10, 9, 0},
      {"a step count so large the increment cannot move the angle", 10, 10, 1e300, 1},
      {"NaN width", NaN, 10, 9, 1},
      {"negative step count (the angle went backwards)", 10, 10, -5, 1},
  };
  for (const Row &row : table) {
    Rough_Options o = filled();
    o.curve_step_count = row.step_count;
    o.roughness = row.roughness;
    EXPECT_FALSE(gen_ellipse(o, 0, 0, row.width, row.height).ok) << row.what;
  }
  // An ordinary ellipse is untouched by the bounds.
  EXPECT_TRUE(gen_ellipse(filled(), 0, 0, 3000, 2000).ok);
}

TEST(RoughBounds, SimplificationOfAMillionPointSpiral) {
  // Every point of a slowly widening spiral is a split point: the old recursion went a million deep.
  std::vector<Point> spiral;
  for (int i = 0; i < 1000000; i++) {
    const double a = i * 0.01, r = 1 + i * 0.001;
    spiral.push_back({r * std::cos(a), r * std::sin(a)});
  }
  const std::vector<Point> out = simplify(spiral, 1e-7);
  EXPECT_EQ(out.front(), spiral.front());
  EXPECT_EQ(out.back(), spiral.back());
  EXPECT_GT(out.size(), 900000u);
}

TEST(RoughBounds, NegativeSimplifyDistanceEnds) {
  // A roughness below -1 asks for a negative distance: a two-point range once split into itself.
  Rough_Options o = filled();
  o.roughness = -3;
  Seg m, l, c;
  m.kind = SEG_MOVE;
  l.kind = SEG_LINE, l.d[0] = 40;
  c.kind = SEG_CLOSE;
  EXPECT_TRUE(gen_path({m, l, c}, o).ok);
}

TEST(RoughBounds, PathWithHugeCubicFails) {
  Seg m, c;
  m.kind = SEG_MOVE;
  c.kind = SEG_CUBIC, c.d[0] = 1e200, c.d[1] = -1e200, c.d[2] = NaN, c.d[3] = 3, c.d[4] = 4, c.d[5] = 5;
  EXPECT_FALSE(gen_path({m, c}, filled()).ok);
}

}
