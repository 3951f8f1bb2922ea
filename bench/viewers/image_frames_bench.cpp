// Frame times (bench/frame_times.h) of a full-screen window showing a 50-megapixel picture at
// 100 % panned by a wheel step every frame, the frames that hand a freshly decoded 50-megapixel
// picture to the screen (how many until something of it shows, how many until all of it, and the
// longest of them), a 100-frame 1000 × 1000 GIF stepped one frame a frame
// (each decoded on the main thread from the kept source: one frame's decode, not a replay from
// frame 0), and, beside them, the same window with no tab (the empty frame). Beside the GIF, one
// frame of ImageMagick's `convert anim.gif -coalesce` (a run over 20 frames divided by them).
// Without a display it runs itself again on a private virtual screen (tools/run-xvfb).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <GLFW/glfw3.h>

#include "../frame_times.h"
#include "../run_tool.h"
#include "../virtual_screen.h"
#include "viewer_window.h"
#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/shell/window.h"
#include "app/viewers/image_draw.h"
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
    bench::run_tool("convert",
                    {"-size", "1000x1000", "-delay", "4", "plasma:", "-duplicate", "99", "-distort", "SRT",
                     "%[fx:t*3.6]", "-loop", "0"},
                    path);
    return path;
  }();
  return p;
}

// A 8660 × 5774 JPEG (50 Mpx, the budget's size: decoded without reduction).
std::string big_jpeg() {
  static const std::string p = [] {
    std::string path = dir() / "big.jpg";
    bench::run_tool(
        "convert",
        {"-size", "8660x5774", "gradient:red-blue", "-attenuate", "0.2", "+noise", "Uniform", "-quality", "85"}, path);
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
  state.counters["texture_w"] = double(v.texture_width);
  state.counters["texture_h"] = double(v.texture_height);
  float step = 40;
  time_frames(state, [&] {
    // A wheel step's pan, back and forth across the picture.
    if (v.centre[0] + step > float(v.frames[0].width) || v.centre[0] + step < 0)
      step = -step;
    v.centre[0] += step;
    v.centre[1] += step * 0.5f;
  });
}

// Opens the JPEG in a new tab each round; its decode (off the main thread) is waited for without
// frames, then frames are timed from the one that takes the decoded picture until the picture is
// whole in its texture.
void Frame_Open_50Mpx(benchmark::State &state) {
  app::App_Window *w = window();
  const std::string jpg = big_jpeg();
  for (int i = 0; i < 5; i++) frame_after(w);
  std::vector<int64_t> first, whole;
  bench::Frame_Times times;
  int64_t worst_wall = 0, worst_cpu = 0;
  for (auto _ : state) {
    app::Tab *tab = app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Image, jpg, false);
    app::Image_View &v = *tab->image;
    // No loop turn meanwhile: the frame that takes the picture is the first timed.
    while (v.job && v.job->state.load() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bench::Frame_Times these;
    bench::time_frames(w, &these);
    int64_t frames = 0, first_at = -1;
    while (true) {
      frame_after(w);
      frames++;
      if (first_at < 0 && v.texture.id && v.shown == v.index)
        first_at = frames;
      if (first_at >= 0 && !app::image_uploading(v) && !v.job)
        break;
    }
    bench::time_frames(nullptr, nullptr);
    first.push_back(first_at);
    whole.push_back(frames);
    for (int64_t t : these.wall) worst_wall = std::max(worst_wall, t);
    for (int64_t t : these.cpu) worst_cpu = std::max(worst_cpu, t);
    times.wall.insert(times.wall.end(), these.wall.begin(), these.wall.end());
    times.cpu.insert(times.cpu.end(), these.cpu.begin(), these.cpu.end());
    while (app::active_tab(w)) app::run_command(w, "workbench.action.closeActiveEditor");
    frame_after(w);
  }
  bench::report_frames(state, times);
  state.counters["frames_to_first_picture"] = double(*std::max_element(first.begin(), first.end()));
  state.counters["frames_to_whole_picture"] = double(*std::max_element(whole.begin(), whole.end()));
  state.counters["max_frame_ms"] = double(worst_wall) / 1e6;
  state.counters["max_cpu_ms"] = double(worst_cpu) / 1e6;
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
BENCHMARK(Frame_Open_50Mpx)->Iterations(5)->Unit(benchmark::kMillisecond);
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
