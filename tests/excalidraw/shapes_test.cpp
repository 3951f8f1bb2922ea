// Element shapes: the generator options an element's style gives, the local box, and the outlines
// of rectangles, diamonds, lines and elbow arrows, checked on exact geometry (roughness 0 draws
// without displacement) and, for the hand-drawn ones, on determinism over seeded elements.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "excalidraw/shapes.h"
#include "rough_support.h"

using namespace excalidraw;

namespace {

// Sets only type and size; everything else keeps the defaults of Element, so a test states just
// the fields it depends on.
Element element(const char *type, double w, double h) {
  Element e;
  e.type = type;
  e.width = w;
  e.height = h;
  return e;
}

// Takes the size from the points, so that the box and the points agree as they would in a real
// scene. For (0, 0), (50, 50), (0, 8) this gives 50 x 50. The type must be set before local_box is
// called, because only linear types are measured by their points.
Element line_through(std::vector<Point> points, const char *type = "line") {
  Element e;
  e.type = type;
  e.points = std::move(points);
  Box b = local_box(e);
  e.width = b.max_x - b.min_x;
  e.height = b.max_y - b.min_y;
  return e;
}

// Every (start, c1, c2, end) of a move followed by a cubic in the drawable's stroke set.
struct Piece {
  Point start, c1, c2, end;
};
// Relies on each stroke pass beginning with its own move: a cubic that follows another cubic is
// not collected. Fill sets are left out, so the counts in the tests below speak of the outline
// alone.
std::vector<Piece> pieces(const Drawable &d) {
  std::vector<Piece> out;
  for (const Op_Set &set : d.sets) {
    if (set.kind != SET_STROKE)
      continue;
    // Written as i + 1 < size because size - 1 would wrap around for an empty set.
    for (size_t i = 0; i + 1 < set.ops.size(); i++)
      if (set.ops[i].kind == OP_MOVE && set.ops[i + 1].kind == OP_CUBIC) {
        // A cubic stores its two control points and then its end; its start is only known from the
        // move before it.
        const double *c = set.ops[i + 1].d;
        out.push_back({{set.ops[i].d[0], set.ops[i].d[1]}, {c[0], c[1]}, {c[2], c[3]}, {c[4], c[5]}});
      }
  }
  return out;
}

// The tolerance is absolute and applies to each axis by itself. A NaN coordinate is never near
// anything, so it fails a check instead of slipping through.
bool near(Point a, Point b, double eps = 1e-9) { return std::abs(a.x - b.x) <= eps && std::abs(a.y - b.y) <= eps; }

// Small elements get less displacement so that they stay recognisable. A shape whose longer side
// is under 10 has its roughness divided by 3, other small ones by 2. Size 20 x 50 is already large
// enough, while 19 x 60 is not, so both sides count. For linear elements the length decides: a 5 x
// 60 arrow keeps its roughness.
TEST(RoughOptions, SmallShapesAreDrawnSmoother) {
  struct Row {
    const char *what, *type;
    double w, h;
    bool rounded;
    double roughness, expected;
  };
  // Rounding lowers the demand on the shorter side, with 16 passing and 14 failing, but not for an
  // ellipse. The cap applies after the division: 6 / 2 = 3 is held at 2.5.
  const Row rows[] = {
      {"9 x 8 rectangle: a third", "rectangle", 9, 8, false, 1, 1.0 / 3},
      {"10 x 8 rectangle: a half", "rectangle", 10, 8, false, 1, 0.5},
      {"30 x 60 rectangle keeps it", "rectangle", 30, 60, false, 1, 1},
      {"20 x 50 is large enough", "rectangle", 20, 50, false, 1, 1},
      {"19 x 60 is not", "rectangle", 19, 60, false, 1, 0.5},
      {"rounded 16 x 40 rectangle keeps it", "rectangle", 16, 40, true, 1, 1},
      {"rounded 16 x 40 ellipse halves it", "ellipse", 16, 40, true, 1, 0.5},
      {"rounded 14 x 40 rectangle halves it", "rectangle", 14, 40, true, 1, 0.5},
      {"rounded 16 x 40 diamond keeps it", "diamond", 16, 40, true, 1, 1},
      {"rounded 16 x 40 image keeps it", "image", 16, 40, true, 1, 1},
      {"a 5 x 60 arrow keeps it", "arrow", 5, 60, false, 1, 1},
      {"a 5 x 40 line halves it", "line", 5, 40, false, 1, 0.5},
      {"capped at 2.5", "rectangle", 12, 12, false, 6, 2.5},
      {"roughness 0 stays 0", "rectangle", 5, 5, false, 0, 0},
  };
  for (const Row &row : rows) {
    Element e = element(row.type, row.w, row.h);
    if (row.rounded)
      e.roundness = Roundness{};
    e.roughness = row.roughness;
    // Compared as doubles within a few units in the last place, since a third has no exact value.
    EXPECT_DOUBLE_EQ(rough_options(e, false).roughness, row.expected) << row.what;
  }
}

// Vertices are kept when the caller asks for it through the second argument, or when the roughness
// is low. The element is 100 x 100 so that the reduction for small shapes does not change the
// roughness under test.
TEST(RoughOptions, VerticesArePreservedOnRoundedOrSmoothElements) {
  Element e = element("rectangle", 100, 100);
  e.roughness = 3;
  EXPECT_FALSE(rough_options(e, false).preserve_vertices);
  EXPECT_TRUE(rough_options(e, true).preserve_vertices);
  e.roughness = 1;
  EXPECT_TRUE(rough_options(e, false).preserve_vertices);
  EXPECT_TRUE(rough_options(e, true).preserve_vertices);
}

// Any style other than solid widens the stroke by 0.5, from 2 to 2.5, and draws it once, since a
// second displaced pass would blur the gaps between the dashes.
TEST(RoughOptions, StrokeStyleGivesDashAndWidth) {
  struct Row {
    const char *style;
    double dash0, dash1, width;
    bool single_stroke;
  };
  const Row rows[] = {
      {"dashed", 8, 10, 2.5, true},
      {"dotted", 1.5, 8, 2.5, true},
      {"solid", 0, 0, 2, false},
      {"wavy", 0, 0, 2.5, true},  // an unknown style is not solid: widened, one stroke, no dash
  };
  for (const Row &row : rows) {
    Element e = element("rectangle", 100, 100);
    e.strokeWidth = 2;
    e.strokeStyle = row.style;
    const Rough_Options o = rough_options(e, false);
    EXPECT_EQ(o.dash[0], row.dash0) << row.style;
    EXPECT_EQ(o.dash[1], row.dash1) << row.style;
    EXPECT_EQ(o.stroke_width, row.width) << row.style;
    EXPECT_EQ(o.disable_multi_stroke, row.single_stroke) << row.style;
    // Fill lines and gaps follow the width as drawn, not as widened.
    EXPECT_EQ(o.fill_weight, 1) << row.style;
    // With a width of 2 the gap is 4 x 2 = 8 and the fill weight 2 / 2 = 1. Had the widened 2.5
    // been used, they would be 10 and 1.25.
    EXPECT_EQ(o.hachure_gap, 8) << row.style;
  }
}

// These values feed the generator directly, so changing one alters the look of every drawing. The
// element's seed and stroke colour pass through unchanged, even a negative seed.
TEST(RoughOptions, TheRestOfTheRecordIsTheGeneratorsDefaults) {
  Element e = element("ellipse", 100, 100);
  e.seed = -77;
  e.strokeColor = "#123456";
  const Rough_Options o = rough_options(e, false);
  EXPECT_EQ(o.max_randomness_offset, 2);
  EXPECT_EQ(o.bowing, 1);
  EXPECT_EQ(o.curve_tightness, 0);
  EXPECT_EQ(o.curve_fitting, 1);  // ellipses keep their radii
  EXPECT_EQ(o.curve_step_count, 9);
  EXPECT_EQ(o.hachure_angle, -41);
  EXPECT_EQ(o.fill_shape_roughness_gain, 0.8);
  EXPECT_FALSE(o.disable_multi_stroke_fill);
  EXPECT_EQ(o.seed, -77);
  EXPECT_EQ(o.stroke, "#123456");
  // The options carry no random source yet; only the seed is set at this point.
  EXPECT_EQ(o.random, nullptr);
  // Other shapes keep the looser fitting of 0.95, which shows that the 1 above belongs to
  // ellipses.
  EXPECT_EQ(rough_options(element("rectangle", 1, 1), false).curve_fitting, 0.95);
}

// A line or pen stroke counts as closed when it has at least three points and its ends lie no more
// than 8 apart: 8 is closed, 8.01 is open. Box shapes drop a fill whose alpha digits are zero, but
// closed lines pass the same colour on as it is.
TEST(RoughOptions, FillOfClosedShapesAndClosedStrokes) {
  // The two lists differ only in the last y, so nothing but the closing distance can explain a
  // different result.
  const std::vector<Point> closed = {{0, 0}, {50, 50}, {0, 8}};
  const std::vector<Point> open = {{0, 0}, {50, 50}, {0, 8.01}};
  struct Row {
    const char *what, *type;
    std::vector<Point> points;
    const char *background;
    const char *fill;
    Fill_Style style;
  };
  const Row rows[] = {
      {"a red rectangle", "rectangle", {}, "#ff0000", "#ff0000", Fill_Style::Cross_Hatch},
      {"alpha 00 of eight digits", "rectangle", {}, "#ff000000", "", Fill_Style::Cross_Hatch},
      {"alpha 0 of four digits", "rectangle", {}, "#f000", "", Fill_Style::Cross_Hatch},
      {"a half-transparent fill is kept", "rectangle", {}, "#ff000080", "#ff000080", Fill_Style::Cross_Hatch},
      {"transparent", "ellipse", {}, "transparent", "", Fill_Style::Cross_Hatch},
      {"a diamond", "diamond", {}, "#0f0", "#0f0", Fill_Style::Cross_Hatch},
      {"an embeddable", "embeddable", {}, "#0f0", "#0f0", Fill_Style::Cross_Hatch},
      {"a closed line keeps alpha 00", "line", closed, "#ff000000", "#ff000000", Fill_Style::Cross_Hatch},
      {"a closed line keeps alpha 0", "line", closed, "#f000", "#f000", Fill_Style::Cross_Hatch},
      {"a closed line, transparent", "line", closed, "transparent", "", Fill_Style::Cross_Hatch},
      {"an open line", "line", open, "#ff0000", "", Fill_Style::Hachure},
      {"a closed pen stroke", "freedraw", closed, "#ff0000", "#ff0000", Fill_Style::Cross_Hatch},
      {"two points are never closed", "line", {{0, 0}, {1, 1}}, "#ff0000", "", Fill_Style::Hachure},
      {"an arrow is never filled", "arrow", closed, "#ff0000", "", Fill_Style::Hachure},
      {"nor a text", "text", {}, "#ff0000", "", Fill_Style::Hachure},
  };
  for (const Row &row : rows) {
    Element e = element(row.type, 100, 100);
    e.points = row.points;
    e.backgroundColor = row.background;
    e.fillStyle = "cross-hatch";
    const Rough_Options o = rough_options(e, false);
    EXPECT_EQ(o.fill, row.fill) << row.what;
    // Every row asks for cross-hatch, so Hachure here means that the style was never taken over.
    // An empty fill alone does not mean that: a transparent rectangle or closed line still records
    // its style.
    EXPECT_EQ(o.fill_style, row.style) << row.what;
  }
}

// Names are matched exactly and with case, and whatever is not recognised falls back to hachure
// instead of failing.
TEST(RoughOptions, FillStyleNames) {
  EXPECT_EQ(fill_style("solid"), Fill_Style::Solid);
  EXPECT_EQ(fill_style("cross-hatch"), Fill_Style::Cross_Hatch);
  EXPECT_EQ(fill_style("zigzag"), Fill_Style::Zigzag);
  EXPECT_EQ(fill_style("hachure"), Fill_Style::Hachure);
  EXPECT_EQ(fill_style("Solid"), Fill_Style::Hachure);
  EXPECT_EQ(fill_style(""), Fill_Style::Hachure);
}

// A NaN drops only its own coordinate, not the whole point. In the arrow row x is measured over 3
// and -2, and y over 4 and 9, which gives (-2, 4) to (3, 9). Where an axis has no usable value it
// falls back to the element's size, and the other axis is still measured.
TEST(LocalBox, PointsOfLinearElementsOtherwiseTheSize) {
  const double nan = std::nan("");
  struct Row {
    const char *what, *type;
    std::vector<Point> points;
    Box expected;
  };
  // The rectangle has a point at (5, 5) that must be ignored, as only linear types are measured by
  // their points.
  const Row rows[] = {
      {"a rectangle", "rectangle", {{5, 5}}, {0, 0, 30, 20}},
      {"a line", "line", {{0, 0}, {-10, 40}, {25, -5}}, {-10, -5, 25, 40}},
      {"an arrow ignores NaN points", "arrow", {{nan, nan}, {3, 4}, {nan, 9}, {-2, nan}}, {-2, 4, 3, 9}},
      {"a pen stroke", "freedraw", {{1, 2}}, {1, 2, 1, 2}},
      {"a line without points", "line", {}, {0, 0, 30, 20}},
      {"every x NaN: the width stands", "line", {{nan, 3}, {nan, 7}}, {0, 3, 30, 7}},
  };
  for (const Row &row : rows) {
    // The size of 30 x 20 is what the fallback rows show; it does not match the points on purpose.
    Element e = element(row.type, 30, 20);
    e.points = row.points;
    const Box b = local_box(e);
    // Exact equality holds because the box only picks out the smallest and largest values and
    // computes nothing.
    EXPECT_EQ(b.min_x, row.expected.min_x) << row.what;
    EXPECT_EQ(b.min_y, row.expected.min_y) << row.what;
    EXPECT_EQ(b.max_x, row.expected.max_x) << row.what;
    EXPECT_EQ(b.max_y, row.expected.max_y) << row.what;
  }
}

// Type 3 takes a quarter of the side until that quarter reaches the given value, or 32 when there
// is none, and stays there from then on. With a value of 5 the turning point is 4 x 5 = 20, so a
// side of 40 gives 5. Types 1 and 2 take the quarter without a limit and ignore the value, as the
// row with 7 shows.
TEST(CornerRadius, ByRoundnessType) {
  struct Row {
    const char *what;
    int64_t type;
    std::optional<double> value;
    double m, expected;
  };
  // At a side of 128 both branches give 32, so the radius does not jump where they meet.
  const Row rows[] = {
      {"type 3 without a value: a quarter up to 128", 3, {}, 40, 10},
      {"type 3 without a value: 32 past 128", 3, {}, 200, 32},
      {"type 3 at exactly four times the value", 3, {}, 128, 32},
      {"type 3 with a value of 5", 3, 5, 40, 5},
      {"type 1: a quarter", 1, {}, 200, 50},
      {"type 2: a quarter", 2, 7, 200, 50},
      {"an unknown type: square", 4, {}, 200, 0},
  };
  for (const Row &row : rows) EXPECT_DOUBLE_EQ(corner_radius(row.m, {row.type, row.value}), row.expected) << row.what;
}

// The radius comes from the shorter side: 40 / 4 = 10 for the first size, and 200, past 128, gives
// 32 for the second. Pieces come in pairs, the two passes of one side and then the two of the next
// corner, so index 2 is the first corner.
TEST(Shapes, RoundedRectangleHasItsCornersWhereTheRadiusSays) {
  for (const auto &[w, h, r] : {std::tuple{100.0, 40.0, 10.0}, {200.0, 200.0, 32.0}}) {
    Element e = element("rectangle", w, h);
    e.roundness = Roundness{3, {}};
    e.roughness = 0;
    const std::vector<Drawable> shapes = element_shapes(e, "#fff");
    ASSERT_EQ(shapes.size(), 1u);
    const std::vector<Piece> p = pieces(shapes[0]);
    // Each side is a double line, each corner a double cubic: 4 × 2 + 4 × 2 pieces.
    ASSERT_EQ(p.size(), 16u);
    EXPECT_TRUE(near(p[0].start, {r, 0})) << w;
    EXPECT_TRUE(near(p[0].end, {w - r, 0})) << w;
    // The top right corner: the quadratic through (w, 0) raised to a cubic.
    EXPECT_TRUE(near(p[2].start, {w - r, 0}));
    // Raising a quadratic to a cubic puts each control two thirds of the way from an end to the
    // old control. For w = 100 and r = 10 that gives (96.67, 0) and (100, 3.33).
    EXPECT_TRUE(near(p[2].c1, {w - r + 2 * r / 3, 0}));
    EXPECT_TRUE(near(p[2].c2, {w, r - 2 * r / 3}));
    EXPECT_TRUE(near(p[2].end, {w, r}));
    // The last piece comes back to where the first began, so the outline is closed.
    EXPECT_TRUE(near(p.back().end, {r, 0}));
  }
}

// The middle of each side is floor(size / 2) + 1: 101 gives 51 and 51 gives 26. Odd sizes are
// chosen because they show the rounding down as well as the added one.
TEST(Shapes, DiamondCornersAreRoundedDownHalvesPlusOne) {
  Element e = element("diamond", 101, 51);
  e.roughness = 0;
  const std::vector<Drawable> shapes = element_shapes(e, "#fff");
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].shape, 2);  // a polygon
  const std::vector<Piece> p = pieces(shapes[0]);
  // Four sides with two passes each; the even indices used below are the first passes.
  ASSERT_EQ(p.size(), 8u);
  const Point corners[4] = {{51, 0}, {101, 26}, {51, 51}, {0, 26}};
  for (int i = 0; i < 4; i++) {
    // Starting each side on one corner and ending it on the next also fixes the order, which runs
    // clockwise from the top.
    EXPECT_TRUE(near(p[2 * i].start, corners[i])) << i;
    EXPECT_TRUE(near(p[2 * i].end, corners[(i + 1) % 4])) << i;
  }
}

