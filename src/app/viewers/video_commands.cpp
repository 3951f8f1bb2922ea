/*
 * Runs the video view's commands on the active tab. Each one fetches the view through ready_video
 * and does nothing when that gives null. Playback, seeking and mute go straight to the media,
 * while loop, speed and zoom change fields that draw_video and video_toggle read later.
 */
#include "app/viewers/video_commands.h"

#include <algorithm>

#include "app/viewers/image_zoom.h"
#include "app/viewers/video_view.h"

namespace app {

namespace {

Video_View *ready_video(App_Window *w) {
  Video_View *v = active_video(w);
  return v && mp_state(v->media) == platform::Video_State::Ready ? v : nullptr;
}

// A zoom step keeps the picture's point at the centre of the pane where it is.
void set_zoom(Video_View &v, float zoom) {
  // Both are set: draw_video scales by user_zoom, and a second step before the next frame starts
  // from zoom.
  v.user_zoom = v.zoom = zoom;
  v.fit = false;
}

}

void video_toggle_playback(App_Window *w) {
  if (Video_View *v = ready_video(w))
    video_toggle(*v);
}

void video_seek_forward(App_Window *w) {
  if (Video_View *v = ready_video(w))
    mp_seek(v->media, false, mp_time(v->media) + 5);
}

void video_seek_backward(App_Window *w) {
  // At 3 s the target of -2 becomes 0.
  if (Video_View *v = ready_video(w))
    mp_seek(v->media, false, std::max(mp_time(v->media) - 5, 0.0));
}

void video_next_frame(App_Window *w) {
  if (Video_View *v = ready_video(w)) {
    mp_set_rate(v->media, 0);
    mp_step(v->media, 1);
  }
}

void video_previous_frame(App_Window *w) {
  if (Video_View *v = ready_video(w)) {
    mp_set_rate(v->media, 0);
    mp_step(v->media, -1);
  }
}

void video_toggle_mute(App_Window *w) {
  if (Video_View *v = ready_video(w))
    mp_set_muted(v->media, !mp_muted(v->media));
}

void video_toggle_loop(App_Window *w) {
  if (Video_View *v = ready_video(w))
    v->loop = !v->loop;
}

void video_change_speed(App_Window *w) {
  if (Video_View *v = ready_video(w)) {
    v->speed = video_next_speed(v->speed);
    // A rate other than 0 would start a paused clip; video_toggle applies the stored speed when it
    // next plays.
    if (mp_playing(v->media))
      mp_set_rate(v->media, v->speed);
  }
}

void video_zoom_in(App_Window *w) {
  if (Video_View *v = ready_video(w))
    set_zoom(*v, clamp_zoom(zoom_step_in(v->zoom)));
}

void video_zoom_out(App_Window *w) {
  if (Video_View *v = ready_video(w))
    set_zoom(*v, clamp_zoom(zoom_step_out(v->zoom)));
}

void video_zoom_to_fit(App_Window *w) {
  if (Video_View *v = ready_video(w))
    v->fit = true;
}

void video_actual_size(App_Window *w) {
  if (Video_View *v = ready_video(w))
    set_zoom(*v, 1);
}

}
