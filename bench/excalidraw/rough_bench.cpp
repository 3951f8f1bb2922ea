// What the hand-drawn style costs over exact geometry: a 1000 × 1000 hachured and a cross-hatched
// rectangle, a zigzag-filled ellipse and a 10,000-point path, each generated as a scene draws it
// (roughness 1, two strokes) and, in the same run, with roughness 0 and multi-stroke off. Counters:
// operations made per second and the bytes of the operations.
#include <benchmark/benchmark.h>

#include <cmath>

#include "excalidraw/rough.h"

using namespace excalidraw;

namespace {

Rough_Options options(bool sketchy, Fill_Style style) {
  Rough_Options o;
  o.max_randomness_offset = 2;
  o.roughness = sketchy ? 1 : 0;
  o.bowing = 1;
  o.stroke = "#000";
  o.stroke_width = 1;
  o.curve_fitting = 0.95;
  o.curve_step_count = 9;
  o.fill = "#0af";
  o.fill_style = style;
  o.hachure_angle = -41;
  o.hachure_gap = -1;
  o.seed = 1234;
  o.disable_multi_stroke = !sketchy;
  o.disable_multi_stroke_fill = !sketchy;
  o.fill_shape_roughness_gain = 0.8;
  return o;
}

void report(benchmark::State &state, const Drawable &d) {
  size_t ops = 0;
  for (const Op_Set &set : d.sets) ops += set.ops.size();
  state.counters["ops/s"] = benchmark::Counter(double(ops), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes"] = double(ops * sizeof(Op));
  if (!d.ok)
    state.SkipWithError("a bound tripped");
}

void rectangle(benchmark::State &state, Fill_Style style) {
  const Rough_Options o = options(state.range(0), style);
  const std::vector<Point> box = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
  Drawable d;
  for (auto _ : state) {
    d = gen_polygon(box, o);
    benchmark::DoNotOptimize(d.sets.data());
  }
  report(state, d);
}

void BM_HachuredRectangle(benchmark::State &state) { rectangle(state, Fill_Style::Hachure); }
void BM_CrossHatchedRectangle(benchmark::State &state) { rectangle(state, Fill_Style::Cross_Hatch); }

void BM_ZigzagEllipse(benchmark::State &state) {
  const Rough_Options o = options(state.range(0), Fill_Style::Zigzag);
  Drawable d;
  for (auto _ : state) {
    d = gen_ellipse(o, 500, 500, 1000, 1000);
    benchmark::DoNotOptimize(d.sets.data());
  }
  report(state, d);
}

void BM_TenThousandPointPath(benchmark::State &state) {
  Rough_Options o = options(state.range(0), Fill_Style::Hachure);
  o.fill.clear();
  std::vector<Seg> segments;
  for (int i = 0; i < 10000; i++) {
    Seg s;
    s.kind = i == 0 ? SEG_MOVE : SEG_LINE;
    s.d[0] = i * 0.1;
    s.d[1] = 100 * std::sin(i * 0.01);
    segments.push_back(s);
  }
  Drawable d;
  for (auto _ : state) {
    d = gen_path(segments, o);
    benchmark::DoNotOptimize(d.sets.data());
  }
  report(state, d);
}

// Argument 1: the hand-drawn style; 0: exact geometry (roughness 0, one stroke).
BENCHMARK(BM_HachuredRectangle)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrossHatchedRectangle)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZigzagEllipse)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TenThousandPointPath)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