// Each radius is a quarter of the distance to the middle along its own axis, so the cut differs in
// x and y. The first side runs from (63.75, 7.75) to (87.25, 23.25).
TEST(Shapes, RoundedDiamondStartsBesideItsTop) {
  Element e = element("diamond", 100, 60);
  e.roundness = Roundness{2, {}};
  e.roughness = 0;
  const std::vector<Piece> p = pieces(element_shapes(e, "#fff")[0]);
  ASSERT_FALSE(p.empty());
  // tx 51, ry 31; radii 51 / 4 and 31 / 4.
  EXPECT_TRUE(near(p[0].start, {51 + 12.75, 7.75}));
  EXPECT_TRUE(near(p[0].end, {100 - 12.75, 31 - 7.75}));
  // Both controls lie on the corner itself. This is a true cubic, unlike the rounded rectangle,
  // whose controls stop at two thirds.
  EXPECT_TRUE(near(p[2].c1, {100, 31}));
  EXPECT_TRUE(near(p[2].c2, {100, 31}));
  EXPECT_TRUE(near(p[2].end, {100 - 12.75, 31 + 7.75}));
}

// The fill set has to come before the stroke set, because sets are painted in order and the
// outline must lie on top. Solid gives a filled area and hachure gives sketched lines, which are
// different kinds of set.
TEST(Shapes, PlainRectangleIsAnOutlineShapeFilledFirst) {
  Element e = element("rectangle", 80, 60);
  e.backgroundColor = "#abc";
  for (const auto &[style, kind] : {std::pair{"solid", SET_FILL}, {"hachure", SET_FILL_SKETCH}}) {
    e.fillStyle = style;
    const std::vector<Drawable> shapes = element_shapes(e, "#fff");
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].shape, 0);
    ASSERT_EQ(shapes[0].sets.size(), 2u);
    EXPECT_EQ(shapes[0].sets[0].kind, kind) << style;
    EXPECT_EQ(shapes[0].sets[1].kind, SET_STROKE);
  }
  e.strokeColor = "none";
  // A stroke of "none" removes the outline set altogether, and only the fill remains.
  EXPECT_EQ(element_shapes(e, "#fff")[0].sets.size(), 1u);
}

