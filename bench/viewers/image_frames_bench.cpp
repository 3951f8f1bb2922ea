// Frame times (bench/frame_times.h) of a full-screen window showing a 50-megapixel picture at
// 100 % panned by a wheel step every frame, a 100-frame 1000 × 1000 GIF stepped one frame a frame
// (each decoded on the main thread from the kept source: one frame's decode, not a replay from
// frame 0), and, beside them, the same window with no tab (the empty frame). Beside the GIF, one
// frame of ImageMagick's `convert anim.gif -coalesce` (a run over 20 frames divided by them).
// Without a display it runs itself again on a private virtual screen (tools/run-xvfb).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <GLFW/glfw3.h>

#include "../frame_times.h"
#include "../run_tool.h"
#include "../virtual_screen.h"
#include "viewer_window.h"
#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/shell/window.h"
#include "app/viewers/image_view.h"
#include "gui_fixture.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "support/temp_dir.h"

namespace {

test_support::Temp_Dir &dir() { return bench::viewer_dir(); }
app::App_Window *window() { return bench::viewer_window(); }
using bench::frame_after;

// Made once with ImageMagick: a 8660 × 5774 noise-and-gradient PNG (50 Mpx) and a GIF of 100
// different 1000 × 1000 frames.
std::string big_png() {
  static const std::string p = [] {
    std::string path = dir() / "big.png";
    bench::run_tool("convert", {"-size", "8660x5774", "gradient:red-blue", "-attenuate", "0.2", "+noise", "Uniform"},
                    path);
    return path;
  }();
  return p;
}

std::string anim_gif() {
  static const std::string p = [] {
    std::string path = dir() / "anim.gif";
    bench::run_tool("convert", {"-size", "1000x1000", "-delay", "4", "plasma:", "-duplicate", "99", "-distort", "SRT",
                                "%[fx:t*3.6]", "-loop", "0"},
                    path);
    return path;
  }();
  return p;
}

app::Image_View &shown(app::App_Window *w, const std::string &path) {
  app::Tab *tab = app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Image, path, false);
  app::Image_View &v = *tab->image;
  fixture::wait_until("the picture", [&] {
    platform::stamp_activity(w->platform);
    w->platform->wants_frame = true;
    return v.texture.id && v.shown == v.index && !v.job;
  });
  return v;
}

// Times the window's frames, `each` run before every one.
void time_frames(benchmark::State &state, const std::function<void()> &each) {
  app::App_Window *w = window();
  for (int i = 0; i < 5; i++) frame_after(w);
  bench::Frame_Times times;
  bench::time_frames(w, &times);
  for (auto _ : state) {
    each();
    frame_after(w);
  }
  bench::time_frames(nullptr, nullptr);
  bench::report_frames(state, times);
  while (app::active_tab(w)) app::run_command(w, "workbench.action.closeActiveEditor");
  frame_after(w);
}

void Frame_Empty(benchmark::State &state) {
  time_frames(state, [] {});
}

void Frame_Pan_50Mpx(benchmark::State &state) {
  app::App_Window *w = window();
  app::Image_View &v = shown(w, big_png());
  app::run_command(w, "orvex.imagePreview.actualSize");
  state.counters["texture_w"] = v.texture.width;
  state.counters["texture_h"] = v.texture.height;
  float step = 40;
  time_frames(state, [&] {
    // A wheel step's pan, back and forth across the picture.
    if (v.centre[0] + step > float(v.frames[0].width) || v.centre[0] + step < 0)
      step = -step;
    v.centre[0] += step;
    v.centre[1] += step * 0.5f;
  });
}

void Frame_Gif_Step(benchmark::State &state) {
  app::App_Window *w = window();
  app::Image_View &v = shown(w, anim_gif());
  v.playing = false;
  state.counters["frames"] = double(v.frames.size());
  time_frames(state, [&] { v.index = (v.index + 1) % int64_t(v.frames.size()); });
}

// ImageMagick coalescing the same GIF, per frame: its first 20 frames (the whole file is past the
// pixel cache its policy allows here).
void Convert_Coalesce_Per_Frame(benchmark::State &state) {
  const std::string gif = anim_gif();
  std::vector<int64_t> per_frame;
  for (auto _ : state) {
    const int64_t start = platform::monotonic_ns();
    bench::run_tool("convert", {gif + "[0-19]", "-coalesce", "-depth", "8"}, "rgba:/dev/null");
    per_frame.push_back((platform::monotonic_ns() - start) / 20);
  }
  state.counters["median_per_frame_ms"] = bench::median_ms(per_frame);
}

}  // namespace

BENCHMARK(Frame_Empty)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame_Pan_50Mpx)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame_Gif_Step)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(Convert_Coalesce_Per_Frame)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
