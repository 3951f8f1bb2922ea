// Converting drawing scenes to SVG: a 10,000-element scene (every type, about 5 MB) and a scene of
// one 100,000-point pen stroke, each beside the JSON5 parse of the same bytes alone (the floor the
// conversion cannot go under) and rsvg-convert rendering the result (the stage after it, run for
// real on the SVG written to a temporary file), in the same run. Counters: input and SVG bytes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>

#include "json5/json5.h"
#include "excalidraw/excalidraw.h"
#include "run_tool.h"

namespace {

// Writes the scene as JSON text, one element to each cell of a grid 100 wide. The fixed seed gives
// the same bytes on every run with the same standard library. Traits follow from the index by
// remainder, while jitter, sizes and seeds come from the generator, so adding or moving one draw
// changes the elements after it.
std::string big_scene() {
  std::mt19937_64 rng(139);
  std::uniform_real_distribution<double> u(0, 1);
  const char *types[] = {"rectangle", "diamond", "ellipse", "line",  "arrow",
                         "freedraw",  "text",    "image",   "frame", "iframe"};
  const char *fills[] = {"solid", "hachure", "cross-hatch", "zigzag"};
  const char *strokes[] = {"solid", "dashed", "dotted"};
  const char *heads[] = {"arrow", "bar", "dot", "triangle", "diamond", "crowfoot_many"};
  std::ostringstream s;
  s.precision(10);
  s << "{\"type\":\"excalidraw\",\"version\":2,\"source\":\"bench\",\"elements\":[\n";
  for (int i = 0; i < 10000; i++) {
    const char *type = types[i % 10];
    // Element 205 falls in column 5 of row 2, so x is 800 and y is 280, each plus up to 20 of
    // jitter.
    const double x = (i % 100) * 160 + u(rng) * 20, y = (i / 100) * 140 + u(rng) * 20;
    s << (i ? ",\n" : "") << "{\"id\":\"el" << i << "\",\"type\":\"" << type << "\",\"x\":" << x << ",\"y\":" << y
      << ",\"width\":" << 40 + u(rng) * 100 << ",\"height\":" << 30 + u(rng) * 90 << ",\"angle\":0"
      << ",\"strokeColor\":\"#1e1e1e\",\"backgroundColor\":\"" << (i % 3 ? "#a5d8ff" : "transparent")
      << "\",\"fillStyle\":\"" << fills[i % 4] << "\",\"strokeWidth\":2,\"strokeStyle\":\"" << strokes[i % 3]
      << "\",\"roughness\":1,\"opacity\":100,\"groupIds\":[],\"frameId\":null,\"roundness\":"
      << (i % 2 ? "{\"type\":3}" : "null") << ",\"seed\":" << rng() % 2000000000
      << ",\"version\":3,\"versionNonce\":" << rng() % 2000000000
      << ",\"isDeleted\":false,\"boundElements\":null,\"updated\":1700000000000,\"link\":null,\"locked\":false";
    // A view compares characters, where `==` between the `const char *` and a literal would
    // compare addresses.
    const std::string_view t = type;
    if (t == "line" || t == "arrow" || t == "freedraw") {
      s << ",\"points\":[";
      // Element 3 is a line of 2 points, element 13 one of 3 and element 23 one of 4.
      const int n = t == "freedraw" ? 60 : 2 + i % 3;
      double px = 0, py = 0;
      for (int k = 0; k < n; k++) {
        // Each point is written before the step, so the first is [0,0]. After that x grows by 2 to
        // 22 a step and y moves up to 10 either way.
        s << (k ? "," : "") << "[" << px << "," << py << "]";
        px += 2 + u(rng) * 20, py += u(rng) * 20 - 10;
      }
      s << "],\"lastCommittedPoint\":null,\"startBinding\":null,\"endBinding\":null";
      if (t == "arrow")
        s << ",\"startArrowhead\":" << (i % 4 ? "null" : "\"dot\"") << ",\"endArrowhead\":\"" << heads[i % 6] << "\"";
      if (t == "freedraw")
        s << ",\"pressures\":[],\"simulatePressure\":true";
    }
    // The doubled backslash leaves a JSON escape in the text, not a raw line break inside the
    // string. The family follows the index: element 6 gets 7 and element 16 gets 1.
    if (t == "text")
      s << ",\"text\":\"Label number " << i << "\\nsecond line\",\"fontSize\":20,\"fontFamily\":" << 1 + i % 8
        << ",\"textAlign\":\"left\",\"verticalAlign\":\"top\",\"containerId\":null,\"originalText\":\"Label\","
           "\"lineHeight\":1.25";
    // The images all name the one `pic` entry of the `files` table below, so the picture's data is
    // in the scene once for 1,000 elements.
    if (t == "image")
      s << ",\"fileId\":\"pic\",\"status\":\"saved\",\"scale\":[1,1]";
    s << "}";
  }
  s << "\n],\"appState\":{\"viewBackgroundColor\":\"#ffffff\",\"gridSize\":null},\"files\":{\"pic\":{\"mimeType\":"
       "\"image/png\",\"id\":\"pic\",\"dataURL\":\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkw"
       "kpAAAAEElEQVR4nGP4z8AARwzEcQCukw/x0F8jngAAAABJRU5ErkJggg==\"}}}\n";
  return s.str();
}

std::string pen_scene() {
  std::mt19937_64 rng(135);
  std::uniform_real_distribution<double> u(0, 1);
  std::ostringstream s;
  // 17 significant digits let each coordinate be read back as exactly the same double.
  s.precision(17);
  s << "{\"elements\":[{\"type\":\"freedraw\",\"strokeWidth\":2,\"lastCommittedPoint\":[0,0],\"points\":[";
  double x = 0, y = 0, heading = 0;
  for (int i = 0; i < 100000; i++) {
    s << (i ? "," : "") << "[" << x << "," << y << "]";
    // The heading turns by at most 0.25 radians a point and each step is 4 long, so the stroke
    // wanders in a curve instead of jumping about.
    heading += (u(rng) - 0.5) * 0.5;
    x += 4 * std::cos(heading), y += 4 * std::sin(heading);
  }
  s << "],\"pressures\":[";
  // One pressure for each point, between 0.2 and 1; the two loops must keep the same count.
  for (int i = 0; i < 100000; i++) s << (i ? "," : "") << 0.2 + 0.8 * u(rng);
  s << "]}]}";
  return s.str();
}

// The first call builds both scenes, whichever is asked for. Callers fetch theirs before the timed
// loop, so the building is not measured, and the reference stays good until the program exits.
const std::string &scene_of(int which) {
  static const std::string big = big_scene(), pen = pen_scene();
  return which == 0 ? big : pen;
}

std::array<std::string, excalidraw::FONT_COUNT> fonts() { return excalidraw::first_font_families(); }

void BM_Convert(benchmark::State &state) {
  const std::string &scene = scene_of(int(state.range(0)));
  // Looked up once, outside the loop, so the figure holds the conversion without the font lookup.
  const auto f = fonts();
  size_t svg = 0;
  for (auto _ : state) {
    // The result lives for one iteration, so freeing it is timed along with making it.
    const excalidraw::Svg_Result r = excalidraw::to_svg(scene, f, *std::pmr::new_delete_resource(), false);
    if (!r.ok)
      state.SkipWithError("the conversion failed");
    svg = r.svg.size();
    benchmark::DoNotOptimize(r.svg.data());
  }
  state.counters["scene_bytes"] = double(scene.size());
  state.counters["svg_bytes"] = double(svg);
  // Throughput counts scene bytes, not SVG bytes, which puts it on the same scale as the parse
  // alone.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scene.size()));
}

// The floor: reading the same bytes as JSON5 and nothing else.
void BM_ParseOnly(benchmark::State &state) {
  const std::string &scene = scene_of(int(state.range(0)));
  for (auto _ : state) {
    const json5::Json5_Document doc = json5::parse(scene);
    benchmark::DoNotOptimize(doc.root.kind);
  }
  state.counters["scene_bytes"] = double(scene.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scene.size()));
}

