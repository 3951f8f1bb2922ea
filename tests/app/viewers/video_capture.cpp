// A screenshot program for tools/capture (not a test): the video tab.
//   ORVEX_BIN=build/release/tests/app_video_capture tools/capture OUTDIR
// It prints "capture: video-paused" (a 1280 × 720 H.264 clip paused at 1.5 s, fitted, with the
// pointer over the picture and the transport bar), "capture: video-error" (a Flash Video file's
// error screen) and "capture: video-audio" (an MP3 tone, the music glyph and the bar without
// zoom buttons).
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <cmath>
#include <string>

#include "app/documents/open.h"
#include "app/shell/window.h"
#include "app/viewers/video_view.h"
#include "platform/window.h"
#include "project/run_program.h"
#include "support/temp_dir.h"

namespace {

bool ffmpeg(const test_support::Temp_Dir &dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-v", "error", "-nostdin", "-y"});
  return project_test::run_program(args, dir.path.string(), {"PATH=/usr/bin:/bin"}).status == 0;
}

app::Video_View *open(app::App_Window *w, const std::string &path) {
  app::Tab *tab = app::open_viewer_in(w->workspace, w->workspace.active, app::Viewer::Video, path, false);
  return tab ? tab->video.get() : nullptr;
}

}

int main() {
  test_support::Temp_Dir dir;
  dir.write("config/settings.json", "{}\n");
  setenv("ORVEX_CONFIG_DIR", (dir / "config").c_str(), 1);
  app::shared.conf.config_dir = dir / "config";
  app::App_Window *w = capture_steps::open_window(1280, 800);
  if (!w)
    return 1;
  const std::string clip = dir / "clip.mp4", tone = dir / "tone.mp3";
  if (!ffmpeg(dir, {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=3", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=3", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast",
                    "-c:a", "aac", clip}) ||
      !ffmpeg(dir, {"-f", "lavfi", "-i", "sine=frequency=440:duration=75", "-c:a", "libmp3lame", tone}))
    return 1;

  app::Video_View *v = open(w, clip);
  auto ready = [&] {
    platform::stamp_activity(w->platform);
    return v && v->error.empty() && app::mp_state(v->media) == platform::Video_State::Ready;
  };
  if (!fixture::wait_until("the clip ready", ready))
    return 1;
  app::mp_seek(v->media, false, 1.5);
  fixture::wait_until("the picture at 1.5 s", [&] {
    platform::stamp_activity(w->platform);
    return std::abs(v->shown - 1.5) < 0.02;
  });
  fixture::xdo("mousemove --window " + std::to_string(w->platform->x11_window) + " " +
               std::to_string(int(w->content[0] + w->content[2] * 0.6f)) + " " +
               std::to_string(int(w->content[1] + w->content[3] * 0.4f)));
  capture_steps::capture(w, "video-paused");

  app::Video_View *e = open(w, dir.write("movie.flv", "FLV\x01"));
  fixture::wait_until("the error screen", [&] { return e && !e->error.empty(); });
  capture_steps::capture(w, "video-error");

  v = open(w, tone);
  if (!fixture::wait_until("the tone ready", ready))
    return 1;
  capture_steps::capture(w, "video-audio");
  app::window_close(w);
  return 0;
}
