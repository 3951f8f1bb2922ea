/*
 * Turns ideal geometry into lists of move, line and cubic operations displaced by seeded random
 * draws. A gen_ function calls start for a drawable with its own source and budget, builds the
 * outline and the fill from the procedures above it, and calls finish, which charges the
 * operations and empties the drawable if the budget has tripped. Fills are either the outline
 * traced again as a filled shape, the jittered polygon, or hachure lines found by a scan over the
 * polygon's edges. The source and budget are shared through pointers in the options, so the order
 * of calls decides the result.
 */
#include "excalidraw/rough.h"

#include <algorithm>
#include <cmath>

#include "base/assert.h"
#include "excalidraw/point_math.h"

namespace excalidraw {

namespace {

// Each call advances the shared source, so adding, dropping or reordering one changes the later
// displacements drawn from it.
double r(const Rough_Options &o) {
  ORVEX_ASSERT(o.random, "a procedure that draws is given a random source");
  return next(*o.random);
}

// A uniform displacement in [-v, v), scaled by roughness (and by a length gain g).
double off(const Rough_Options &o, double v) { return o.roughness * (2 * v * r(o) - v); }
// The draw is made even when roughness, v or g is zero, so exact geometry still uses up the
// source. With roughness 1, v = 2 and g = 0.4 the result lies in [-0.8, 0.8).
double offg(const Rough_Options &o, double v, double g) { return o.roughness * g * (2 * v * r(o) - v); }

// Spends n units of the drawable's work; false (and the drawable failed) once it is used up.
bool spend(Budget &b, int64_t n) {
  // A refused request leaves `left` as it was but sets `failed`, and from then on even a request
  // for 0 units is refused. Callers can therefore carry on and let finish notice the failure.
  if (b.failed || n > b.left) {
    b.failed = true;
    return false;
  }
  b.left -= n;
  return true;
}

// The options' budget, or a fresh one of the caller's own when the options carry none.
struct Bound {
  // With no given budget, a failure is recorded here and vanishes with this object; the caller of
  // the procedure sees just the shortened or empty result.
  Budget local;
  Budget *b;
  explicit Bound(Budget *given) : b(given ? given : &local) {}
  Budget &operator*() { return *b; }
};

Op move_op(double x, double y) {
  Op op;
  op.kind = OP_MOVE;
  op.d[0] = x, op.d[1] = y;
  return op;
}

Op line_op(double x, double y) {
  Op op;
  op.kind = OP_LINE;
  op.d[0] = x, op.d[1] = y;
  return op;
}

Op cubic_op(double x1, double y1, double x2, double y2, double x, double y) {
  Op op;
  op.kind = OP_CUBIC;
  op.d[0] = x1, op.d[1] = y1, op.d[2] = x2, op.d[3] = y2, op.d[4] = x, op.d[5] = y;
  return op;
}

// A line and, unless the switch is set, its overlay stroke.
void double_line(std::vector<Op> &out, const Rough_Options &o, double x1, double y1, double x2, double y2,
                 bool filling) {
  // The base stroke is drawn before its overlay, and each brings its own move. Switching the
  // overlay off also skips its draws, which shifts the displacements that follow.
  line(out, o, false, x1, y1, x2, y2);
  if (!(filling ? o.disable_multi_stroke_fill : o.disable_multi_stroke))
    line(out, o, true, x1, y1, x2, y2);
}

bool finite(const Point &p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Takes the cosine and sine ready made, so that one pair serves a whole fill; the pair of the
// negated angle undoes the turn.
Point rotate(Point p, double c, double s) { return {p.x * c - p.y * s, p.x * s + p.y * c}; }

// Halves go up, also below zero: -2.5 gives -2, where std::round would give -3.
double round_half_up(double v) { return std::floor(v + 0.5); }

// The hachure lines, or false when the scan cannot end or runs out of budget.
bool hachure_lines(const std::vector<std::vector<Point>> &polygons, const Rough_Options &o, Budget &budget,
                   std::vector<Line> &lines) {
  double gap = o.hachure_gap < 0 ? o.stroke_width * 4 : o.hachure_gap;
  // The gap becomes a whole number and may become 0: 0.1 rounds to 0, 0.5 to 1. The zero is dealt
  // with twice below, for the step and for the row test.
  gap = round_half_up(std::max(gap, 0.1));
  // The scan normally moves one unit at a time and emits a line at multiples of the gap. At
  // roughness 1 or more, a draw above 0.7 makes it jump a whole gap instead, so edges enter and
  // leave at coarser rows.
  double step = 1;
  if (o.roughness >= 1) {
    // This draw happens just for roughness 1 and up, and before the draws for the lines
    // themselves.
    if (r(o) > 0.7)
      step = gap;
    if (step == 0)
      step = 1;
  }
  // A NaN step never moves the scan on.
  if (!(step > 0) || !std::isfinite(step))
    return false;
  // The polygons are turned so that the hachure lines become horizontal rows, and the finished
  // lines are turned back at the end. A hachure_angle of -90 gives 0 here, and both turns are
  // skipped.
  const double angle = o.hachure_angle + 90;
  const double rad = angle * PI / 180;
  const double c = std::cos(rad), s = std::sin(rad);

  // Edges of all the polygons share one list, so crossings are paired across polygons: a polygon
  // inside another one cuts a hole in the hachure.
  std::vector<Edge> edges;
  for (const std::vector<Point> &polygon : polygons) {
    std::vector<Point> copy = polygon;
    if (angle != 0)
      for (Point &p : copy) p = rotate(p, c, s);
    if (!copy.empty() && !(copy.back() == copy.front()))
      copy.push_back(copy.front());
    // Counted after closing: a lone point is dropped here, while two distinct points have become
    // three and go on.
    if (copy.size() <= 2)
      continue;
    for (size_t i = 0; i + 1 < copy.size(); i++) {
      const Point p1 = copy[i], p2 = copy[i + 1];
      // A horizontal edge crosses no row, and its inverse slope would divide by zero.
      if (p1.y == p2.y)
        continue;
      // A non-finite edge would never become active, and the scan would never end.
      if (!finite(p1) || !finite(p2))
        return false;
      const double ymin = std::min(p1.y, p2.y);
      // x belongs to the end with the smaller y, and islope is the change of x per unit of y. The
      // edge from (4, 2) to (0, 0) gives ymin 0, ymax 2, x 0 and islope 2.
      edges.push_back({ymin, std::max(p1.y, p2.y), ymin == p1.y ? p1.x : p2.x, (p2.x - p1.x) / (p2.y - p1.y)});
      if (!std::isfinite(edges.back().islope))
        return false;
    }
  }
  // The entry loop below takes edges from the front until one starts beyond the row, so it relies
  // on ascending ymin.
  std::stable_sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) {
    if (a.ymin != b.ymin)
      return a.ymin < b.ymin;
    if (a.x != b.x)
      return a.x < b.x;
    return a.ymax < b.ymax;
  });
  if (edges.empty())
    return true;