// The next stage: rsvg-convert rendering the SVG to a PNG at the document's own size.
void BM_RsvgRender(benchmark::State &state) {
  const std::string &scene = scene_of(int(state.range(0)));
  const excalidraw::Svg_Result r = excalidraw::to_svg(scene, fonts(), *std::pmr::new_delete_resource(), false);
  // mkstemp overwrites the X's with the name it picked, so this must be a writable array; the same
  // array then names the file for the tool and for unlink.
  char path[] = "/tmp/orvex-svg-bench-XXXXXX";
  const int fd = mkstemp(path);
  // The checks run left to right: nothing is written without a descriptor or a good conversion,
  // and a short write counts as a failure.
  if (fd < 0 || !r.ok || write(fd, r.svg.data(), r.svg.size()) != ssize_t(r.svg.size())) {
    state.SkipWithError("could not write the SVG");
    return;
  }
  close(fd);
  size_t png = 0;
  // `-z 0.25` scales both sides to a quarter, so a sixteenth of the full-size pixels are drawn.
  // The size kept is that of the last run.
  for (auto _ : state) png = bench::run_tool("rsvg-convert", {"-z", "0.25"}, path).size();
  unlink(path);
  if (png == 0)
    state.SkipWithError("rsvg-convert wrote nothing");
  state.counters["svg_bytes"] = double(r.svg.size());
  state.counters["png_bytes"] = double(png);
}

// Argument 0: the 10,000-element scene; 1: the 100,000-point pen stroke.
BENCHMARK(BM_Convert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RsvgRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

}

BENCHMARK_MAIN();
