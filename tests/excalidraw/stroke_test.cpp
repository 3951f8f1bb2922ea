// The random source and the stroke primitives: the draw sequence, the number and order of draws
// each procedure takes, and the operations they make, against tables computed outside the program
// (make_tables.py) and compared bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <span>

#include "excalidraw/rough.h"
#include "rough_support.h"
#include "rough_tables.h"

using namespace excalidraw;
using rough_test::draws_since;
using rough_test::Fixture;

namespace {

// Copies all six numbers whatever the row's kind, so slots that a move does not use carry the
// table's values into the comparison too.
std::vector<Op> rows(std::span<const rough_tables::Op_Row> table) {
  std::vector<Op> ops;
  for (const rough_tables::Op_Row &row : table) {
    Op op;
    op.kind = uint8_t(row.kind);
    for (int k = 0; k < 6; k++) op.d[k] = row.d[k];
    ops.push_back(op);
  }
  return ops;
}

// The options the table script uses (its Opt defaults).
Fixture table_options(int64_t seed, double roughness = 1) { return Fixture(seed, roughness); }

TEST(RoughRandom, FirstDrawsOfSeveralSeeds) {
  for (const rough_tables::Draw_Row &row : rough_tables::DRAWS) {
    // Each row gets a fresh source, so the four values compared are the very first that its seed
    // gives.
    std::unique_ptr<Random> r = new_random(row.seed);
    for (int i = 0; i < 4; i++) {
      const double v = next(*r);
      EXPECT_TRUE(rough_test::same_bits(v, row.draws[i])) << "seed " << row.seed << " draw " << i;
      EXPECT_GE(v, 0.0);
      EXPECT_LT(v, 1.0);
    }
  }
}

TEST(RoughRandom, SeedZeroDrawsAsSeedOne) {
  Rough_Options o;
  o.max_randomness_offset = 2, o.roughness = 1.5, o.bowing = 1, o.stroke = "#000";
  // One options object serves both calls and only the seed changes between them, so a difference
  // in the drawables can only come from how the seed is taken.
  o.seed = 0;
  const Drawable a = gen_line(o, 0, 0, 120, 30);
  o.seed = 1;
  const Drawable b = gen_line(o, 0, 0, 120, 30);
  EXPECT_TRUE(rough_test::same_drawable(a, b));
}

// The operations of a few shapes, bit for bit as the table script computes them.
TEST(RoughStrokes, OperationsMatchTheTables) {
  struct Row {
    const char *what;
    std::vector<Op> expected;
    std::vector<Op> got;
  };
  std::vector<Row> table;
  {
    Fixture f = table_options(7);
    std::vector<Op> ops;
    // The two calls share one source: the second stroke starts from the state the first leaves
    // behind, so swapping them would change the numbers in both. The length is 310 - 10 = 300,
    // inside the sloping part of the gain rule.
    line(ops, f.o, false, 10, 20, 310, 20);
    line(ops, f.o, true, 10, 20, 310, 20);
    table.push_back({"double line of length 300 (gain 0.7333)", rows(rough_tables::LINE_300), ops});
  }
  {
    Fixture f = table_options(7);
    std::vector<Op> ops;
    // A length of 600 is above 500, where the gain no longer falls with length and stays at 0.4.
    line(ops, f.o, false, 0, 0, 0, 600);
    line(ops, f.o, true, 0, 0, 0, 600);
    table.push_back({"double line of length 600 (gain 0.4)", rows(rough_tables::LINE_600), ops});
  }
  {
    Fixture f = table_options(3, 1.5);
    table.push_back({"closed rectangle", rows(rough_tables::RECTANGLE),
                     linear_path({{0, 0}, {80, 0}, {80, 40}, {0, 40}}, true, f.o).ops});
  }
  {
    Fixture f = table_options(11);
    table.push_back(
        {"curve, two strokes", rows(rough_tables::CURVE), curve({{0, 0}, {30, 50}, {90, 20}, {120, 80}}, f.o).ops});
  }
  for (double roughness : {1.0, 0.0}) {
    Fixture f = table_options(5, roughness);
    // The parameters take draws from the same source as the outline, so they must be computed
    // before ellipse_with_params for the outline to start at the state the table expects.
    const Ellipse_Params e = ellipse_params(f.o, 100, 60);
    Op_Set set;
    ellipse_with_params(f.o, set, 50, 40, e.increment, e.rx, e.ry);
    table.push_back({roughness == 0 ? "exact ellipse" : "ellipse",
                     roughness == 0 ? rows(rough_tables::ELLIPSE_EXACT) : rows(rough_tables::ELLIPSE), set.ops});
  }
  {
    Fixture f = table_options(9);
    // Only the slots a segment kind uses are filled in: two for the move and the line, six for the
    // cubic, none for the close.
    Seg m, l, c, z;
    m.kind = SEG_MOVE, m.d[0] = 5, m.d[1] = 5;
    l.kind = SEG_LINE, l.d[0] = 60, l.d[1] = 5;
    c.kind = SEG_CUBIC, c.d[0] = 80, c.d[1] = 5, c.d[2] = 90, c.d[3] = 30, c.d[4] = 60, c.d[5] = 50;
    z.kind = SEG_CLOSE;
    table.push_back({"path of move, line, cubic, close", rows(rough_tables::PATH), svg_path({m, l, c, z}, f.o).ops});
  }
  // The comparison comes after all the shapes are generated and uses EXPECT, so one wrong shape
  // does not hide the results of the others. The size check tells a missing or extra operation
  // apart from a wrong number.
  for (const Row &row : table) {
    EXPECT_EQ(row.got.size(), row.expected.size()) << row.what;
    EXPECT_TRUE(rough_test::same_ops(row.got, row.expected)) << row.what;
  }
}

// The number of draws is the contract: a counting source (the state itself) shows each.
TEST(RoughStrokes, DrawCounts) {
  // Each run procedure captures nothing, so it fits a plain function pointer, and it may change
  // the options it is given because every row gets its own fixture.
  struct Row {
    const char *what;
    void (*run)(Rough_Options &o);
    int64_t draws;
  };
  const Row table[] = {
      {"sketchy segment",
       [](Rough_Options &o) {
         std::vector<Op> ops;
         line(ops, o, false, 0, 0, 50, 10);
       },
       11},
      {"segment with preserved vertices",
       [](Rough_Options &o) {
         // Four draws fewer than the plain segment's 11, which matches the x and y of the two end
         // points no longer being displaced.
         o.preserve_vertices = true;
         std::vector<Op> ops;
         line(ops, o, false, 0, 0, 50, 10);
       },
       7},
      {"segment at roughness 0 still draws",
       [](Rough_Options &o) {
         // Compare the ellipse points below, which take no draws at roughness 0. A shortcut that
         // skipped the segment's draws here would shift everything drawn later from the same
         // source.
         o.roughness = 0;
         std::vector<Op> ops;
         line(ops, o, true, 0, 0, 50, 10);
       },
       11},
      {"double line (two strokes)",
       [](Rough_Options &o) {
         // One segment drawn as two strokes of 11 draws each gives 22; the next row switches the
         // second stroke off and is left with 11.
         linear_path({{0, 0}, {50, 10}}, false, o);
       },
       22},
      {"double line with multi-stroke off",
       [](Rough_Options &o) {
         o.disable_multi_stroke = true;
         linear_path({{0, 0}, {50, 10}}, false, o);
       },
       11},
      {"a path line follows the outline switch",
       [](Rough_Options &o) {
         o.disable_multi_stroke = true;
         Seg a, b;
         a.kind = SEG_MOVE;
         b.kind = SEG_LINE, b.d[0] = 40;
         svg_path({a, b}, o);
       },
       11},
      {"ellipse points at roughness 0 draw nothing",
       [](Rough_Options &o) {
         o.roughness = 0;
         std::vector<Point> all;
         ellipse_points(o, all, 0.5, 0, 0, 10, 10, 1, 0);
       },
       0},
      {"ellipse at roughness 0: parameters and overlap still draw (2 + 2)",
       [](Rough_Options &o) {
         // The line rows show 11 draws at this roughness and the points row none, so the four here
         // come from outside the point displacements: two in ellipse_params and two in
         // ellipse_with_params.
         o.roughness = 0;
         const Ellipse_Params e = ellipse_params(o, 40, 20);
         Op_Set set;
         ellipse_with_params(o, set, 0, 0, e.increment, e.rx, e.ry);
       },
       4},
      {"hachure step: one draw at roughness 1",
       [](Rough_Options &o) {
         polygon_hachure_lines({{{0, 0}, {40, 0}, {40, 40}, {0, 40}}}, o);
       },
       1},
      {"hachure step: no draw below roughness 1",
       [](Rough_Options &o) {
         // A value just under 1 pins the threshold: the row above takes its draw at exactly 1, so
         // the condition must include 1 and exclude 0.99.
         o.roughness = 0.99;
         polygon_hachure_lines({{{0, 0}, {40, 0}, {40, 40}, {0, 40}}}, o);
       },
       0},
      {"path cubic drawn twice: 6, then 8 with the displaced move",
       [](Rough_Options &o) {
         // The first pass displaces the x and y of two controls and the end point, which is 6
         // draws. The second pass does the same and also displaces its starting move, which adds 2
         // and makes 14.
         Seg a, c;
         a.kind = SEG_MOVE;
         c.kind = SEG_CUBIC, c.d[0] = 10, c.d[2] = 20, c.d[3] = 10, c.d[4] = 30;
         svg_path({a, c}, o);
       },
       6 + 8},
      {"curve: its first source takes only the first stroke's draws (2 × (3 + 2))",
       [](Rough_Options &o) {
         // Three points plus two more that the curve adds make five, with an x and a y draw each.
         // The second stroke draws from a source of its own, so its draws do not show in this
         // count.
         curve({{0, 0}, {10, 10}, {20, 0}}, o);
       },
       10},
  };
  for (const Row &row : table) {
    // The seed here must equal the one passed to draws_since, which counts the steps from that
    // seed's start to the state the source has reached.
    Fixture f(7);
    row.run(f.o);
    EXPECT_EQ(draws_since(7, *f.o.random), row.draws) << row.what;
  }
}

// Roughness 0 draws but displaces nothing; the hachure step draw comes before any line's.
TEST(RoughStrokes, RoughnessZeroDrawsButStaysExact) {
  Fixture f(7, 0);
  const std::vector<Point> corners = {{0, 0}, {70, 0}, {70, 30}, {0, 30}};
  const Op_Set set = linear_path(corners, true, f.o);
  // Four sides, two strokes a side and two operations a stroke (a move, then a cubic) give 16.
  ASSERT_EQ(set.ops.size(), 16u);
  for (size_t side = 0; side < 8; side++) {
    // Both strokes of a side come before the next side, so strokes 0 and 1 run from corner 0 to
    // corner 1. Strokes 6 and 7 run from corner 3 to corner 4 % 4 = 0, which closes the outline.
    const Point a = corners[side / 2 % 4], b = corners[(side / 2 + 1) % 4];
    EXPECT_EQ(set.ops[2 * side].d[0], a.x);
    EXPECT_EQ(set.ops[2 * side].d[1], a.y);
    EXPECT_EQ(set.ops[2 * side + 1].d[4], b.x);
    EXPECT_EQ(set.ops[2 * side + 1].d[5], b.y);
  }
  EXPECT_EQ(draws_since(7, *f.o.random), 8 * 11);
}

TEST(RoughStrokes, HachureStepDrawShiftsEveryLaterDraw) {
  // At roughness 1 the fill's first draw is the step; the first line's draws follow it.
  Fixture a(7), b(7);
  // With a single stroke for each hachure line, the fill's first two operations are the whole of
  // the first line, and each line costs exactly 11 draws.
  a.o.disable_multi_stroke_fill = true;
  const Op_Set fill = pattern_fill_polygons({{{0, 0}, {40, 0}, {40, 40}, {0, 40}}}, a.o);
  ASSERT_GE(fill.ops.size(), 2u);
  // This call takes the step draw from b's source, which leaves it where a's source stood when the
  // fill began its first line. Calling line on b before this would compare against draws that are
  // one place off.
  const std::vector<Line> lines = polygon_hachure_lines({{{0, 0}, {40, 0}, {40, 40}, {0, 40}}}, b.o);
  std::vector<Op> first;
  line(first, b.o, false, lines[0].a.x, lines[0].a.y, lines[0].b.x, lines[0].b.y);
  EXPECT_TRUE(rough_test::same_ops({fill.ops[0], fill.ops[1]}, first));
  EXPECT_EQ(draws_since(7, *a.o.random), 1 + 11 * int64_t(lines.size()));
}

// The segment's gain and offset rules, shown on the move's displacement with bowing 0.
TEST(RoughStrokes, GainAndOffsetRows) {
  struct Row {
    const char *what;
    double length;
    double gain;
    double offset;
  };
  // The offset is the smaller of 2 and a tenth of the length: 10 gives 1, while 199 would give
  // 19.9 and is held at 2. The length 199 also sits just under 200, where the gain is still 1.
  const Row table[] = {
      {"short segment: gain 1, offset L/10", 10, 1, 1},
      {"length 300: gain 0.7333", 300, -0.0016668 * 300 + 1.233334, 2},
      {"length 600: gain 0.4", 600, 0.4, 2},
      {"length 199: gain 1", 199, 1, 2},
  };
  for (const Row &row : table) {
    Fixture f(21, 1);
    f.o.bowing = 0;
    std::vector<Op> ops;
    line(ops, f.o, false, 0, 0, row.length, 0);
    std::unique_ptr<Random> r = new_random(21);
    // The segment takes three draws before the two that displace its move, so these are stepped
    // over to reach the fourth and fifth.
    for (int i = 0; i < 3; i++) next(*r);
    const double r4 = next(*r), r5 = next(*r);
    // The line starts at the origin, so the move's coordinate is the displacement itself. A draw
    // in [0, 1) maps to [-offset, offset) and is then scaled by the gain: with offset 2, gain 0.4
    // and a draw of 0.25 it is 0.4 * (1 - 2) = -0.4.
    EXPECT_DOUBLE_EQ(ops[0].d[0], row.gain * (2 * row.offset * r4 - row.offset)) << row.what;
    EXPECT_DOUBLE_EQ(ops[0].d[1], row.gain * (2 * row.offset * r5 - row.offset)) << row.what;
  }
  EXPECT_NEAR(-0.0016668 * 300 + 1.233334, 0.7333, 1e-4);
}

TEST(RoughStrokes, TwoPointCurveIsOneStrokeWithHalvedOffsets) {
  Fixture a(7), b(7);
  std::vector<Op> ops, expected;
  curve_ops(ops, {{0, 0}, {60, 20}}, a.o);
  // The flag set to true selects the halved offsets. Both fixtures start from seed 7, so equal
  // operations also show that curve_ops takes no draw of its own before the segment.
  line(expected, b.o, true, 0, 0, 60, 20);
  EXPECT_EQ(ops.size(), 2u);
  EXPECT_TRUE(rough_test::same_ops(ops, expected));
  // A single-point curve jitters to two points: one stroke, even with multi-stroke on, plus the
  // second stroke's own single segment.
  Fixture c(7);
  EXPECT_EQ(curve({{5, 5}}, c.o).ops.size(), 4u);
}

TEST(RoughStrokes, PathCubicMoveCubicMoveCubic) {
  Seg a, c;
  a.kind = SEG_MOVE, a.d[0] = 1, a.d[1] = 2;
  c.kind = SEG_CUBIC, c.d[0] = 10, c.d[1] = 0, c.d[2] = 20, c.d[3] = 10, c.d[4] = 30, c.d[5] = 0;
  for (bool single : {false, true}) {
    Fixture f(3);
    f.o.disable_multi_stroke = single;
    const Op_Set set = svg_path({a, c}, f.o);
    std::vector<uint8_t> kinds;
    for (const Op &op : set.ops) kinds.push_back(op.kind);
    if (single)
      EXPECT_EQ(kinds, (std::vector<uint8_t>{OP_MOVE, OP_CUBIC}));
    else
      EXPECT_EQ(kinds, (std::vector<uint8_t>{OP_MOVE, OP_CUBIC, OP_MOVE, OP_CUBIC}));
    // The first pass starts exactly at the current point.
    EXPECT_EQ(set.ops[0].d[0], 1);
    EXPECT_EQ(set.ops[0].d[1], 2);
  }
}

TEST(RoughStrokes, CurveSecondStrokeHasItsOwnSource) {
  const std::vector<Point> points = {{0, 0}, {25, 40}, {70, 10}, {100, 50}};
  // The second stroke's source is seeded with the drawing's seed plus one, hence 41 beside 40.
  Fixture both(40), first_only(40), second(41);
  const Op_Set set = curve(points, both.o);
  first_only.o.disable_multi_stroke = true;
  const Op_Set first = curve(points, first_only.o);
  // The first source advanced by the first stroke alone.
  EXPECT_EQ(both.o.random->state, first_only.o.random->state);
  std::vector<Op> expected = first.ops;
  // Appends to the first stroke's operations, so the order of the strokes is checked as well as
  // their numbers. At roughness 1 the offset is 1.5 * 1.22 = 1.83.
  curve_with_offset(points, 1.5 * (1 + 1 * 0.22), second.o, expected);
  EXPECT_TRUE(rough_test::same_ops(set.ops, expected));
}

// Over seeded random segments every point stays within the displacement its offsets allow.
TEST(RoughStrokes, DisplacementsStayWithinTheirOffsets) {
  std::unique_ptr<Random> shapes = new_random(2024);
  // Coordinates fall in [-700, 700), so lengths can reach about 1980 and all three ranges of the
  // gain rule can occur. The fixed seed makes every run try the same segments.
  auto coord = [&] { return next(*shapes) * 1400 - 700; };
  for (int trial = 0; trial < 300; trial++) {
    // Seeds start at 1 because seed 0 draws as seed 1 and would repeat a trial's source. The
    // roughness lies in [0.5, 2.5).
    Fixture f(trial + 1, 0.5 + 2 * next(*shapes));
    const double x1 = coord(), y1 = coord(), x2 = coord(), y2 = coord();
    const double len = std::hypot(x2 - x1, y2 - y1);
    std::vector<Op> ops;
    line(ops, f.o, false, x1, y1, x2, y2);
    const double o = std::min(2.0, len / 10);
    const double g = len < 200 ? 1 : len > 500 ? 0.4 : -0.0016668 * len + 1.233334;
    // The tiny factor leaves room for rounding only. For a length of 400 at roughness 2 the gain
    // is 0.566614 and the offset 2, so the limit is about 2.27.
    const double limit = f.o.roughness * g * o * (1 + 1e-12);
    EXPECT_LE(std::abs(ops[0].d[0] - x1), limit);
    EXPECT_LE(std::abs(ops[0].d[1] - y1), limit);
    EXPECT_LE(std::abs(ops[1].d[4] - x2), limit);
    EXPECT_LE(std::abs(ops[1].d[5] - y2), limit);
    // The controls lie near the chord between 20 % and 80 % of the way, bowed by at most the bowing.
    const double bow = f.o.roughness * g * 2 * len / 200;
    for (int c = 0; c < 2; c++) {
      const double px = ops[1].d[2 * c], py = ops[1].d[2 * c + 1];
      // Projects the control point onto the chord as a fraction of its length, 0 at the start and
      // 1 at the end, so a sideways bow does not count against it.
      const double t = ((px - x1) * (x2 - x1) + (py - y1) * (y2 - y1)) / (len * len);
      // The first control (c = 0) lies between 0.2 and 0.4 of the way and the second between 0.4
      // and 0.8. Displacement and bow are lengths, so they are divided by the segment's length to
      // widen these fractions.
      EXPECT_GE(t, 0.2 * (c + 1) - (limit + bow) / len - 1e-9);
      EXPECT_LE(t, 0.4 * (c + 1) + (limit + bow) / len + 1e-9);
    }
  }
}

TEST(RoughStrokes, EllipsePointsLieOnTheEllipseOrWithinTheirOffset) {
  std::unique_ptr<Random> shapes = new_random(99);
  for (int trial = 0; trial < 100; trial++) {
    const double rx = 1 + next(*shapes) * 400, ry = 1 + next(*shapes) * 400;
    const double cx = next(*shapes) * 100, cy = next(*shapes) * 100;
    for (double roughness : {0.0, 1.5}) {
      Fixture f(trial, roughness);
      std::vector<Point> all;
      const std::vector<Point> core = ellipse_points(f.o, all, 0.3, cx, cy, rx, ry, 1, 0);
      // An empty result would pass the loop below without checking a single point.
      ASSERT_FALSE(core.empty());
      for (const Point &p : core) {
        if (roughness == 0) {
          EXPECT_NEAR(std::pow((p.x - cx) / rx, 2) + std::pow((p.y - cy) / ry, 2), 1, 1e-9);
        } else {
          // Displaced by at most roughness × offset in each axis from a point of the ellipse.
          double nearest = 1e300;
          // Looks for the nearest of 2000 samples around the ellipse instead of solving for the
          // true distance, so the bound below has to allow for the gaps between samples.
          for (int k = 0; k < 2000; k++) {
            const double t = k * 2 * M_PI / 2000;
            nearest = std::min(nearest, std::hypot(p.x - cx - rx * std::cos(t), p.y - cy - ry * std::sin(t)));
          }
          // A shift of up to the roughness in both x and y is at most its square root of 2
          // multiple, about 2.12 at 1.5. The second term is one sample gap at radius 400, about
          // 1.26; the nearest sample is at most about half a gap away, so radii just over 400
          // still fit.
          EXPECT_LE(nearest, roughness * std::sqrt(2.0) + 400 * 2 * M_PI / 2000);
        }
      }
    }
  }
}

}