  // Keeps the modulus above zero when the gap was rounded down to 0.
  const double g = std::max(gap, 0.1);
  std::vector<Edge> active;
  size_t next_edge = 0;
  double y = edges[0].ymin;
  double count = 0;
  while (next_edge < edges.size() || !active.empty()) {
    // Every row costs a unit, including rows that emit nothing, so a very tall shape is bounded
    // too.
    if (!spend(budget, 1))
      return false;
    while (next_edge < edges.size() && edges[next_edge].ymin <= y) active.push_back(edges[next_edge++]);
    // An edge is active for ymin <= y < ymax. Where one edge ends and the next begins at the same
    // vertex, a row through it counts one crossing and the pairing stays even.
    std::erase_if(active, [y](const Edge &e) { return e.ymax <= y; });
    // Sorted anew on every row, since edges may cross between rows and the pairing below needs
    // them from left to right.
    std::stable_sort(active.begin(), active.end(), [](const Edge &a, const Edge &b) { return a.x < b.x; });
    // The non-negative remainder of count by g. With g = 4, count 3 gives 3 - 4 = -1, raised to 3,
    // and count 4 gives 0, so rows 0, 4, 8 are drawn.
    double rem = count - g * std::round(count / g);
    if (rem < 0)
      rem += g;
    // With a step other than 1 the scan already moves by the gap, so every row is drawn.
    if (step != 1 || rem == 0) {
      // The stretch between crossings 0 and 1 is inside, between 1 and 2 outside, and so on; an
      // unpaired last crossing is ignored.
      for (size_t i = 0; i + 1 < active.size(); i += 2) {
        if (!spend(budget, 1))
          return false;
        lines.push_back({{round_half_up(active[i].x), y}, {round_half_up(active[i + 1].x), y}});
      }
    }
    // Far from the origin a step no longer moves y, and the scan would never end.
    if (y + step == y)
      return false;
    y += step;
    // Advances each crossing to the new y by the same step as the scan; the two must change
    // together.
    for (Edge &e : active) e.x += step * e.islope;
    count += 1;
  }
  if (angle != 0) {
    const double bc = std::cos(-rad), bs = std::sin(-rad);
    for (Line &l : lines) l.a = rotate(l.a, bc, bs), l.b = rotate(l.b, bc, bs);
  }
  return true;
}

// Flattens a cubic by halving it until the pieces are nearly straight, appending points in order
// along the curve. On false, `out` may already hold points of the pieces that succeeded, so
// callers must discard it.
bool flatten(const Point p[4], double tolerance, std::vector<Point> &out, Budget &budget, int depth) {
  // These four terms measure how far the control points lie from the thirds of the chord. For x
  // values 0, 1, 2, 3 the first is 3·1 - 0 - 3 = 0. The sum is in squared units, and so is the
  // tolerance.
  const double ux = std::pow(3 * p[1].x - 2 * p[0].x - p[3].x, 2);
  const double uy = std::pow(3 * p[1].y - 2 * p[0].y - p[3].y, 2);
  const double vx = std::pow(3 * p[2].x - 2 * p[3].x - p[0].x, 2);
  const double vy = std::pow(3 * p[2].y - 2 * p[3].y - p[0].y, 2);
  const double flatness = std::max(ux, vx) + std::max(uy, vy);
  if (flatness < tolerance) {
    if (!spend(budget, 2))
      return false;
    // A piece normally starts where the last one ended, so its start is added just for the first
    // piece or after a jump of more than 1 unit.
    if (out.empty() || std::hypot(out.back().x - p[0].x, out.back().y - p[0].y) > 1)
      out.push_back(p[0]);
    out.push_back(p[3]);
    return true;
  }
  // NaN never falls below the tolerance and a huge curve needs astronomically many halvings.
  if (depth >= MAX_FLATTEN_DEPTH || budget.failed)
    return false;
  // Repeated midpoints split the cubic at its middle: m lies on the curve, ends the left half and
  // starts the right one.
  auto mid = [](Point a, Point b) { return Point{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
  const Point q1 = mid(p[0], p[1]), q2 = mid(p[1], p[2]), q3 = mid(p[2], p[3]);
  const Point r1 = mid(q1, q2), r2 = mid(q2, q3);
  const Point m = mid(r1, r2);
  const Point left[4] = {p[0], q1, r1, m};
  const Point right[4] = {m, r2, q3, p[3]};
  // Left before right keeps the points in curve order, and a failure on the left skips the right
  // half.
  return flatten(left, tolerance, out, budget, depth + 1) && flatten(right, tolerance, out, budget, depth + 1);
}

// Squared distance from p to the segment s-e, not to the endless line: t is clamped, so beyond an
// end the distance is to that end. Equal ends would divide by zero and are handled as a point.
double segment_distance_sq(Point p, Point s, Point e) {
  const double dx = e.x - s.x, dy = e.y - s.y;
  const double len = dx * dx + dy * dy;
  if (len == 0)
    return (p.x - s.x) * (p.x - s.x) + (p.y - s.y) * (p.y - s.y);
  const double t = std::clamp(((p.x - s.x) * dx + (p.y - s.y) * dy) / len, 0.0, 1.0);
  const double qx = s.x + t * dx, qy = s.y + t * dy;
  return (p.x - qx) * (p.x - qx) + (p.y - qy) * (p.y - qy);
}

// Marks the drawable failed and drops what was made of it.
void fail(Drawable &d) {
  d.ok = false;
  d.sets.clear();
}

// The given options may carry a source or budget, but both pointers are replaced by the drawable's
// own. The two objects live on the heap, so the pointers in `options` stay valid when the drawable
// is moved or returned.
Drawable start(const Rough_Options &o, uint8_t shape) {
  Drawable d;
  d.shape = shape;
  d.random = new_random(o.seed);
  d.budget = std::make_unique<Budget>();
  d.options = o;
  d.options.random = d.random.get();
  d.options.budget = d.budget.get();
  return d;
}

// Operations count against the drawable's work too.
void finish(Drawable &d) {
  int64_t ops = 0;
  for (const Op_Set &set : d.sets) ops += int64_t(set.ops.size());
  // Work already charged for scan rows and points counts together with the operations. A failure
  // anywhere earlier ends here, so each generator that built sets must call this last.
  if (d.budget->failed || !spend(*d.budget, ops))
    fail(d);
}

// The options of an outline drawn once more as a solid fill.
Rough_Options fill_outline_options(const Rough_Options &o) {
  // The copy keeps the source and budget pointers, so the fill continues the same random sequence.
  // Zero roughness stays zero whatever the gain, which keeps an exact shape's fill exact.
  Rough_Options f = o;
  f.disable_multi_stroke = true;
  f.roughness = o.roughness == 0 ? 0 : o.roughness + o.fill_shape_roughness_gain;
  return f;
}

}

std::unique_ptr<Random> new_random(int64_t seed) {
  auto r = std::make_unique<Random>();
  // A zero state would stay zero under multiplication, so seed 0 starts from 1. Wider seeds keep
  // their low 32 bits.
  r->state = seed == 0 ? 1 : uint32_t(seed);
  return r;
}

double next(Random &r) {
  // Unsigned overflow wraps modulo 2^32, and the low 31 bits become a value in [0, 1). From state
  // 1 the first draw is 48271 / 2147483648, about 0.0000225.
  r.state = r.state * 48271u;
  return double(r.state & 0x7FFFFFFFu) / 2147483648.0;
}

// Draws one wobbly stroke as a move and a cubic. It takes 11 draws, or 7 with preserve_vertices,
// where the end points stay exact but the controls still wobble.
void line(std::vector<Op> &out, const Rough_Options &o, bool overlay, double x1, double y1, double x2, double y2) {
  const double len_sq = (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2);
  const double len = std::sqrt(len_sq);
  // Long lines wobble less in proportion: the gain is 1 below 200 units, 0.4 above 500, and falls
  // linearly between, for instance 0.65 at 350.
  double g = 1;
  if (len < 200)
    g = 1;
  else if (len > 500)
    g = 0.4;
  else
    g = -0.0016668 * len + 1.233334;
  double offset = o.max_randomness_offset;
  if (len_sq < offset * offset * 100)
    offset = len / 10;
  const double h = overlay ? offset / 2 : offset;
  // The controls sit at d and 2d along the line, with d between 0.2 and 0.4.
  const double d = 0.2 + 0.2 * r(o);
  const double bow_x = offg(o, o.bowing * o.max_randomness_offset * (y2 - y1) / 200, g);
  const double bow_y = offg(o, o.bowing * o.max_randomness_offset * (x1 - x2) / 200, g);
  double mx = x1, my = y1;
  if (!o.preserve_vertices) {
    mx = x1 + offg(o, h, g);
    my = y1 + offg(o, h, g);
  }
  // Each draw in this function has its own statement. Inside one argument list the order of
  // evaluation would be up to the compiler, and the same seed could give different strokes.
  out.push_back(move_op(mx, my));
  const double c1x = x1 + (x2 - x1) * d + bow_x + offg(o, h, g);
  const double c1y = y1 + (y2 - y1) * d + bow_y + offg(o, h, g);
  const double c2x = x1 + 2 * (x2 - x1) * d + bow_x + offg(o, h, g);
  const double c2y = y1 + 2 * (y2 - y1) * d + bow_y + offg(o, h, g);
  double ex = x2, ey = y2;
  if (!o.preserve_vertices) {
    ex = x2 + offg(o, h, g);
    ey = y2 + offg(o, h, g);
  }
  out.push_back(cubic_op(c1x, c1y, c2x, c2y, ex, ey));
}

// Each edge is stroked separately from the exact corners, so jittered ends need not meet. `close`
// matters just for three points or more; fewer than two give an empty set.
Op_Set linear_path(const std::vector<Point> &points, bool close, const Rough_Options &o) {
  Op_Set set;
  set.kind = SET_STROKE;
  const size_t n = points.size();
  if (n > 2) {
    for (size_t i = 0; i + 1 < n; i++)
      double_line(set.ops, o, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, false);
    if (close)
      double_line(set.ops, o, points[n - 1].x, points[n - 1].y, points[0].x, points[0].y, false);
  } else if (n == 2) {
    double_line(set.ops, o, points[0].x, points[0].y, points[1].x, points[1].y, false);
  }
  return set;
}

// Draws a smooth curve through p[1] to p[n-2]; the first and last points just set the tangents at
// the ends. Callers therefore repeat or extend their end points.
void curve_ops(std::vector<Op> &out, const std::vector<Point> &p, const Rough_Options &o) {
  const size_t n = p.size();
  // Tightness 1 makes s zero, which puts the controls on the end points and the pieces straight.
  const double s = 1 - o.curve_tightness;
  if (n > 3) {
    out.push_back(move_op(p[1].x, p[1].y));
    for (size_t i = 1; i + 2 < n; i++) {
      // A control lies a sixth of the neighbours' distance from its point. For x values 0, 0, 6,
      // 12 and s = 1 the controls are 0 + 6/6 = 1 and 6 - 12/6 = 4, and the end is 6.
      out.push_back(cubic_op(p[i].x + s * (p[i + 1].x - p[i - 1].x) / 6, p[i].y + s * (p[i + 1].y - p[i - 1].y) / 6,
                             p[i + 1].x + s * (p[i].x - p[i + 2].x) / 6, p[i + 1].y + s * (p[i].y - p[i + 2].y) / 6,
                             p[i + 1].x, p[i + 1].y));
    }
  } else if (n == 3) {
    out.push_back(move_op(p[1].x, p[1].y));
    out.push_back(cubic_op(p[1].x, p[1].y, p[2].x, p[2].y, p[2].x, p[2].y));
  } else if (n == 2) {
    // The one case here that draws random numbers.
    line(out, o, true, p[0].x, p[0].y, p[1].x, p[1].y);
  }
}

void curve_with_offset(const std::vector<Point> &points, double offset, const Rough_Options &o, std::vector<Op> &out) {
  const size_t n = points.size();
  if (n == 0)
    return;
  std::vector<Point> list;
  list.reserve(n + 2);
  auto jitter = [&](Point p) {
    const double x = p.x + off(o, offset);
    const double y = p.y + off(o, offset);
    list.push_back({x, y});
  };
  // The first point goes in twice, each copy with its own jitter: one serves as the tangent point,
  // the other is where the stroke starts. The last point is doubled likewise, so n points give n -
  // 1 cubics. A single point yields a list of two and ends up as a short rough line.
  jitter(points[0]);
  jitter(points[0]);
  for (size_t i = 1; i < n; i++) jitter(points[i]);
  if (n >= 2)
    jitter(points[n - 1]);
  curve_ops(out, list, o);
}

Op_Set curve(const std::vector<Point> &points, const Rough_Options &o) {
  Op_Set set;
  set.kind = SET_STROKE;
  if (points.empty())
    return set;
  // off multiplies by roughness again, so at roughness 1 this pass moves points by up to 1.2 and
  // the second one by up to 1.83.
  curve_with_offset(points, 1 + o.roughness * 0.2, o, set.ops);
  if (!o.disable_multi_stroke) {
    Rough_Options second = o;
    second.seed = o.seed == 0 ? 0 : o.seed + 1;
    // The second pass has its own source, so the main one advances equally with or without it. The
    // source lives in this block, and `second` must not outlive it.
    Random source = *new_random(second.seed);
    second.random = &source;
    curve_with_offset(points, 1.5 * (1 + o.roughness * 0.22), second, set.ops);
  }
  return set;
}

Ellipse_Params ellipse_params(const Rough_Options &o, double w, double h) {
  // The square root of an approximate circumference. The step count grows once that exceeds 200: a
  // circle 100 wide has about 314, a factor of 1.25, so 9 configured steps become 12.
  const double psq = std::sqrt(2 * PI * std::sqrt((std::pow(w / 2, 2) + std::pow(h / 2, 2)) / 2));
  const double steps = std::ceil(std::max(o.curve_step_count, o.curve_step_count / std::sqrt(200) * psq));
  Ellipse_Params e;
  e.increment = 2 * PI / steps;
  e.rx = std::abs(w / 2);
  e.ry = std::abs(h / 2);
  // A fitting of 1 leaves the radii exact, though both draws still happen. At 0.95 a radius of 50
  // varies by up to 2.5 times the roughness.
  const double c = 1 - o.curve_fitting;
  e.rx += off(o, e.rx * c);
  e.ry += off(o, e.ry * c);
  return e;
}

// `all` receives the points for curve_ops, including the extra ones at both ends; the returned
// ring holds one turn and serves as the polygon for hachure.
std::vector<Point> ellipse_points(const Rough_Options &o, std::vector<Point> &all, double increment, double cx,
                                  double cy, double rx, double ry, double offset, double overlap) {
  std::vector<Point> core;
  Bound budget(o.budget);
  if (o.roughness == 0) {
    // Exact mode: four times as many points, no random draws.
    const double inc = increment / 4;
    // A point count beyond the budget (a huge ellipse) or an increment that cannot advance the angle
    // would never finish.
    if (!(inc > 0) || !(2 * PI / inc <= double((*budget).left)) || !spend(*budget, int64_t(2 * PI / inc) + 3)) {
      (*budget).failed = true;
      return core;
    }
    // One step before the start, used by curve_ops as a tangent point; the point one step past the
    // start does the same job at the end.
    all.push_back({cx + rx * std::cos(-inc), cy + ry * std::sin(-inc)});
    for (double a = 0; a <= PI * 2; a = a + inc) {
      if (a + inc == a) {
        (*budget).failed = true;
        return core;
      }
      const Point p{cx + rx * std::cos(a), cy + ry * std::sin(a)};
      core.push_back(p);
      all.push_back(p);
    }
    all.push_back({cx + rx, cy});
    all.push_back({cx + rx * std::cos(inc), cy + ry * std::sin(inc)});
    return core;
  }
  // The turn starts near the top, shifted by up to half a radian times the roughness.
  const double rad = off(o, 0.5) - PI / 2;
  if (!(increment > 0) || !(2 * PI / increment <= double((*budget).left)) ||
      !spend(*budget, int64_t(2 * PI / increment) + 4)) {
    (*budget).failed = true;
    return core;
  }
  {
    const double x = off(o, offset) + cx + 0.9 * rx * std::cos(rad - increment);
    const double y = off(o, offset) + cy + 0.9 * ry * std::sin(rad - increment);
    all.push_back({x, y});
  }
  // Stopping slightly short of a full turn keeps rounding in the running angle from adding the
  // start point a second time.
  const double end = rad + PI * 2 - 0.01;
  for (double a = rad; a < end; a = a + increment) {
    if (a + increment == a) {
      (*budget).failed = true;
      return core;
    }
    const double x = off(o, offset) + cx + rx * std::cos(a);
    const double y = off(o, offset) + cy + ry * std::sin(a);
    core.push_back({x, y});
    all.push_back({x, y});
  }
  // Carries the stroke past its start while drawing inwards, so the ends overlap like a hand-drawn
  // loop. The last entry just shapes the tangent; the visible stroke ends at 0.98 of the radius.
  const double closing[3][2] = {{1, rad + PI * 2 + overlap / 2}, {0.98, rad + overlap}, {0.9, rad + overlap / 2}};
  for (const auto &[scale, a] : closing) {
    const double x = off(o, offset) + cx + scale * rx * std::cos(a);
    const double y = off(o, offset) + cy + scale * ry * std::sin(a);
    all.push_back({x, y});
  }
  return core;
}

std::vector<Point> ellipse_with_params(const Rough_Options &o, Op_Set &out, double cx, double cy, double increment,
                                       double rx, double ry) {
  const double r1 = r(o);
  const double r2 = r(o);
  // Zero at roughness 0. At roughness 1 with both draws 0.5 it is (0.7 - 0.1) · 0.5 + 0.1 = 0.4 of
  // an increment.
  const double overlap = increment * o.roughness * ((o.roughness * (0.4 + 0.6 * r1) - 0.1) * r2 + 0.1);
  out.kind = SET_STROKE;
  std::vector<Point> all1;
  std::vector<Point> core1 = ellipse_points(o, all1, increment, cx, cy, rx, ry, 1, overlap);
  curve_ops(out.ops, all1, o);
  if (!o.disable_multi_stroke && o.roughness != 0) {
    std::vector<Point> all2;
    // The second loop wobbles more and has no overlap; its ring is dropped, so the hachure follows
    // the first loop.
    ellipse_points(o, all2, increment, cx, cy, rx, ry, 1.5, 0);
    curve_ops(out.ops, all2, o);
  }
  return core1;
}

Op_Set svg_path(const std::vector<Seg> &segments, const Rough_Options &o) {
  Op_Set set;
  set.kind = SET_STROKE;
  Point current, first;
  for (const Seg &seg : segments) {
    switch (seg.kind) {
    // A move emits nothing, as each stroke below begins with its own move.
    case SEG_MOVE: current = first = {seg.d[0], seg.d[1]}; break;
    case SEG_LINE:
      double_line(set.ops, o, current.x, current.y, seg.d[0], seg.d[1], false);
      current = {seg.d[0], seg.d[1]};
      break;
    case SEG_CUBIC: {
      // A maximum offset of 0 counts as 1 here, so cubics still wobble when the roughness is above
      // zero.
      const double m0 = o.max_randomness_offset == 0 ? 1 : o.max_randomness_offset;
      const double m1 = m0 + 0.3;
      const int passes = o.disable_multi_stroke ? 1 : 2;
      for (int pass = 0; pass < passes; pass++) {
        const double m = pass == 0 ? m0 : m1;
        Point start = current;
        // The first pass starts at the exact point; the second one is shifted there too, and
        // wobbles by 0.3 more.
        if (pass == 1 && !o.preserve_vertices) {
          start.x += off(o, m0);
          start.y += off(o, m0);
        }
        set.ops.push_back(move_op(start.x, start.y));
        Point f{seg.d[4], seg.d[5]};
        if (!o.preserve_vertices) {
          f.x += off(o, m);
          f.y += off(o, m);
        }
        const double c1x = seg.d[0] + off(o, m);
        const double c1y = seg.d[1] + off(o, m);
        const double c2x = seg.d[2] + off(o, m);
        const double c2y = seg.d[3] + off(o, m);
        set.ops.push_back(cubic_op(c1x, c1y, c2x, c2y, f.x, f.y));
      }
      // Continues from the exact end, not the jittered one, so displacements do not add up along
      // the path.
      current = {seg.d[4], seg.d[5]};
      break;
    }
    case SEG_CLOSE:
      double_line(set.ops, o, current.x, current.y, first.x, first.y, false);
      current = first;
      break;
    default: break;
    }
  }
  return set;
}

Op_Set solid_fill_polygon(const std::vector<std::vector<Point>> &polygons, const Rough_Options &o) {
  Op_Set set;
  set.kind = SET_FILL;
  const double m = o.max_randomness_offset;
  for (const std::vector<Point> &p : polygons) {
    // Skipped polygons use no draws. The others go into the one set as separate subpaths, each
    // begun by a move and without a closing operation.
    if (p.size() <= 2)
      continue;
    for (size_t i = 0; i < p.size(); i++) {
      const double x = p[i].x + off(o, m);
      const double y = p[i].y + off(o, m);
      set.ops.push_back(i == 0 ? move_op(x, y) : line_op(x, y));
    }
  }
  return set;
}

std::vector<Line> polygon_hachure_lines(const std::vector<std::vector<Point>> &polygons, const Rough_Options &o) {
  Bound budget(o.budget);
  std::vector<Line> lines;
  // A scan that gave up may leave some lines behind; they are dropped, so a caller gets the whole
  // hachure or none.
  if (!hachure_lines(polygons, o, *budget, lines)) {
    (*budget).failed = true;
    lines.clear();
  }
  return lines;
}

Op_Set pattern_fill_polygons(const std::vector<std::vector<Point>> &polygons, const Rough_Options &o) {
  Op_Set set;
  set.kind = SET_FILL_SKETCH;
  auto sketch = [&](const Rough_Options &with) {
    // The whole scan runs before the first stroke, so its possible draw precedes those of the
    // lines. Solid would be treated as plain hachure here; the generators handle that style
    // themselves.
    for (const Line &l : polygon_hachure_lines(polygons, with))
      double_line(set.ops, with, l.a.x, l.a.y, l.b.x, l.b.y, true);
  };
  if (o.fill_style == Fill_Style::Zigzag) {
    double gap = o.hachure_gap < 0 ? o.stroke_width * 4 : o.hachure_gap;
    gap = std::max(gap, 0.1);
    Rough_Options with = o;
    with.hachure_gap = gap;
    const double a = o.hachure_angle * PI / 180;
    // Each hachure line becomes two strokes that start half a gap to either side and meet at its
    // end. With gap 8 and angle 0 they start at x - 4 and x + 4, and neighbouring pairs form the
    // zigzag.
    const double dx = gap / 2 * std::cos(a), dy = gap / 2 * std::sin(a);
    for (const Line &l : polygon_hachure_lines(polygons, with)) {
      if (l.a == l.b)
        continue;
      double_line(set.ops, o, l.a.x - dx, l.a.y + dy, l.b.x, l.b.y, true);
      double_line(set.ops, o, l.a.x + dx, l.a.y - dy, l.b.x, l.b.y, true);
    }
  } else {
    sketch(o);
    if (o.fill_style == Fill_Style::Cross_Hatch) {
      Rough_Options across = o;
      across.hachure_angle = o.hachure_angle + 90;
      sketch(across);
    }
  }
  return set;
}

// Drops the moves after the first, so separately stroked pieces join into one subpath that can be
// filled as an area.
std::vector<Op> merged_shape(const std::vector<Op> &ops) {
  std::vector<Op> out;
  for (size_t i = 0; i < ops.size(); i++)
    if (i == 0 || ops[i].kind != OP_MOVE)
      out.push_back(ops[i]);
  return out;
}

// Returns a start point followed by three points per cubic, 3n - 2 for four or more inputs: 4
// points give 10. Three points are taken as one cubic whose middle point is a control, so that
// curve does not pass through it.
std::vector<Point> curve_to_bezier(const std::vector<Point> &points) {
  const size_t n = points.size();
  if (n < 3)
    return {};
  if (n == 3)
    return {points[0], points[1], points[2], points[2]};
  std::vector<Point> q;
  q.reserve(n + 2);
  q.push_back(points[0]);
  q.insert(q.end(), points.begin(), points.end());
  q.push_back(points[n - 1]);
  std::vector<Point> out{q[0]};
  for (size_t i = 1; i + 2 < q.size(); i++) {
    out.push_back({q[i].x + (q[i + 1].x - q[i - 1].x) / 6, q[i].y + (q[i + 1].y - q[i - 1].y) / 6});
    out.push_back({q[i + 1].x + (q[i].x - q[i + 2].x) / 6, q[i + 1].y + (q[i].y - q[i + 2].y) / 6});
    out.push_back(q[i + 1]);
  }
  return out;
}

bool bezier_points(const Point p[4], double tolerance, std::vector<Point> &out, Budget *budget) {
  Bound b(budget);
  if (!flatten(p, tolerance, out, *b, 0)) {
    (*b).failed = true;
    return false;
  }
  return true;
}

std::vector<Point> points_on_bezier_curves(const std::vector<Point> &points, double tolerance, double distance,
                                           Budget *budget) {
  Bound b(budget);
  std::vector<Point> out;
  if (points.size() >= 4) {
    // Neighbouring cubics share a point, so 10 points make 3 groups, starting at 0, 3 and 6.
    // Points left over are ignored.
    const size_t groups = (points.size() - 1) / 3;
    for (size_t k = 0; k < groups; k++)
      if (!bezier_points(&points[3 * k], tolerance, out, b.b))
        return {};
  }
  if (distance > 0)
    return simplify(out, distance);
  return out;
}

std::vector<Point> simplify(const std::vector<Point> &points, double distance) {
  std::vector<Point> out;
  // simplify_points reads the points at start and end - 1, so its range must not be empty.
  if (!points.empty())
    simplify_points(points, 0, points.size(), distance, out);
  return out;
}

void simplify_points(const std::vector<Point> &points, size_t start, size_t end, double distance,
                     std::vector<Point> &out) {
  // Ranges still to visit, the next on top: an explicit stack, since a long spiral splits as many
  // times as it has points.
  struct Range {
    size_t start, end;
  };
  std::vector<Range> stack{{start, end}};
  while (!stack.empty()) {
    const Range range = stack.back();
    stack.pop_back();
    const Point s = points[range.start], e = points[range.end - 1];
    // Finds the inner point farthest from the chord s-e. If it is more than `distance` away the
    // range splits there, otherwise the inner points are dropped. For (0,0), (5,3), (10,0) the
    // middle point stays at distance 1 and goes at distance 3.
    double max_sq = 0;
    size_t index = 1;
    for (size_t i = range.start + 1; i + 1 < range.end; i++) {
      const double d = segment_distance_sq(points[i], s, e);
      if (d > max_sq)
        max_sq = d, index = i;
    }
    // Only a point strictly inside the range can split it (a negative distance would otherwise split
    // a two-point range into itself forever).
    if (std::sqrt(max_sq) > distance && range.end - range.start > 2) {
      // If no point beat max_sq, as with a negative distance and points on the chord, index still
      // holds its initial 1, which may lie outside this range.
      if (index <= range.start || index + 1 >= range.end)
        index = range.start + 1;
      // Both halves contain the split point. The left one is pushed last so that it is visited
      // first and the output keeps its order.
      stack.push_back({index, range.end});
      stack.push_back({range.start, index + 1});
    } else {
      // Each range adds its end, and just the first adds its start, so shared points appear once.
      // A single input point comes out twice.
      if (out.empty())
        out.push_back(s);
      out.push_back(e);
    }
  }
}

Drawable gen_line(const Rough_Options &o, double x1, double y1, double x2, double y2) {
  Drawable d = start(o, 0);
  Op_Set set;
  set.kind = SET_STROKE;
  double_line(set.ops, d.options, x1, y1, x2, y2, false);
  d.sets.push_back(std::move(set));
  finish(d);
  return d;
}

Drawable gen_polygon(const std::vector<Point> &points, const Rough_Options &o) {
  Drawable d = start(o, 2);
  const Rough_Options &with = d.options;
  // Made before the fill and even when the stroke is "none", so the fill looks the same with or
  // without an outline. It is added after the fill, which puts it later in `sets`.
  Op_Set outline = linear_path(points, true, with);
  if (!with.fill.empty())
    d.sets.push_back(with.fill_style == Fill_Style::Solid ? solid_fill_polygon({points}, with)
                                                          : pattern_fill_polygons({points}, with));
  if (with.stroke != "none")
    d.sets.push_back(std::move(outline));
  finish(d);
  return d;
}

Drawable gen_ellipse(const Rough_Options &o, double cx, double cy, double width, double height) {
  Drawable d = start(o, 0);
  const Rough_Options &with = d.options;
  const Ellipse_Params e = ellipse_params(with, width, height);
  Op_Set outline;
  const std::vector<Point> estimated = ellipse_with_params(with, outline, cx, cy, e.increment, e.rx, e.ry);
  if (!with.fill.empty()) {
    if (with.fill_style == Fill_Style::Solid) {
      Op_Set fill;
      // The radii are reused but the loop is drawn again with new displacements, so the fill's
      // edge differs slightly from the outline.
      ellipse_with_params(with, fill, cx, cy, e.increment, e.rx, e.ry);
      fill.kind = SET_FILL;
      d.sets.push_back(std::move(fill));
    } else {
      d.sets.push_back(pattern_fill_polygons({estimated}, with));
    }
  }
  if (with.stroke != "none")
    d.sets.push_back(std::move(outline));
  finish(d);
  return d;
}

Drawable gen_curve(const std::vector<Point> &points, const Rough_Options &o) {
  Drawable d = start(o, 1);
  const Rough_Options &with = d.options;
  Op_Set outline = curve(points, with);
  if (!with.fill.empty()) {
    if (with.fill_style == Fill_Style::Solid) {
      Op_Set fill;
      fill.kind = SET_FILL;
      fill.ops = merged_shape(curve(points, fill_outline_options(with)).ops);
      d.sets.push_back(std::move(fill));
    } else {
      std::vector<Point> polygon;
      // A rougher curve tolerates a coarser polygon: 0.5 at roughness 0, 1 at roughness 1.
      const double distance = (1 + with.roughness) / 2;
      if (points.size() < 3)
        polygon = points;
      else if (points.size() == 3)
        polygon = points_on_bezier_curves(curve_to_bezier({points[0], points[0], points[1], points[2]}), 10, distance,
                                          d.budget.get());
      else
        polygon = points_on_bezier_curves(curve_to_bezier(points), 10, distance, d.budget.get());
      if (!polygon.empty())
        d.sets.push_back(pattern_fill_polygons({polygon}, with));
    }
  }
  if (with.stroke != "none")
    d.sets.push_back(std::move(outline));
  finish(d);
  return d;
}

Drawable gen_path(const std::vector<Seg> &segments, const Rough_Options &o) {
  Drawable d = start(o, 0);
  if (segments.empty())
    return d;
  const Rough_Options &with = d.options;
  std::vector<std::vector<Point>> sets;
  // `current` collects the points of the open subpath; `pending` holds a run of consecutive cubics
  // until another kind of segment, or the end, flushes them.
  std::vector<Point> current, pending;
  Point start_point;
  auto flush = [&] {
    if (pending.size() >= 4) {
      // Distance 0 leaves simplification to the later step, which sees the whole subpath.
      const std::vector<Point> sampled = points_on_bezier_curves(pending, 1, 0, d.budget.get());
      current.insert(current.end(), sampled.begin(), sampled.end());
    }
    pending.clear();
  };
  for (const Seg &seg : segments) {
    const Point p{seg.d[0], seg.d[1]};
    switch (seg.kind) {
    case SEG_MOVE:
      flush();
      if (!current.empty())
        sets.push_back(std::move(current));
      current = {p};
      start_point = p;
      break;
    case SEG_LINE:
      flush();
      current.push_back(p);
      break;
    case SEG_CUBIC:
      // The first cubic of a run needs its start point; later ones share the end of the one
      // before.
      if (pending.empty())
        pending.push_back(current.empty() ? start_point : current.back());
      pending.push_back(p);
      pending.push_back({seg.d[2], seg.d[3]});
      pending.push_back({seg.d[4], seg.d[5]});
      break;
    case SEG_CLOSE:
      flush();
      current.push_back(start_point);
      break;
    default: break;
    }
  }
  flush();
  if (!current.empty())
    sets.push_back(std::move(current));
  std::vector<std::vector<Point>> polygons;
  for (const std::vector<Point> &set : sets) {
    // A subpath of one point comes back as two equal points, which both polygon fills skip.
    std::vector<Point> simple = simplify(set, (1 + with.roughness) / 2);
    if (!simple.empty())
      polygons.push_back(std::move(simple));
  }
  Op_Set outline = svg_path(segments, with);
  if (!with.fill.empty() && with.fill != "transparent") {
    // Tracing the path again works for one subpath, since merged_shape drops the moves and would
    // join several into one. Those are filled from their polygons instead.
    if (with.fill_style == Fill_Style::Solid && polygons.size() == 1) {
      Op_Set fill;
      fill.kind = SET_FILL;
      fill.ops = merged_shape(svg_path(segments, fill_outline_options(with)).ops);
      d.sets.push_back(std::move(fill));
    } else if (with.fill_style == Fill_Style::Solid) {
      d.sets.push_back(solid_fill_polygon(polygons, with));
    } else {
      d.sets.push_back(pattern_fill_polygons(polygons, with));
    }
  }
  if (with.stroke != "none")
    d.sets.push_back(std::move(outline));
  finish(d);
  return d;
}

Drawable gen_linear_path(const std::vector<Point> &points, const Rough_Options &o) {
  Drawable d = start(o, 0);
  // The stroke is added whatever `stroke` and `fill` say.
  d.sets.push_back(linear_path(points, false, d.options));
  finish(d);
  return d;
}

// The operation builders serve for segments as well, since Seg is Op and the move, line and cubic
// kinds have equal values in both enums. Changing either numbering breaks these three.
void path_move(std::vector<Seg> &segments, Point p) { segments.push_back(move_op(p.x, p.y)); }

void path_line(std::vector<Seg> &segments, Point p) { segments.push_back(line_op(p.x, p.y)); }

void path_cubic(std::vector<Seg> &segments, Point c1, Point c2, Point end) {
  segments.push_back(cubic_op(c1.x, c1.y, c2.x, c2.y, end.x, end.y));
}

}
