/*
 * Maps an element's type and style to drawables from the rough generator. element_shapes picks a
 * builder by type; the builder lays out a path or polygon in the element's own coordinates, with
 * the origin at its x and y, and passes it on with the options from rough_options. An empty `fill`
 * in those options means no fill, which linear_shapes relies on to choose between a polygon and an
 * open path. local_box and corner_radius stand apart from this flow, since label placement and the
 * SVG writer need the same geometry.
 */
#include "excalidraw/shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "excalidraw/arrowheads.h"
#include "excalidraw/point_math.h"

namespace excalidraw {

namespace {

// What an element's options start from before its style is applied.
Rough_Options fresh_options() {
  // rough_options overwrites many of these; the randomness offset, bowing, curve tightness, step
  // count, hachure angle and fill roughness gain reach the generator as set here.
  Rough_Options o;
  o.max_randomness_offset = 2;
  o.roughness = 1;
  o.bowing = 1;
  o.stroke = "#000";
  o.stroke_width = 1;
  o.curve_tightness = 0;
  o.curve_fitting = 0.95;
  o.curve_step_count = 9;
  o.fill_style = Fill_Style::Hachure;
  o.fill_weight = -1;
  o.hachure_angle = -41;
  o.hachure_gap = -1;
  o.seed = 0;
  o.fill_shape_roughness_gain = 0.8;
  return o;
}

bool is_one_of(std::string_view s, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

// A stroke whose ends meet (within 8 units) encloses an area that can be filled.
bool closed_stroke(const std::vector<Point> &points) {
  // One or two points enclose nothing, however close together they are.
  if (points.size() < 3)
    return false;
  const Point a = points.front(), b = points.back();
  // Ends at (0, 0) and (3, 4) are 5 apart and count as closed; (0, 0) and (6, 8) are 10 apart and
  // do not.
  return distance(a, b) <= 8;
}

// A colour whose alpha digits are zero (#rgb0, #rrggbb00) paints nothing.
bool fully_transparent(std::string_view c) {
  return c == "transparent" || (c.size() == 5 && c[4] == '0') || (c.size() == 9 && c[7] == '0' && c[8] == '0');
}

// The quadratic from the current point through `q` to `p`, raised to a cubic.
void quadratic(std::vector<Seg> &segments, Point p0, Point q, Point p) {
  // Each control point sits two thirds of the way from its end to `q`, which reproduces the
  // quadratic exactly. From (0, 0) through (3, 0) to (3, 3) they are (2, 0) and (3, 1). `p0` must
  // be where the path currently ends.
  path_cubic(segments, {p0.x + (2 * (q.x - p0.x)) / 3, p0.y + (2 * (q.y - p0.y)) / 3},
             {p.x + (2 * (q.x - p.x)) / 3, p.y + (2 * (q.y - p.y)) / 3}, p);
}

// A line heads along x when it moves further across than up or down (ties going left count too).
bool horizontal(Point from, Point to) {
  const double dx = to.x - from.x, dy = std::abs(to.y - from.y);
  // From (0, 0), a step to (5, 5) is vertical but one to (-5, 5) is horizontal; a step of zero
  // length counts as horizontal.
  return dy < dx || dx <= -dy;
}

// Needs at least one point, which linear_shapes ensures. Every interior point is replaced by a
// line that stops short of it and a quadratic that bends around it; the two end points are kept.
std::vector<Seg> elbow_segments(const std::vector<Point> &pts) {
  std::vector<Seg> segments;
  path_move(segments, pts[0]);
  for (size_t i = 1; i + 1 < pts.size(); i++) {
    const Point prev = pts[i - 1], cur = pts[i], next = pts[i + 1];
    double corner = 16;
    // Using at most half of each neighbouring segment keeps two successive corners from
    // overlapping. Segments of 20 and 100 give min(16, 10, 50) = 10.
    for (double d : {distance(next, cur) * 0.5, distance(cur, prev) * 0.5})
      if (!std::isnan(d))
        corner = std::min(corner, d);
    // `a` lies before the corner on the incoming line, `b` after it on the outgoing one. Going (0,
    // 0), (100, 0), (100, 50) the corner is 16, so a = (84, 0) and b = (100, 16).
    Point a, b;
    if (horizontal(prev, cur))
      a = {prev.x < cur.x ? cur.x - corner : cur.x + corner, cur.y};
    else
      a = {cur.x, prev.y < cur.y ? cur.y - corner : cur.y + corner};
    if (horizontal(cur, next))
      b = {cur.x <= next.x ? cur.x + corner : cur.x - corner, cur.y};
    else
      b = {cur.x, cur.y <= next.y ? cur.y + corner : cur.y - corner};
    path_line(segments, a);
    quadratic(segments, a, cur, b);
  }
  path_line(segments, pts.back());
  return segments;
}

// Moves the drawable in; a braced initializer list would copy it, because its elements are const.
std::vector<Drawable> one(Drawable d) {
  std::vector<Drawable> list;
  list.push_back(std::move(d));
  return list;
}

std::vector<Drawable> rectangle_shapes(const Element &e) {
  const double w = e.width, h = e.height;
  if (!e.roundness) {
    // The plain rectangle is the closed polygon of its corners, drawn as an outline shape.
    Drawable d = gen_polygon({{0, 0}, {w, 0}, {w, h}, {0, h}}, rough_options(e, false));
    // write_drawable adds the even-odd fill rule only when `shape` is not 0, so the plain
    // rectangle's fill goes without it.
    d.shape = 0;
    return one(std::move(d));
  }
  // The shorter side sets the radius for all four corners. The path then runs along the top,
  // right, bottom and left sides, each corner being a quadratic pulled towards the true corner.
  const double r = corner_radius(std::min(w, h), *e.roundness);
  std::vector<Seg> s;
  path_move(s, {r, 0});
  path_line(s, {w - r, 0});
  quadratic(s, {w - r, 0}, {w, 0}, {w, r});
  path_line(s, {w, h - r});
  quadratic(s, {w, h - r}, {w, h}, {w - r, h});
  path_line(s, {r, h});
  quadratic(s, {r, h}, {0, h}, {0, h - r});
  path_line(s, {0, r});
  quadratic(s, {0, r}, {0, 0}, {r, 0});
  return one(gen_path(s, rough_options(e, true)));
}

std::vector<Drawable> diamond_shapes(const Element &e) {
  const double w = e.width, h = e.height;
  // The top and bottom corners share tx, the left and right ones share ry. A width of 101 gives tx
  // = 51, and so does 100.
  const double tx = std::floor(w / 2) + 1, ry = std::floor(h / 2) + 1;
  if (!e.roundness)
    return one(gen_polygon({{tx, 0}, {w, ry}, {tx, h}, {0, ry}}, rough_options(e, false)));
  // The corners are cut by separate amounts across and down, taken from the half width and half
  // height. Both control points of each cubic lie on the sharp corner itself.
  const double vr = corner_radius(std::abs(tx), *e.roundness), hr = corner_radius(std::abs(ry), *e.roundness);
  std::vector<Seg> s;
  path_move(s, {tx + vr, hr});
  path_line(s, {w - vr, ry - hr});
  path_cubic(s, {w, ry}, {w, ry}, {w - vr, ry + hr});
  path_line(s, {tx + vr, h - hr});
  path_cubic(s, {tx, h}, {tx, h}, {tx - vr, h - hr});
  path_line(s, {vr, ry + hr});
  path_cubic(s, {0, ry}, {0, ry}, {vr, ry - hr});
  path_line(s, {tx - vr, hr});
  path_cubic(s, {tx, 0}, {tx, 0}, {tx + vr, hr});
  return one(gen_path(s, rough_options(e, true)));
}

std::vector<Drawable> freedraw_shapes(const Element &e) {
  if (!closed_stroke(e.points))
    return {};
  Rough_Options o = rough_options(e, false);
  // Only the fill is wanted here: write_element draws the visible line separately from
  // freedraw_outline.
  o.stroke = "none";
  return one(gen_curve(simplify(e.points, 0.75), o));
}

}

Fill_Style fill_style(std::string_view name) {
  if (name == "solid")
    return Fill_Style::Solid;
  if (name == "cross-hatch")
    return Fill_Style::Cross_Hatch;
  if (name == "zigzag")
    return Fill_Style::Zigzag;
  return Fill_Style::Hachure;
}

Rough_Options rough_options(const Element &e, bool preserve) {
  Rough_Options o = fresh_options();
  const bool solid = e.strokeStyle == "solid";
  // The gap grows with the stroke width: at width 2, dashed gives 8 and 10, dotted gives 1.5 and
  // 8.
  if (e.strokeStyle == "dashed")
    o.dash[0] = 8, o.dash[1] = e.strokeWidth + 8;
  else if (e.strokeStyle == "dotted")
    o.dash[0] = 1.5, o.dash[1] = e.strokeWidth + 6;
  o.disable_multi_stroke = !solid;
  o.stroke_width = solid ? e.strokeWidth : e.strokeWidth + 0.5;

  // Small shapes are drawn smoother, or the wobble would swallow them.
  const double lo = std::min(e.width, e.height), hi = std::max(e.width, e.height);
  const bool linear = e.type == "arrow" || e.type == "line";
  // A 100 by 30 shape keeps its roughness. A plain 40 by 40 one with roughness 2 drops to 1, and
  // one whose longer side is below 10 drops to about 0.67. The 2.5 cap applies only to these
  // reduced values.
  const bool keep = (lo >= 20 && hi >= 50) ||
                    (lo >= 15 && e.roundness &&
                     is_one_of(e.type, {"rectangle", "diamond", "line", "arrow", "image", "iframe", "embeddable"})) ||
                    (linear && hi >= 50);
  o.roughness = keep ? e.roughness : std::min(e.roughness / (hi < 10 ? 3 : 2), 2.5);

  o.stroke = e.strokeColor;
  o.curve_fitting = e.type == "ellipse" ? 1 : 0.95;
  o.fill_weight = e.strokeWidth * 0.5;
  o.hachure_gap = e.strokeWidth * 4;
  o.seed = e.seed;
  // Tests the element's own roughness, not the reduced one, so shrinking a shape does not change
  // whether its vertices are kept.
  o.preserve_vertices = preserve || e.roughness < 2;

  if (is_one_of(e.type, {"rectangle", "diamond", "ellipse", "iframe", "embeddable"})) {
    o.fill_style = fill_style(e.fillStyle);
    if (!fully_transparent(e.backgroundColor))
      o.fill = e.backgroundColor;
  } else if ((e.type == "line" || e.type == "freedraw") && closed_stroke(e.points)) {
    o.fill_style = fill_style(e.fillStyle);
    if (e.backgroundColor != "transparent")
      o.fill = e.backgroundColor;
  }
  return o;
}

Box local_box(const Element &e) {
  Box box{0, 0, e.width, e.height};
  if (e.points.empty() || !is_one_of(e.type, {"line", "arrow", "freedraw"}))
    return box;
  constexpr double INF = std::numeric_limits<double>::infinity();
  // Starts inside out, so the first number on an axis sets both of its bounds. The points (0, 0)
  // and (-30, 40) give -30 to 0 across and 0 to 40 down.
  Box b{INF, INF, -INF, -INF};
  for (const Point &p : e.points) {
    if (!std::isnan(p.x))
      b.min_x = std::min(b.min_x, p.x), b.max_x = std::max(b.max_x, p.x);
    if (!std::isnan(p.y))
      b.min_y = std::min(b.min_y, p.y), b.max_y = std::max(b.max_y, p.y);
  }
  // Every coordinate NaN along an axis: nothing to bound, so the stored size stands.
  if (b.min_x > b.max_x)
    b.min_x = 0, b.max_x = e.width;
  if (b.min_y > b.max_y)
    b.min_y = 0, b.max_y = e.height;
  return b;
}

double corner_radius(double m, const Roundness &roundness) {
  if (roundness.type == 1 || roundness.type == 2)
    return m * 0.25;
  if (roundness.type == 3) {
    const double v = roundness.value ? *roundness.value : 32;
    // The two rules meet at m = 4v, so the radius never jumps: with 32, a side of 100 gives 25,
    // 128 gives 32 and 200 still 32.
    return m <= v * 4 ? m * 0.25 : v;
  }
  return 0;
}

std::vector<Drawable> linear_shapes(const Element &e, std::string_view background) {
  Rough_Options options = rough_options(e, false);
  // The builders get at least one point, as elbow_segments reads the first without checking.
  const std::vector<Point> points = e.points.empty() ? std::vector<Point>{{0, 0}} : e.points;
  std::vector<Drawable> list;
  // The order is the precedence: an elbowed line ignores roundness, and a rounded one is drawn as
  // a curve even when it has a fill.
  if (e.elbowed)
    list.push_back(gen_path(elbow_segments(points), rough_options(e, true)));
  else if (e.roundness)
    list.push_back(gen_curve(points, options));
  else if (!options.fill.empty())
    list.push_back(gen_polygon(points, options));
  else
    list.push_back(gen_linear_path(points, options));
  if (e.type == "arrow") {
    if (!e.startArrowhead.empty())
      arrowhead_shapes(list, e, true, e.startArrowhead, options, background);
    if (!e.endArrowhead.empty())
      arrowhead_shapes(list, e, false, e.endArrowhead, options, background);
  }
  return list;
}

std::vector<Drawable> element_shapes(const Element &e, std::string_view background) {
  if (is_one_of(e.type, {"rectangle", "iframe", "embeddable"}))
    return rectangle_shapes(e);
  if (e.type == "diamond")
    return diamond_shapes(e);
  if (e.type == "ellipse")
    return one(gen_ellipse(rough_options(e, false), e.width / 2, e.height / 2, e.width, e.height));
  if (e.type == "line" || e.type == "arrow")
    return linear_shapes(e, background);
  if (e.type == "freedraw")
    return freedraw_shapes(e);
  return {};
}

}
