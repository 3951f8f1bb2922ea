// "video": the video view over clips of each format the fixture holds, on both engines: paused
// and playing, the transport controls, an unsupported format, sound-only files, zoom and fit. Each
// row's line is checked against what its commands do: playing or paused, the loop and speed the
// controls set, the error only where the format is unsupported, zoomed or fitted.
#include <initializer_list>
#include <string>

#include "app/commands/commands.h"
#include "app/scripts/runner.h"
#include "app/scripts/scripts.h"
#include "app/scripts/viewer_walk.h"
#include "app/viewers/media_ops.h"
#include "app/viewers/video_view.h"
#include "theme/theme.h"

namespace app {

// In a namespace of its own: the scripts are compiled in batches, and their tables share names.
namespace video_script {

// What a row's line must say: -1 leaves a field unchecked; `error` null leaves it unchecked, ""
// wants none and other text wants an error that holds it.
struct Video_Expected {
  int playing = -1, loop = -1, fit = -1;
  double speed = 0;
  const char *error = nullptr;
};

struct Video_Row {
  const char *fixture;  // null: the previous row's tab
  std::initializer_list<const char *> commands;
  const char *capture;
  Video_Expected expected;
};

constexpr const char *MUTE = "orvex.videoPreview.toggleMute", *PLAY = "orvex.videoPreview.togglePlayback",
                     *BACK = "orvex.videoPreview.seekBackward", *NEXT = "orvex.videoPreview.nextFrame",
                     *LOOP = "orvex.videoPreview.toggleLoop", *SPEED = "orvex.videoPreview.changeSpeed",
                     *ZOOM_IN = "orvex.videoPreview.zoomIn", *FIT = "orvex.videoPreview.zoomToFit";

const Video_Row ROWS[] = {
    {"clip.mp4", {MUTE}, "video-paused", {.playing = 0, .error = ""}},
    {nullptr, {PLAY}, "video-playing", {.playing = 1, .error = ""}},
    {nullptr, {PLAY, BACK, NEXT, LOOP, SPEED}, "video-controls", {.playing = 0, .loop = 1, .speed = 1.5, .error = ""}},
    {"talk.flv", {}, "video-unsupported", {.error = "Flash Video"}},
    {"tone.mov", {}, "audio-only", {.error = ""}},
    {"clip.3gp", {}, "video-3gp", {.error = ""}},
    {"tone.wav", {}, "audio-wav", {.error = ""}},
    {"clip.webm", {MUTE}, "webm-paused", {.playing = 0, .error = ""}},
    {nullptr, {PLAY}, "webm-playing", {.playing = 1, .error = ""}},
    {nullptr, {PLAY, BACK, NEXT}, "webm-stepped", {.playing = 0, .error = ""}},
    {nullptr, {ZOOM_IN, ZOOM_IN, ZOOM_IN}, "webm-zoomed", {.fit = 0, .error = ""}},
    {nullptr, {FIT}, "webm-fit", {.fit = 1, .error = ""}},
    {"clip.ogv", {}, "ogv-paused", {.playing = 0, .error = ""}},
};

// The row's line against what it must say: false, the script ended, when they differ.
bool as_expected(const Video_Row &row, bool playing, bool loop, bool fit, double speed, const std::string &error) {
  const Video_Expected &e = row.expected;
  const std::string what = std::string("the ") + row.capture + " row's ";
  auto flag = [&](const char *name, int want, bool seen) {
    return want < 0 || script_expect("video", what + name, script_bool(want == 1), script_bool(seen));
  };
  if (!flag("playing", e.playing, playing) || !flag("loop", e.loop, loop) || !flag("fit", e.fit, fit))
    return false;
  if (e.speed > 0 && !script_expect("video", what + "speed", std::to_string(e.speed), std::to_string(speed)))
    return false;
  if (!e.error)
    return true;
  if (!*e.error)
    return script_expect("video", what + "error", "none", error.empty() ? "none" : theme::quote(error));
  return error.find(e.error) != std::string::npos ||
         script_expect("video", what + "error", std::string("one naming ") + e.error, theme::quote(error));
}

constexpr int64_t VIDEO_TIMEOUT_NS = 120'000'000'000;

void step(App_Window *w, int64_t frame) {
  static Viewer_Walk walk{"video", VIDEO_TIMEOUT_NS};
  if (!walk_row(walk, w, frame, std::size(ROWS), walk_fixture(walk, ROWS)))
    return;
  const Video_Row &row = ROWS[walk.step];
  Video_View *v = active_video(w);
  // Ready: the player has opened the file or failed, or the view shows why it cannot play it.
  if (!v || (v->error.empty() && mp_state(v->media) == platform::Video_State::Loading))
    return;
  if (walk.acted < 0) {
    for (const char *id : row.commands) run_command(w, id);
    walk.acted = frame;
  }
  if (!walk_settled(walk, frame))
    return;
  const bool playing = mp_playing(v->media);
  script_printf("%s: playing %s, at %.2f s, speed %g, loop %s, zoom %.2f, fit %s, err %s", row.capture,
                script_bool(playing), mp_time(v->media), double(v->speed), script_bool(v->loop), double(v->zoom),
                script_bool(v->fit), theme::quote(v->error).c_str());
  if (!as_expected(row, playing, v->loop, v->fit, double(v->speed), v->error)) {
    walk.step = -1;
    return;
  }
  walk_captured(walk, row.capture);
}

}

void video_script_step(App_Window *w, int64_t frame) { video_script::step(w, frame); }

}