// Being closed is not enough for a polygon: without a visible fill the same points are drawn as an
// open polyline. Two sets are fill and outline, one set is the outline alone.
TEST(Shapes, ClosedLinesAreFilledPolygonsOpenOnesPolylines) {
  struct Row {
    const char *what;
    double end_y;
    const char *background;
    uint8_t shape;
    size_t sets;
  };
  const Row rows[] = {
      {"ends 8 apart: a filled polygon", 8, "#f00", 2, 2},
      {"ends 8.01 apart: an open polyline", 8.01, "#f00", 0, 1},
      {"transparent: an open polyline", 8, "transparent", 0, 1},
  };
  for (const Row &row : rows) {
    Element e = line_through({{0, 0}, {50, 50}, {0, row.end_y}});
    e.backgroundColor = row.background;
    const std::vector<Drawable> shapes = element_shapes(e, "#fff");
    ASSERT_EQ(shapes.size(), 1u) << row.what;
    EXPECT_EQ(shapes[0].shape, row.shape) << row.what;
    EXPECT_EQ(shapes[0].sets.size(), row.sets) << row.what;
    // The open polyline has two strokes per segment and no closing one.
    if (row.shape == 0) {
      // Three points make two segments of two passes each, so 4 pieces. A closing segment would
      // raise that to 6.
      EXPECT_EQ(pieces(shapes[0]).size(), 4u) << row.what;
    }
  }
}

