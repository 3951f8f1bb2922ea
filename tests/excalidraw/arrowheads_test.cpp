// Arrowheads: placed on the generated path's real end and direction, sized from the arrow's last
// segment, and drawn with the options the two heads of one arrow share.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "excalidraw/arrowheads.h"
#include "excalidraw/point_math.h"
#include "excalidraw/shapes.h"

using namespace excalidraw;

namespace {

constexpr double DEG = 3.14159265358979323846 / 180;

Element arrow(std::vector<Point> points, double roughness = 0) {
  Element e;
  e.type = "arrow";
  e.points = std::move(points);
  e.width = 100, e.height = 100;  // large enough to keep the roughness
  e.roughness = roughness;
  e.seed = 4242;
  e.endArrowhead = "arrow";
  return e;
}

Point end_of(const Drawable &d) {
  const Op &op = d.sets[0].ops.back();
  return {op.d[4], op.d[5]};
}

// The angle at `at` between the directions to a and to b, in degrees.
double angle_at(Point at, Point a, Point b) {
  const double ax = a.x - at.x, ay = a.y - at.y, bx = b.x - at.x, by = b.y - at.y;
  return std::acos((ax * bx + ay * by) / (std::hypot(ax, ay) * std::hypot(bx, by))) / DEG;
}

// The first point and the last end point of a drawable's first set.
Point first_of(const Drawable &d) { return {d.sets[0].ops[0].d[0], d.sets[0].ops[0].d[1]}; }

TEST(Arrowheads, TipIsTheGeneratedEndAndTheDirectionItsLastCubic) {
  // From roughness 2 the drawn end is displaced, and below it the end stays but the last cubic still
  // wobbles: either way the head follows what was drawn, not the element's points.
  for (double roughness : {1.5, 2.5}) {
    const Element e = arrow({{0, 0}, {60, 30}, {160, 30}}, roughness);
    const std::vector<Drawable> shapes = element_shapes(e, "#fff");
    ASSERT_EQ(shapes.size(), 3u);
    const std::vector<Op> &ops = shapes[0].sets[0].ops;
    const Op &last = ops.back(), &before = ops[ops.size() - 2];
    const Point t = end_of(shapes[0]);
    const Point p0{before.d[0], before.d[1]}, p1{last.d[0], last.d[1]}, p2{last.d[2], last.d[3]};
    const Point B{0.343 * t.x + 0.441 * p2.x + 0.189 * p1.x + 0.027 * p0.x,
                  0.343 * t.y + 0.441 * p2.y + 0.189 * p1.y + 0.027 * p0.y};
    const bool displaced = roughness >= 2;
    EXPECT_EQ(t.x != 160, displaced) << roughness;
    const Arrowhead head = arrowhead_points(e, shapes[0], false, "arrow");
    ASSERT_TRUE(head.ok);
    EXPECT_EQ(head.p[0].x, t.x);
    EXPECT_EQ(head.p[0].y, t.y);
    // Both sides 25 back from the tip (the last segment is 100 long), 20 degrees off the way back to
    // B, which is not along the element's last segment.
    EXPECT_GT(std::abs(B.y - t.y), 1e-6) << roughness;
    for (int side : {1, 2}) {
      EXPECT_NEAR(distance(head.p[side], t), 25, 1e-9);
      EXPECT_NEAR(angle_at(t, head.p[side], B), 20, 1e-9);
    }
    EXPECT_NEAR(angle_at(t, head.p[1], head.p[2]), 40, 1e-9);
    // The heads' strokes run from the side points to the tip, undisplaced below roughness 2.
    if (!displaced) {
      EXPECT_EQ(first_of(shapes[1]).x, head.p[1].x);
      EXPECT_EQ(first_of(shapes[2]).y, head.p[2].y);
      EXPECT_EQ(end_of(shapes[1]).x, t.x);
      EXPECT_EQ(end_of(shapes[2]).y, t.y);
    }
  }
}

TEST(Arrowheads, SizeAngleAndPointsByKind) {
  struct Row {
    const char *kind;
    double length;
    double size;     // distance of the side points (or the base) from the tip
    double degrees;  // angle of each side off the shaft
  };
  const Row rows[] = {
      {"arrow", 100, 25, 20},
      {"arrow", 30, 15, 20},
      {"bar", 100, 15, 90},
      {"triangle", 100, 15, 25},
      {"triangle_outline", 20, 10, 25},
      {"diamond", 100, 12, 25},
      {"diamond", 40, 10, 25},
      {"diamond_outline", 100, 12, 25},
      {"crowfoot_one", 100, 20, 25},
      {"nonsense", 100, 15, 25},
      {"", 100, 15, 25},
  };
  for (const Row &row : rows) {
    const Element e = arrow({{0, 0}, {row.length, 0}});
    const std::vector<Drawable> shapes = element_shapes(e, "#fff");
    const Arrowhead head = arrowhead_points(e, shapes[0], false, row.kind);
    ASSERT_TRUE(head.ok) << row.kind;
    const Point t = head.p[0];
    EXPECT_NEAR(t.x, row.length, 1e-12) << row.kind;
    const Point back{t.x - 1, t.y};
    const int second = std::string_view(row.kind).starts_with("diamond") ? 3 : 2;
    EXPECT_NEAR(distance(head.p[1], t), row.size, 1e-9) << row.kind << " " << row.length;
    EXPECT_NEAR(distance(head.p[second], t), row.size, 1e-9) << row.kind << " " << row.length;
    EXPECT_NEAR(angle_at(t, head.p[1], back), row.degrees, 1e-9) << row.kind;
    EXPECT_NEAR(angle_at(t, head.p[second], back), row.degrees, 1e-9) << row.kind;
    if (second == 3) {  // the far corner, twice the size back along the last segment
      EXPECT_NEAR(head.p[2].x, row.length - 2 * row.size, 1e-9) << row.kind;
      EXPECT_NEAR(head.p[2].y, 0, 1e-9) << row.kind;
    }
  }
}

TEST(Arrowheads, CrowfootManyFansOutFromTheBase) {
  const Element e = arrow({{0, 0}, {0, 100}});
  const std::vector<Drawable> shapes = element_shapes(e, "#fff");
  for (const char *kind : {"crowfoot_many", "crowfoot_one_or_many"}) {
    const Arrowhead head = arrowhead_points(e, shapes[0], false, kind);
    ASSERT_TRUE(head.ok);
    EXPECT_NEAR(head.p[0].x, 0, 1e-9);
    EXPECT_NEAR(head.p[0].y, 80, 1e-9);  // the base, 20 back from the tip
    for (int side : {1, 2}) {
      EXPECT_NEAR(distance(head.p[side], head.p[0]), 20, 1e-9);
      EXPECT_NEAR(angle_at(head.p[0], head.p[side], {0, 100}), 25, 1e-9);
    }
  }
}

TEST(Arrowheads, StartHeadPointsBackAlongTheFirstSegment) {
  Element e = arrow({{0, 0}, {100, 0}});
  e.startArrowhead = "diamond";
  const std::vector<Drawable> shapes = element_shapes(e, "#fff");
  const Arrowhead head = arrowhead_points(e, shapes[0], true, "diamond");
  ASSERT_TRUE(head.ok);
  EXPECT_NEAR(head.p[0].x, 0, 1e-12);
  EXPECT_NEAR(head.p[2].x, 24, 1e-9);  // the far corner lies along the arrow, toward point 1
  EXPECT_NEAR(head.p[1].x, 12 * std::cos(25 * DEG), 1e-9);
}

TEST(Arrowheads, CirclesHaveTheDiameterAndFill) {
  for (const auto &[kind, fill] : {std::pair{"circle", "#1e1e1e"}, {"dot", "#1e1e1e"}, {"circle_outline", "#121212"}}) {
    Element e = arrow({{0, 0}, {100, 0}}, 3);
    e.strokeWidth = 2;
    e.endArrowhead = kind;
    const std::vector<Drawable> shapes = element_shapes(e, "#121212");
    ASSERT_EQ(shapes.size(), 2u) << kind;
    EXPECT_NEAR(arrowhead_points(e, shapes[0], false, kind).diameter, 15, 1e-9) << kind;
    const Rough_Options &o = shapes[1].options;
    EXPECT_EQ(o.fill, fill) << kind;
    EXPECT_EQ(o.fill_style, Fill_Style::Solid) << kind;
    EXPECT_EQ(o.stroke, "#1e1e1e") << kind;
    EXPECT_EQ(o.roughness, 0.5) << kind;
  }
  Element wide = arrow({{0, 0}, {100, 0}});
  wide.strokeWidth = 6;
  EXPECT_NEAR(arrowhead_points(wide, element_shapes(wide, "#fff")[0], false, "dot").diameter, 19, 1e-9);
}

TEST(Arrowheads, ClosedHeadsAreFilledWithStrokeOrCanvas) {
  for (const auto &[kind, fill, corners] : {std::tuple{"triangle", "#1e1e1e", 3},
                                            {"triangle_outline", "#fafafa", 3},
                                            {"diamond", "#1e1e1e", 4},
                                            {"diamond_outline", "#fafafa", 4}}) {
    Element e = arrow({{0, 0}, {100, 0}}, 3);
    e.endArrowhead = kind;
    const std::vector<Drawable> shapes = element_shapes(e, "#fafafa");
    ASSERT_EQ(shapes.size(), 2u) << kind;
    EXPECT_EQ(shapes[1].shape, 2) << kind;
    EXPECT_EQ(shapes[1].options.fill, fill) << kind;
    EXPECT_EQ(shapes[1].options.roughness, 1) << kind;
    // A closed polygon through tip, sides (and far corner), back to the tip: one double line per edge.
    size_t moves = 0;
    for (const Op &op : shapes[1].sets.back().ops) moves += op.kind == OP_MOVE;
    EXPECT_EQ(moves, size_t(2 * (corners + 1))) << kind;
  }
}

TEST(Arrowheads, DashOfHeadStrokes) {
  struct Row {
    const char *what, *style, *start, *end;
    double dash0, dash1;  // of the last head drawable
  };
  const Row rows[] = {
      {"dotted: finer dots", "dotted", "", "arrow", 1.5, 6},
      {"dashed: solid", "dashed", "", "arrow", 0, 0},
      {"solid: solid", "solid", "", "bar", 0, 0},
      {"crowfoot_one keeps the body's dash", "dashed", "", "crowfoot_one", 8, 10},
      {"after a dot start it is solid", "dashed", "dot", "crowfoot_one", 0, 0},
      {"after a triangle start too", "dashed", "triangle", "crowfoot_one", 0, 0},
      {"after an arrow start on dotted: the heads' dots", "dotted", "arrow", "crowfoot_one", 1.5, 6},
  };
  for (const Row &row : rows) {
    Element e = arrow({{0, 0}, {100, 0}});
    e.strokeWidth = 2;
    e.strokeStyle = row.style;
    e.startArrowhead = row.start;
    e.endArrowhead = row.end;
    const std::vector<Drawable> shapes = element_shapes(e, "#fff");
    ASSERT_GE(shapes.size(), 2u) << row.what;
    EXPECT_EQ(shapes.back().options.dash[0], row.dash0) << row.what;
    EXPECT_EQ(shapes.back().options.dash[1], row.dash1) << row.what;
    // The body keeps its own dash.
    const std::string_view style = row.style;
    EXPECT_EQ(shapes[0].options.dash[0], style == "dashed" ? 8 : style == "dotted" ? 1.5 : 0) << row.what;
  }
}

TEST(Arrowheads, HeadCountsAndSharedRoughness) {
  struct Row {
    const char *start, *end;
    size_t drawables;
    double last_roughness;  // of the last head drawn
  };
  const Row rows[] = {
      {"", "arrow", 3, 1},           {"arrow", "arrow", 5, 1},           {"", "", 1, 3},
      {"dot", "", 2, 0.5},           {"", "crowfoot_one", 2, 3},     // it draws with the record as it finds it
      {"bar", "crowfoot_one", 4, 1}, {"dot", "crowfoot_one", 3, 3},  // a circle caps only its own copy
      {"", "crowfoot_many", 3, 1},   {"", "crowfoot_one_or_many", 4, 1}, {"bar", "triangle", 4, 1},
  };
  for (const Row &row : rows) {
    Element e = arrow({{0, 0}, {50, 50}, {150, 50}}, 3);
    e.startArrowhead = row.start;
    e.endArrowhead = row.end;
    const std::vector<Drawable> shapes = element_shapes(e, "#fff");
    ASSERT_EQ(shapes.size(), row.drawables) << row.start << "/" << row.end;
    EXPECT_EQ(shapes[0].options.roughness, 3);
    EXPECT_EQ(shapes.back().options.roughness, row.last_roughness) << row.start << "/" << row.end;
  }
  // Lines have no heads, whatever their fields say.
  Element line = arrow({{0, 0}, {100, 0}});
  line.type = "line";
  line.startArrowhead = "arrow";
  EXPECT_EQ(element_shapes(line, "#fff").size(), 1u);
}

TEST(Arrowheads, SizedFromTheOriginWhenThereIsOnePoint) {
  // The element's single point is (30, 40): its segment runs from (0, 0), 50 long.
  Drawable d;
  Op_Set set;
  Op move, cubic;
  move.kind = OP_MOVE;
  cubic.kind = OP_CUBIC;
  cubic.d[0] = 10, cubic.d[1] = 10, cubic.d[2] = 20, cubic.d[3] = 30, cubic.d[4] = 30, cubic.d[5] = 40;
  set.ops = {move, cubic};
  d.sets.push_back(set);
  struct Row {
    std::vector<Point> points;
    const char *kind;
    double size;
  };
  const Row rows[] = {
      {{{30, 40}}, "arrow", 25}, {{{30, 40}}, "crowfoot_one", 20}, {{{6, 8}}, "arrow", 5}, {{}, "arrow", 0}};
  for (const Row &row : rows) {
    const Arrowhead head = arrowhead_points(arrow(row.points), d, false, row.kind);
    ASSERT_TRUE(head.ok);
    EXPECT_NEAR(distance(head.p[1], {30, 40}), row.size, 1e-9) << row.kind << " " << row.points.size();
  }
}

// A zero-length arrow (a click without a drag) has no direction at its end: no head, and nothing
// made of NaN.
TEST(Arrowheads, NoHeadWithoutADirection) {
  for (const char *kind : {"arrow", "dot", "triangle", "diamond", "crowfoot_one_or_many"}) {
    Element e = arrow({{10, 10}, {10, 10}});
    e.startArrowhead = kind;
    e.endArrowhead = kind;
    const std::vector<Drawable> shapes = element_shapes(e, "#fff");
    EXPECT_EQ(shapes.size(), 1u) << kind;
    EXPECT_FALSE(arrowhead_points(e, shapes[0], false, kind).ok) << kind;
    EXPECT_FALSE(arrowhead_points(e, shapes[0], true, kind).ok) << kind;
  }
  // The same when the coordinates are not finite.
  const double inf = std::numeric_limits<double>::infinity();
  Element far = arrow({{0, 0}, {inf, 0}});
  const std::vector<Drawable> shapes = element_shapes(far, "#fff");
  if (!shapes.empty() && shapes[0].ok) {
    EXPECT_FALSE(arrowhead_points(far, shapes[0], false, "arrow").ok);
  }
}

TEST(Arrowheads, NoHeadWithoutACurveAtThatEnd) {
  const Element e = arrow({{0, 0}, {100, 0}});
  Drawable empty;
  EXPECT_FALSE(arrowhead_points(e, empty, false, "arrow").ok);
  Drawable lines;
  Op_Set set;
  Op a, b;
  a.kind = OP_MOVE;
  b.kind = OP_LINE;
  b.d[0] = 100;
  set.ops = {a, b};
  lines.sets.push_back(set);
  EXPECT_FALSE(arrowhead_points(e, lines, false, "arrow").ok);
  EXPECT_FALSE(arrowhead_points(e, lines, true, "arrow").ok);
  set.ops = {a};
  lines.sets[0] = set;
  EXPECT_FALSE(arrowhead_points(e, lines, false, "arrow").ok);
  // A single point of a straight arrow makes no segment, so no curve to place a head on.
  Element dot = arrow({{30, 40}});
  EXPECT_EQ(element_shapes(dot, "#fff").size(), 1u);
}

TEST(Arrowheads, TheFirstStrokeSetIsUsed) {
  // A fill set ahead of the stroke (a filled curve) is passed over.
  const Element e = arrow({{0, 0}, {100, 0}});
  Drawable d;
  Op_Set fill, stroke;
  fill.kind = SET_FILL;
  Op m, c;
  m.kind = OP_MOVE;
  fill.ops = {m, m};
  stroke.kind = SET_STROKE;
  c.kind = OP_CUBIC;
  c.d[0] = 30, c.d[2] = 60, c.d[4] = 100;
  stroke.ops = {m, c};
  d.sets = {fill, stroke};
  const Arrowhead head = arrowhead_points(e, d, false, "arrow");
  ASSERT_TRUE(head.ok);
  EXPECT_EQ(head.p[0].x, 100);
}

}
