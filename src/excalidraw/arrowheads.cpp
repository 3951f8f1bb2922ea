/*
 * Builds the drawables of an arrow's head from the curve already generated for its shaft. The tip
 * and its direction come from the cubic at the chosen end, while the size comes from the element's
 * own points, so both must describe the same arrow. The points are worked out first, and the kind
 * of head then decides whether they become an ellipse, a closed polygon or loose lines. The shaft
 * must be the first drawable and stay there, because it is read again after head lines have been
 * appended.
 */
#include "excalidraw/arrowheads.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "excalidraw/point_math.h"

namespace excalidraw {

namespace {

enum class Head {
  Arrow,
  Bar,
  Circle,
  Circle_Outline,
  Triangle,
  Triangle_Outline,
  Diamond,
  Diamond_Outline,
  Crowfoot_One,
  Crowfoot_Many,
  Crowfoot_One_Or_Many,
  Other
};

// The head's size is `share` of the last segment's length, capped at `limit`; `degrees` is how far
// each side point swings from the arrow's axis.
struct Kind {
  Head head;
  double limit, share, degrees;
};

// A name not in the table, the empty one included, still gets a head: two open lines at 25
// degrees. A caller that wants no head must not ask for one.
Kind kind_of(std::string_view name) {
  struct Row {
    std::string_view name;
    Kind kind;
  };
  static constexpr Row KINDS[] = {
      {"arrow", {Head::Arrow, 25, 0.5, 20}},
      {"bar", {Head::Bar, 15, 0.5, 90}},
      {"dot", {Head::Circle, 15, 0.5, 0}},
      {"circle", {Head::Circle, 15, 0.5, 0}},
      {"circle_outline", {Head::Circle_Outline, 15, 0.5, 0}},
      {"triangle", {Head::Triangle, 15, 0.5, 25}},
      {"triangle_outline", {Head::Triangle_Outline, 15, 0.5, 25}},
      {"diamond", {Head::Diamond, 12, 0.25, 25}},
      {"diamond_outline", {Head::Diamond_Outline, 12, 0.25, 25}},
      {"crowfoot_one", {Head::Crowfoot_One, 20, 0.5, 25}},
      {"crowfoot_many", {Head::Crowfoot_Many, 20, 0.5, 25}},
      {"crowfoot_one_or_many", {Head::Crowfoot_One_Or_Many, 20, 0.5, 25}},
  };
  for (const Row &row : KINDS)
    if (row.name == name)
      return row.kind;
  return {Head::Other, 15, 0.5, 25};
}

// A missing point reads as the origin, which is the element's own (x, y), since points are
// relative to it.
Point point_at(const std::vector<Point> &points, size_t i) { return i < points.size() ? points[i] : Point{}; }

// Where the pen stands after an op, which is where the following cubic starts.
Point op_end(const Op &op) {
  if (op.kind == OP_MOVE)
    return {op.d[0], op.d[1]};
  if (op.kind == OP_CUBIC)
    return {op.d[4], op.d[5]};
  return {};
}

}

Arrowhead arrowhead_points(const Element &e, const Drawable &arrow, bool at_start, std::string_view name) {
  Arrowhead head;
  if (arrow.sets.empty())
    return head;
  // Falls back to the first set when none is a stroke.
  const Op_Set *set = &arrow.sets[0];
  for (const Op_Set &s : arrow.sets)
    if (s.kind == SET_STROKE) {
      set = &s;
      break;
    }
  const std::vector<Op> &ops = set->ops;
  if (ops.size() < 2)
    return head;
  // The cubic at the start is op 1, after the opening move. The size check above also guarantees
  // that ops[at - 1] exists.
  const size_t at = at_start ? 1 : ops.size() - 1;
  const Op &curve = ops[at];
  if (curve.kind != OP_CUBIC)
    return head;
  const Point p0 = op_end(ops[at - 1]);
  const Point p1{curve.d[0], curve.d[1]}, p2{curve.d[2], curve.d[3]}, p3{curve.d[4], curve.d[5]};

  const Point t = at_start ? p0 : p3;
  // The point 30 % of the way along the last cubic, seen from its end.
  const double k3 = std::pow(1 - 0.3, 3), k2 = 3 * std::pow(1 - 0.3, 2) * 0.3, k1 = 3 * (1 - 0.3) * std::pow(0.3, 2),
               k0 = std::pow(0.3, 3);
  // The weights are 0.343, 0.441, 0.189 and 0.027 at both ends of the arrow. On an even straight
  // cubic from 0 to 90 B is 63: 27 from the end tip, but 63 from the start tip.
  const Point B{k3 * p3.x + k2 * p2.x + k1 * p1.x + k0 * p0.x, k3 * p3.y + k2 * p2.y + k1 * p1.y + k0 * p0.y};
  const double reach = distance(t, B);
  // A click without a drag, or control points on the tip: there is no direction to point the head
  // in. B is then t up to the rounding of its sum, so a distance within that rounding counts as none.
  const double scale = std::max({1.0, std::abs(t.x), std::abs(t.y)});
  // Written as a negated comparison so that a NaN reach is refused too.
  if (!(reach > 1e-9 * scale) || !std::isfinite(reach))
    return head;
  const Point u = mul(sub(t, B), 1 / reach);

  const std::vector<Point> &pts = e.points;
  double length = 0;
  if (!pts.empty()) {
    const Point a = at_start ? pts[0] : pts.back();
    const Point b = at_start ? point_at(pts, 1) : (pts.size() >= 2 ? pts[pts.size() - 2] : Point{});
    length = distance(a, b);
  }
  const Kind kind = kind_of(name);
  // For "arrow", a last segment of 30 gives min(25, 15) = 15, and one of 100 gives 25.
  const double size = std::min(kind.limit, length * kind.share);
  const Point base = sub(t, mul(u, size));

  if (kind.head == Head::Circle || kind.head == Head::Circle_Outline) {
    head.ok = true;
    head.p[0] = t;
    head.diameter = distance(base, t) + e.strokeWidth - 2;
    return head;
  }
  const double a = (kind.degrees * PI) / 180;
  head.ok = true;
  // The crow's feet spread the other way round: they fan out from the base towards the tip, so
  // p[0] is the base and not the tip.
  if (kind.head == Head::Crowfoot_Many || kind.head == Head::Crowfoot_One_Or_Many) {
    head.p[0] = base;
    head.p[1] = add(base, rotated(sub(t, base), -a));
    head.p[2] = add(base, rotated(sub(t, base), a));
    return head;
  }
  // The base swung about the tip to either side. At the 90 degrees of "bar" both points lie square
  // to the arrow, so the two lines to the tip form one straight bar.
  const Point q3 = add(t, rotated(sub(base, t), -a));
  const Point q4 = add(t, rotated(sub(base, t), a));
  // The far corner lies 2 * size from the tip, towards the neighbouring point of the element and
  // not along the curve. With a share of 0.25 the diamond thus covers at most half the segment.
  if (kind.head == Head::Diamond || kind.head == Head::Diamond_Outline) {
    Point far;
    if (at_start) {
      const Point p = point_at(pts, 1);
      const double phi = std::atan2(p.y - p0.y, p.x - p0.x);
      far = {p0.x + 2 * size * std::cos(phi), p0.y + 2 * size * std::sin(phi)};
    } else {
      const Point p = pts.size() >= 2 ? pts[pts.size() - 2] : Point{};
      const double phi = std::atan2(p3.y - p.y, p3.x - p.x);
      far = {p3.x - 2 * size * std::cos(phi), p3.y - 2 * size * std::sin(phi)};
    }
    head.p[0] = t, head.p[1] = q3, head.p[2] = far, head.p[3] = q4;
    return head;
  }
  head.p[0] = t, head.p[1] = q3, head.p[2] = q4;
  return head;
}

void arrowhead_shapes(std::vector<Drawable> &drawables, const Element &e, bool at_start, std::string_view name,
                      Rough_Options &options, std::string_view canvas) {
  if (drawables.empty())
    return;
  const Arrowhead head = arrowhead_points(e, drawables[0], at_start, name);
  if (!head.ok)
    return;
  const Head kind = kind_of(name).head;
  const Point *P = head.p;
  // The closed heads: filled with the stroke colour, or with the canvas for the outlined kinds.
  auto filled = [&](bool outline, double max_roughness) {
    options.dash[0] = options.dash[1] = 0;
    Rough_Options copy = options;
    copy.fill = outline ? std::string(canvas) : e.strokeColor;
    copy.fill_style = Fill_Style::Solid;
    copy.roughness = std::min(copy.roughness, max_roughness);
    return copy;
  };
  switch (kind) {
  case Head::Circle:
  case Head::Circle_Outline: {
    Rough_Options copy = filled(kind == Head::Circle_Outline, 0.5);
    copy.stroke = e.strokeColor;
    drawables.push_back(gen_ellipse(copy, P[0].x, P[0].y, head.diameter, head.diameter));
    return;
  }
  case Head::Triangle:
  case Head::Triangle_Outline:
    drawables.push_back(gen_polygon({P[0], P[1], P[2], P[0]}, filled(kind == Head::Triangle_Outline, 1)));
    return;
  case Head::Diamond:
  case Head::Diamond_Outline:
    drawables.push_back(gen_polygon({P[0], P[1], P[2], P[3], P[0]}, filled(kind == Head::Diamond_Outline, 1)));
    return;
  // Returns before the dash and roughness are touched, so this bar is drawn with the record
  // exactly as it came in.
  case Head::Crowfoot_One: drawables.push_back(gen_line(options, P[1].x, P[1].y, P[2].x, P[2].y)); return;
  default: break;
  }
  // Only a dotted arrow gets a dashed head, with 1.5 and 6 for a stroke width of 2; a dashed
  // arrow's head is solid.
  if (e.strokeStyle == "dotted")
    options.dash[0] = 1.5, options.dash[1] = e.strokeWidth + 4;
  else
    options.dash[0] = options.dash[1] = 0;
  options.roughness = std::min(options.roughness, 1.0);
  drawables.push_back(gen_line(options, P[1].x, P[1].y, P[0].x, P[0].y));
  drawables.push_back(gen_line(options, P[2].x, P[2].y, P[0].x, P[0].y));
  if (kind == Head::Crowfoot_One_Or_Many) {
    // Same limit and share as the fan, so the bar crosses at a matching size near the fan's base.
    const Arrowhead one = arrowhead_points(e, drawables[0], at_start, "crowfoot_one");
    if (one.ok)
      drawables.push_back(gen_line(options, one.p[1].x, one.p[1].y, one.p[2].x, one.p[2].y));
  }
}

}