// Seed 0 is treated as 1. The comparison with seed 2 is needed as well, since the first check
// would also pass if the seed had no effect.
TEST(Shapes, SeedZeroDrawsAsSeedOne) {
  Element rect = element("rectangle", 120, 80);
  rect.backgroundColor = "#0af";
  Element polyline = line_through({{0, 0}, {70, 20}, {140, -30}});
  for (Element *e : {&rect, &polyline}) {
    e->seed = 0;
    const std::vector<Drawable> zero = element_shapes(*e, "#fff");
    e->seed = 1;
    const std::vector<Drawable> one = element_shapes(*e, "#fff");
    e->seed = 2;
    const std::vector<Drawable> two = element_shapes(*e, "#fff");
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_TRUE(rough_test::same_drawable(zero[0], one[0])) << e->type;
    EXPECT_FALSE(rough_test::same_drawable(zero[0], two[0])) << e->type;
  }
}

// The corner radius is at most 16 and at most half of the shorter leg, so a leg of 20 gives 10.
// The curve enters and leaves at that distance from the corner, along the legs. A leg that is not
// horizontal is entered as if vertical: at (30, 30) the curve starts at (30, 14).
TEST(Shapes, ElbowCornersAreRoundedQuadratics) {
  struct Row {
    const char *what;
    std::vector<Point> points;
    Point enter, corner, leave;
  };
  const Row rows[] = {
      {"right then down, radius 16", {{0, 0}, {100, 0}, {100, 50}}, {84, 0}, {100, 0}, {100, 16}},
      {"a short leg: radius 10", {{0, 0}, {100, 0}, {100, 20}}, {90, 0}, {100, 0}, {100, 10}},
      {"left then up", {{100, 0}, {0, 0}, {0, -50}}, {16, 0}, {0, 0}, {0, -16}},
      {"down then left", {{0, 0}, {0, 60}, {-80, 60}}, {0, 44}, {0, 60}, {-16, 60}},
      {"a diagonal way in counts as vertical", {{0, 0}, {30, 30}, {100, 30}}, {30, 14}, {30, 30}, {46, 30}},
  };
  for (const Row &row : rows) {
    Element e = line_through(row.points, "arrow");
    e.elbowed = true;
    e.roughness = 0;
    // Without a head the line is the only drawable, which the size check below depends on.
    e.endArrowhead.clear();
    const std::vector<Drawable> shapes = element_shapes(e, "#fff");
    ASSERT_EQ(shapes.size(), 1u) << row.what;
    bool found = false;
    for (const Piece &p : pieces(shapes[0]))
      if (near(p.start, row.enter) && near(p.end, row.leave)) {
        found = true;
        const Point a = row.enter, q = row.corner, b = row.leave;
        // The controls follow the same two-thirds rule as the rounded rectangle. In the first row
        // c1 is 84 + 2 x 16 / 3 = 94.67 along the top.
        EXPECT_TRUE(near(p.c1, {a.x + 2 * (q.x - a.x) / 3, a.y + 2 * (q.y - a.y) / 3})) << row.what;
        EXPECT_TRUE(near(p.c2, {b.x + 2 * (q.x - b.x) / 3, b.y + 2 * (q.y - b.y) / 3})) << row.what;
      }
    // The checks in the loop run only for a matching piece, so a corner that is missing would pass
    // unnoticed without this.
    EXPECT_TRUE(found) << row.what;
    // The path ends on the last point.
    EXPECT_TRUE(near(pieces(shapes[0]).back().end, row.points.back())) << row.what;
  }
}

