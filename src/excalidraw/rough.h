// The hand-drawn generator: turns lines, polygons, ellipses, curves and paths into the bowed,
// wobbling strokes and sketched fills of a drawing scene. The output is a pure function of the
// options and the seed: every random displacement comes from a small seeded source, and the number
// and order of its draws are part of each procedure's contract (the same element drawn twice gives
// bit-identical operations). This file is compiled with -ffp-contract=off for the same reason.
//
// Scene values may be NaN, infinite or huge. Every loop here ends on any input: the flattening of a
// cubic stops at a depth cap, a scan or angle loop that makes no progress stops, and each drawable
// has a budget of work (operations, points and scan rows). When a bound trips, the drawable's `ok`
// is false and its sets are empty; the scene conversion then fails.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace excalidraw {

enum class Fill_Style : uint8_t { Hachure = 0, Cross_Hatch = 1, Zigzag = 2, Solid = 3 };

// The random source: a 32-bit state, multiplied by 48271 on every draw.
struct Random {
  uint32_t state = 1;
};

// Work one drawable may do before it gives up (operations, sampled points and scan rows), and how
// a message names it.
constexpr int64_t MAX_WORK = 1000000;
constexpr std::string_view MAX_WORK_TEXT = "1,000,000 points and lines";
static_assert(MAX_WORK == 1000000, "MAX_WORK_TEXT names the bound");
// How often one cubic may be halved while it is flattened.
constexpr int MAX_FLATTEN_DEPTH = 16;

struct Budget {
  int64_t left = MAX_WORK;
  bool failed = false;
};

// Filled per element by the scene converter; the zero values here draw exact, unfilled geometry.
struct Rough_Options {
  double max_randomness_offset = 0;
  double roughness = 0;
  double bowing = 0;
  std::string stroke;  // "none" means no outline
  double stroke_width = 0;
  double curve_tightness = 0;
  double curve_fitting = 1;
  double curve_step_count = 0;
  std::string fill;  // empty means no fill
  Fill_Style fill_style = Fill_Style::Hachure;
  double fill_weight = 0;
  double hachure_angle = 0;
  double hachure_gap = 0;  // negative means 4 × stroke_width
  double dash[2] = {0, 0};
  int64_t seed = 0;
  bool disable_multi_stroke = false;
  bool disable_multi_stroke_fill = false;
  bool preserve_vertices = false;
  double fill_shape_roughness_gain = 0;
  Random *random = nullptr;  // borrowed; every procedure that draws needs one
  Budget *budget = nullptr;  // borrowed; none means each call bounds itself with a fresh budget
};

enum Op_Kind : uint8_t { OP_MOVE = 0, OP_LINE = 1, OP_CUBIC = 2 };
enum Seg_Kind : uint8_t { SEG_MOVE = 0, SEG_LINE = 1, SEG_CUBIC = 2, SEG_CLOSE = 3 };
enum Set_Kind : uint8_t { SET_STROKE = 0, SET_FILL = 1, SET_FILL_SKETCH = 2 };

// A move or line uses d[0], d[1]; a cubic holds control 1, control 2 and the end point.
struct Op {
  uint8_t kind = OP_MOVE;
  double d[6] = {0, 0, 0, 0, 0, 0};
};

struct Op_Set {
  uint8_t kind = SET_STROKE;
  std::vector<Op> ops;
};

// One segment of a path outline, laid out like Op (kind is a Seg_Kind).
using Seg = Op;

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point &) const = default;
};

// One polygon edge of the hachure scan.
struct Edge {
  double ymin = 0, ymax = 0, x = 0, islope = 0;
};

struct Line {
  Point a, b;
};

struct Drawable {
  uint8_t shape = 0;  // 0 lines, ellipses, paths; 1 curves; 2 polygons
  std::vector<Op_Set> sets;
  Rough_Options options;  // holds `random` and `budget` below
  std::unique_ptr<Random> random;
  std::unique_ptr<Budget> budget;
  bool ok = true;  // false when a bound tripped (the sets are then empty)
};

// Random source.
std::unique_ptr<Random> new_random(int64_t seed);
double next(Random &r);

// Strokes.
void line(std::vector<Op> &out, const Rough_Options &o, bool overlay, double x1, double y1, double x2, double y2);
Op_Set linear_path(const std::vector<Point> &points, bool close, const Rough_Options &o);
void curve_ops(std::vector<Op> &out, const std::vector<Point> &points, const Rough_Options &o);
void curve_with_offset(const std::vector<Point> &points, double offset, const Rough_Options &o, std::vector<Op> &out);
Op_Set curve(const std::vector<Point> &points, const Rough_Options &o);

struct Ellipse_Params {
  double increment = 0, rx = 0, ry = 0;
};
// Step count and jittered radii of an ellipse in a w × h box (2 draws).
Ellipse_Params ellipse_params(const Rough_Options &o, double w, double h);
std::vector<Point> ellipse_points(const Rough_Options &o, std::vector<Point> &all, double increment, double cx,
                                  double cy, double rx, double ry, double offset, double overlap);
std::vector<Point> ellipse_with_params(const Rough_Options &o, Op_Set &out, double cx, double cy, double increment,
                                       double rx, double ry);
Op_Set svg_path(const std::vector<Seg> &segments, const Rough_Options &o);

// Fills.
Op_Set solid_fill_polygon(const std::vector<std::vector<Point>> &polygons, const Rough_Options &o);
Op_Set pattern_fill_polygons(const std::vector<std::vector<Point>> &polygons, const Rough_Options &o);
std::vector<Line> polygon_hachure_lines(const std::vector<std::vector<Point>> &polygons, const Rough_Options &o);
std::vector<Op> merged_shape(const std::vector<Op> &ops);

// Curve sampling and simplification.
std::vector<Point> curve_to_bezier(const std::vector<Point> &points);
std::vector<Point> points_on_bezier_curves(const std::vector<Point> &points, double tolerance, double distance,
                                           Budget *budget = nullptr);
// Flattens p[0..3] into `out`; false when the depth cap or the budget tripped.
bool bezier_points(const Point p[4], double tolerance, std::vector<Point> &out, Budget *budget = nullptr);
std::vector<Point> simplify(const std::vector<Point> &points, double distance);
void simplify_points(const std::vector<Point> &points, size_t start, size_t end, double distance,
                     std::vector<Point> &out);

// Shape generators: each starts a new random source from the options' seed.
Drawable gen_line(const Rough_Options &o, double x1, double y1, double x2, double y2);
Drawable gen_polygon(const std::vector<Point> &points, const Rough_Options &o);
Drawable gen_ellipse(const Rough_Options &o, double cx, double cy, double width, double height);
Drawable gen_curve(const std::vector<Point> &points, const Rough_Options &o);
Drawable gen_path(const std::vector<Seg> &segments, const Rough_Options &o);
// An open rough polyline (no fill), shape 0.
Drawable gen_linear_path(const std::vector<Point> &points, const Rough_Options &o);

// Building a path outline segment by segment.
void path_move(std::vector<Seg> &segments, Point p);
void path_line(std::vector<Seg> &segments, Point p);
void path_cubic(std::vector<Seg> &segments, Point c1, Point c2, Point end);

}
