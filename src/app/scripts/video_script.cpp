// "video": the video view over clips of each format the fixture holds, on both engines: paused
// and playing, the transport controls, an unsupported format, sound-only files, zoom and fit.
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

struct Video_Row {
  const char *fixture;  // null: the previous row's tab
  std::initializer_list<const char *> commands;
  const char *capture;
};

constexpr const char *MUTE = "orvex.videoPreview.toggleMute", *PLAY = "orvex.videoPreview.togglePlayback",
                     *BACK = "orvex.videoPreview.seekBackward", *NEXT = "orvex.videoPreview.nextFrame",
                     *LOOP = "orvex.videoPreview.toggleLoop", *SPEED = "orvex.videoPreview.changeSpeed",
                     *ZOOM_IN = "orvex.videoPreview.zoomIn", *FIT = "orvex.videoPreview.zoomToFit";

const Video_Row ROWS[] = {
    {"clip.mp4", {MUTE}, "video-paused"},
    {nullptr, {PLAY}, "video-playing"},
    {nullptr, {PLAY, BACK, NEXT, LOOP, SPEED}, "video-controls"},
    {"talk.flv", {}, "video-unsupported"},
    {"tone.mov", {}, "audio-only"},
    {"clip.3gp", {}, "video-3gp"},
    {"tone.wav", {}, "audio-wav"},
    {"clip.webm", {MUTE}, "webm-paused"},
    {nullptr, {PLAY}, "webm-playing"},
    {nullptr, {PLAY, BACK, NEXT}, "webm-stepped"},
    {nullptr, {ZOOM_IN, ZOOM_IN, ZOOM_IN}, "webm-zoomed"},
    {nullptr, {FIT}, "webm-fit"},
    {"clip.ogv", {}, "ogv-paused"},
};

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
  script_printf("%s: playing %s, at %.2f s, speed %g, loop %s, zoom %.2f, fit %s, err %s", row.capture,
                script_bool(mp_playing(v->media)), mp_time(v->media), double(v->speed), script_bool(v->loop), double(v->zoom),
                script_bool(v->fit), theme::quote(v->error).c_str());
  walk_captured(walk, row.capture);
}

}

void video_script_step(App_Window *w, int64_t frame) { video_script::step(w, frame); }

}