// An element with no points is treated as if it had the single point (0, 0).
TEST(Shapes, LineWithoutPointsIsDrawnFromTheOrigin) {
  Element e = element("line", 0, 0);
  e.roughness = 0;
  // A single point makes no segment of a polyline, so only the curved and elbowed forms draw.
  const std::vector<Drawable> plain = element_shapes(e, "#fff");
  ASSERT_EQ(plain.size(), 1u);
  // A drawable is still returned for the plain form; it just holds no pieces.
  EXPECT_TRUE(pieces(plain[0]).empty());
  // One round tests the curved form and the other the elbowed one, each on a fresh copy so that
  // the two settings do not mix.
  for (bool elbowed : {false, true}) {
    Element f = e;
    if (elbowed)
      f.elbowed = true;
    else
      f.roundness = Roundness{};
    const std::vector<Drawable> shapes = element_shapes(f, "#fff");
    ASSERT_EQ(shapes.size(), 1u);
    const std::vector<Piece> p = pieces(shapes[0]);
    ASSERT_FALSE(p.empty()) << elbowed;
    EXPECT_TRUE(near(p[0].start, {0, 0})) << elbowed;
  }
}

// The ends are about 2.24 apart, within the closing distance of 8. The drawable holds only the
// fill of the enclosed area, so its stroke is set to "none" and no stroke set is made.
TEST(Shapes, ClosedPenStrokeIsFilledWithoutOutline) {
  Element e = line_through({{0, 0}, {30, 0}, {30, 30}, {0, 30}, {1, 2}}, "freedraw");
  e.backgroundColor = "#ff0";
  std::vector<Drawable> shapes = element_shapes(e, "#fff");
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].options.stroke, "none");
  ASSERT_EQ(shapes[0].sets.size(), 1u);
  EXPECT_NE(shapes[0].sets[0].kind, SET_STROKE);
  e.points.back() = {0, 20};  // 20 apart: open
  // An open pen stroke has nothing to fill, so the result is empty, not a drawable without sets.
  EXPECT_TRUE(element_shapes(e, "#fff").empty());
}

