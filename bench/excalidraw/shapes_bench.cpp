// What a scene's elements cost to shape: 10,000 mixed elements (every type, fill style and
// arrowhead) turned into hand-drawn drawables, beside the same elements as plain polylines
// (roughness 0, no fill, one stroke) in the same run; and the outline of a 100,000-point pen stroke
// with recorded pressures. Counters: elements (or input points) per second and operations (or
// outline points) made.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "excalidraw/freehand.h"
#include "excalidraw/shapes.h"

using namespace excalidraw;

namespace {

std::vector<Element> mixed_elements(size_t n) {
  std::mt19937_64 rng(10000);
  std::uniform_real_distribution<double> u(0, 1);
  const char *types[] = {"rectangle", "diamond", "ellipse", "line", "arrow", "freedraw", "embeddable"};
  const char *fills[] = {"solid", "hachure", "cross-hatch", "zigzag"};
  const char *strokes[] = {"solid", "dashed", "dotted"};
  const char *heads[] = {"arrow",
                         "bar",
                         "dot",
                         "circle_outline",
                         "triangle",
                         "triangle_outline",
                         "diamond",
                         "diamond_outline",
                         "crowfoot_one",
                         "crowfoot_many",
                         "crowfoot_one_or_many"};
  std::vector<Element> out;
  for (size_t i = 0; i < n; i++) {
    Element e;
    e.type = types[i % 7];
    e.width = 20 + 280 * u(rng);
    e.height = 20 + 280 * u(rng);
    e.fillStyle = fills[(i / 7) % 4];
    e.strokeStyle = strokes[(i / 28) % 3];
    e.backgroundColor = i % 5 ? "#a5d8ff" : "transparent";
    e.seed = int64_t(rng() % 2000000000);
    if (i % 3 == 0)
      e.roundness = Roundness{i % 2 ? 3 : 2, {}};
    e.elbowed = e.type == "arrow" && i % 4 == 0;
    if (e.type == "line" || e.type == "arrow" || e.type == "freedraw") {
      const size_t points = e.type == "freedraw" ? 40 : 2 + i % 4;
      Point p{0, 0};
      for (size_t k = 0; k < points; k++) {
        e.points.push_back(p);
        p = {p.x + 60 * u(rng) - 10, p.y + 60 * u(rng) - 30};
      }
      if (i % 2)
        e.points.back() = e.points.front();  // closed: filled
    }
    e.startArrowhead = i % 3 ? "" : heads[(i / 3) % 11];
    e.endArrowhead = heads[i % 11];
    out.push_back(std::move(e));
  }
  return out;
}

void BM_MixedElementShapes(benchmark::State &state) {
  std::vector<Element> elements = mixed_elements(10000);
  // Argument 0: the same elements as exact, unfilled polylines through their points or corners.
  if (state.range(0) == 0)
    for (Element &e : elements) {
      e.roughness = 0;
      e.backgroundColor = "transparent";
      e.roundness.reset();
      e.elbowed = false;
      e.strokeStyle = "dashed";  // one stroke
      e.startArrowhead.clear();
      e.endArrowhead.clear();
      if (e.type != "line") {
        if (e.points.empty())
          e.points = {{0, 0}, {e.width, 0}, {e.width, e.height}, {0, e.height}, {0, 0}};
        e.type = "line";
        e.points.back().x += 9;  // open, so never filled
      }
    }
  size_t ops = 0;
  for (auto _ : state) {
    ops = 0;
    for (const Element &e : elements) {
      for (const Drawable &d : element_shapes(e, "#ffffff"))
        for (const Op_Set &set : d.sets) ops += set.ops.size();
      // A pen stroke's visible part is its outline.
      if (e.type == "freedraw")
        ops += freedraw_outline(e).size();
    }
    benchmark::DoNotOptimize(ops);
  }
  state.counters["elements/s"] =
      benchmark::Counter(double(elements.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["ops"] = double(ops);
}

void BM_PressureStrokeOutline(benchmark::State &state) {
  std::mt19937_64 rng(135);
  std::uniform_real_distribution<double> u(0, 1);
  Element e;
  e.type = "freedraw";
  e.strokeWidth = 2;
  e.lastCommittedPoint = true;
  Point p{0, 0};
  double heading = 0;
  for (int i = 0; i < 100000; i++) {
    e.points.push_back(p);
    e.pressures.push_back(0.2 + 0.8 * u(rng));
    heading += (u(rng) - 0.5) * 0.5;
    p = {p.x + 4 * std::cos(heading), p.y + 4 * std::sin(heading)};
  }
  size_t size = 0;
  for (auto _ : state) {
    const std::vector<Point> outline = freedraw_outline(e);
    size = outline.size();
    benchmark::DoNotOptimize(outline.data());
  }
  state.counters["points/s"] =
      benchmark::Counter(double(e.points.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["outline"] = double(size);
}

// Argument 1: as a scene draws them; 0: plain polylines.
BENCHMARK(BM_MixedElementShapes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PressureStrokeOutline)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
