// Frame times (bench/frame_times.h) of a 1280 × 800 window playing a 1080p clip in a video tab
// (H.264 in MP4 and VP9 in WebM, both on the system player: the main thread's upload of each new
// picture and its drawing), beside the same window with no tab (the empty frame); and the frames
// a paused video tab with a still pointer draws in 10 s (none are asked for).
// Without a display it runs itself again on a private virtual screen (tools/run-xvfb).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <GLFW/glfw3.h>

#include "../frame_times.h"
#include "../virtual_screen.h"
#include "app/commands/commands.h"
#include "app/documents/open.h"
#include "app/shell/window.h"
#include "app/viewers/video_view.h"
#include "gui_fixture.h"
#include "viewer_window.h"
#include "platform/window.h"
#include "project/run_program.h"
#include "support/temp_dir.h"

namespace {

// 20 s of 1920 × 1080 test pictures at 25 frames a second.
std::string clip(const std::string &name, const std::vector<std::string> &codec) {
  const std::string path = bench::viewer_dir() / name;
  std::vector<std::string> args = {"ffmpeg",   "-v",     "error",
                                   "-nostdin", "-y",     "-f",
                                   "lavfi",    "-i",     "testsrc2=size=1920x1080:rate=25:duration=20",
                                   "-pix_fmt", "yuv420p"};
  args.insert(args.end(), codec.begin(), codec.end());
  args.push_back(path);
  project_test::run_program(args, bench::viewer_dir().path.string(), {"PATH=/usr/bin:/bin"});
  return path;
}

void close_tabs(app::App_Window *w) {
  while (app::active_tab(w)) app::run_command(w, "workbench.action.closeActiveEditor");
  bench::frame_after(w);
}

app::Video_View *open_ready(app::App_Window *w, const std::string &path) {
  app::Tab *tab = app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Video, path, false);
  app::Video_View *v = tab ? tab->video.get() : nullptr;
  fixture::wait_until("the clip ready", [&] {
    platform::stamp_activity(w->platform);
    return v && (!v->error.empty() || (app::mp_state(v->media) == platform::Video_State::Ready && v->ring));
  });
  return v;
}

void Frame_Empty(benchmark::State &state) {
  app::App_Window *w = bench::viewer_window();
  for (int i = 0; i < 5; i++) bench::frame_after(w);
  bench::Frame_Times times;
  bench::time_frames(w, &times);
  for (auto _ : state) bench::frame_after(w);
  bench::time_frames(nullptr, nullptr);
  bench::report_frames(state, times);
}

// The frames the playback itself asks for, for 6 s of the clip.
void play(benchmark::State &state, const std::string &path) {
  app::App_Window *w = bench::viewer_window();
  app::Video_View *v = open_ready(w, path);
  if (!v || !v->error.empty()) {
    state.SkipWithError("the clip does not play");
    return;
  }
  bench::Frame_Times times;
  uint64_t pictures = 0;
  for (auto _ : state) {
    app::mp_seek(v->media, false, 0);
    app::mp_set_rate(v->media, 1);
    bench::time_frames(w, &times);
    double last = -1;
    fixture::wait_until("6 s played", [&] {
      if (v->shown != last)
        pictures++, last = v->shown;
      return app::mp_time(v->media) >= 6;
    });
    bench::time_frames(nullptr, nullptr);
    app::mp_set_rate(v->media, 0);
  }
  bench::report_frames(state, times);
  state.counters["frames"] = double(times.wall.size());
  state.counters["pictures_shown"] = double(pictures);
  close_tabs(w);
}

void Frame_Playing_1080p_H264(benchmark::State &state) {
  static const std::string path = clip("hd.mp4", {"-c:v", "libx264", "-preset", "ultrafast"});
  play(state, path);
}

void Frame_Playing_1080p_VP9(benchmark::State &state) {
  static const std::string path =
      clip("hd.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1"});
  play(state, path);
}

// Frames drawn in 10 s by the window without a tab, the pointer still over it.
void Frames_No_Tab_Still_10s(benchmark::State &state) {
  app::App_Window *w = bench::viewer_window();
  fixture::xdo("mousemove --window " + std::to_string(w->platform->x11_window) + " 600 300");
  for (int i = 0; i < 5; i++) bench::frame_after(w);
  uint64_t drawn = 0;
  for (auto _ : state) {
    const uint64_t start = w->platform->frames;
    fixture::observe_for(10000);
    drawn = w->platform->frames - start;
  }
  state.counters["frames_in_10s"] = double(drawn);
}

// Frames drawn in 10 s by a paused tab with the pointer still over its picture.
void Frames_Paused_Still_10s(benchmark::State &state) {
  static const std::string path = clip("still.mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-t", "2"});
  app::App_Window *w = bench::viewer_window();
  app::Video_View *v = open_ready(w, path);
  fixture::xdo("mousemove --window " + std::to_string(w->platform->x11_window) + " 600 300");
  for (int i = 0; i < 5; i++) bench::frame_after(w);
  uint64_t drawn = 0;
  for (auto _ : state) {
    const uint64_t start = w->platform->frames;
    fixture::observe_for(10000);
    drawn = w->platform->frames - start;
  }
  state.counters["frames_in_10s"] = double(drawn);
  state.counters["view_frames"] = v ? double(v->frames) : 0;
  close_tabs(w);
}

}  // namespace

BENCHMARK(Frame_Empty)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame_Playing_1080p_H264)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame_Playing_1080p_VP9)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Frames_No_Tab_Still_10s)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Frames_Paused_Still_10s)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