// For these types the caller gets an empty list and must not index it. Unknown and empty type
// names behave the same and raise no error.
TEST(Shapes, TypesWithoutShapes) {
  for (const char *type : {"text", "image", "frame", "magicframe", "selection", "", "blob"})
    EXPECT_TRUE(element_shapes(element(type, 50, 50), "#fff").empty()) << type;
}

// Seeded elements of every type and style: the same element twice draws the same operations, and
// every shape is generated within the generator's bounds.
TEST(Shapes, SeededElementsDrawTheSameTwice) {
  // The engine has a fixed seed, so a failure comes back on the next run. The distributions, and
  // the order in which arguments are evaluated, are left to the library and the compiler, so
  // another toolchain may produce other elements. The test allows for that by comparing only
  // results of the same run.
  std::mt19937_64 rng(138);
  std::uniform_real_distribution<double> coord(-300, 300), unit(0, 1);
  const char *types[] = {"rectangle", "diamond", "ellipse", "line", "arrow", "freedraw", "iframe", "embeddable"};
  const char *fills[] = {"solid", "hachure", "cross-hatch", "zigzag"};
  const char *strokes[] = {"solid", "dashed", "dotted"};
  const char *heads[] = {"",         "arrow",           "bar",          "dot",           "circle_outline",
                         "triangle", "diamond_outline", "crowfoot_one", "crowfoot_many", "crowfoot_one_or_many",
                         "unknown"};
  for (int i = 0; i < 400; i++) {
    Element e = element(types[rng() % 8], std::abs(coord(rng)), std::abs(coord(rng)));
    e.fillStyle = fills[rng() % 4];
    e.strokeStyle = strokes[rng() % 3];
    e.backgroundColor = rng() % 3 ? "#a5d8ff" : "transparent";
    e.roughness = double(rng() % 4);
    e.strokeWidth = 1 + double(rng() % 4);
    // The range starts at -50, so negative seeds and zero can occur too.
    e.seed = int64_t(rng() % 100000) - 50;
    if (rng() % 2)
      e.roundness = Roundness{int64_t(1 + rng() % 3), {}};
    e.elbowed = rng() % 4 == 0;
    // From 0 to 5 points, which includes lines without points and with just one.
    const size_t n = rng() % 6;
    for (size_t k = 0; k < n; k++) e.points.push_back({coord(rng), coord(rng)});
    // Random points rarely end near their start, so about half of the longer lists are closed by
    // hand to reach the filled forms. At least three points are needed to count as closed.
    if (n >= 3 && rng() % 2)
      e.points.back() = e.points.front();
    e.startArrowhead = heads[rng() % 11];
    e.endArrowhead = heads[rng() % 11];
    const std::vector<Drawable> a = element_shapes(e, "#121212"), b = element_shapes(e, "#121212");
    // The sizes must match before the loop, since it uses one index for both lists.
    ASSERT_EQ(a.size(), b.size()) << i;
    for (size_t k = 0; k < a.size(); k++) {
      // The index and type in the message identify the element that failed within the sequence.
      EXPECT_TRUE(a[k].ok) << i << " " << e.type;
      EXPECT_TRUE(rough_test::same_drawable(a[k], b[k])) << i << " " << e.type;
    }
  }
}

}
