/*
 * Each function works only from the values passed in and keeps nothing between calls. The timed
 * decisions (rerender, preview_step, animate) therefore return the timestamps, versions and
 * indices that the caller has to store and hand back next time, with all times in nanoseconds of
 * one clock. The mouse functions change the caller's Zoom_State in place, and whatever zooms there
 * goes through zoom_at, which sets the scale at once so that a second event builds on the first.
 */
#include "app/viewers/image_zoom.h"

#include <algorithm>
#include <cmath>

namespace app {

float clamp_zoom(float z) { return std::clamp(z, IMAGE_ZOOM_MIN, IMAGE_ZOOM_MAX); }

float zoom_step_in(float scale) {
  // The 0.1 % margin counts a scale just short of a step as being on it: from 0.9995 the answer is
  // 1.5, not 1.
  float d = scale * 1.001f;
  for (float step : ZOOM_STEPS)
    if (step > d)
      return step;
  return ZOOM_STEPS.back();
}

float zoom_step_out(float scale) {
  float d = scale * 0.999f;
  for (size_t i = ZOOM_STEPS.size(); i-- > 0;)
    if (ZOOM_STEPS[i] < d)
      return ZOOM_STEPS[i];
  return ZOOM_STEPS.front();
}

float fit_zoom(float area_width, float area_height, float frame_width, float frame_height, bool vector) {
  if (!(frame_width > 0) || !(frame_height > 0))
    return 1;
  float z = std::min((area_width - 48) / frame_width, (area_height - 48) / frame_height);
  // An area narrower than the 48 points of margin gives a negative quotient, which the lower limit
  // turns into 0.02.
  return std::clamp(z, IMAGE_ZOOM_MIN, vector ? IMAGE_ZOOM_MAX : 1.0f);
}

void zoom_at(Zoom_State &s, float mx, float my, float z) {
  if (s.scale > 0) {
    // The image point under the mouse is centre + mx / scale and has to be the same at both zooms.
    // With mx = 100, going from 1 to 2 moves the centre by 100 - 50 = 50.
    s.centre[0] += mx / s.scale - mx / z;
    s.centre[1] += my / s.scale - my / z;
  }
  s.fit = false;
  s.zoom = s.scale = z;
}

void wheel_zoom_pan(Zoom_State &s, float wheel_x, float wheel_y, bool zoom_key, float mx, float my) {
  if (zoom_key) {
    if (wheel_y != 0)
      zoom_at(s, mx, my, clamp_zoom(std::pow(WHEEL_ZOOM, wheel_y) * s.scale));
    return;
  }
  if (!(s.scale > 0))
    return;
  s.centre[0] -= WHEEL_PAN / s.scale * wheel_x;
  s.centre[1] -= WHEEL_PAN / s.scale * wheel_y;
}

void double_click(Zoom_State &s, float mx, float my) {
  if (!s.fit && s.scale == 1)
    s.fit = true;
  else
    zoom_at(s, mx, my, 1);
}

float clamp_centre(float centre, float frame, float area, float scale) {
  if (!(scale > 0))
    return frame / 2;
  float half = area / scale / 2;
  // The visible stretch is area / scale, say 400 / 2 = 200 of a frame of 1000, so the centre stays
  // within 100 to 900. This test also keeps the lower bound below the upper one, as std::clamp
  // requires.
  if (frame > area / scale)
    return std::clamp(centre, half, frame - half);
  return frame / 2;
}

bool nearest_sampling(float device_pixels_per_texel, bool vector) {
  if (vector)
    return false;
  float p = device_pixels_per_texel;
  if (p >= 3)
    return true;
  return p >= 1 - 0.01f && std::fabs(p - std::round(p)) <= 0.01f;
}

float wanted_raster_scale(float framebuffer_scale, float scale, float frame_width, float frame_height) {
  float s = framebuffer_scale * scale;
  if (frame_width > 0 && frame_height > 0) {
    // The pixel count grows with the square of the scale, hence the root.
    double budget = std::sqrt(double(platform::PIXEL_BUDGET) / (double(frame_width) * double(frame_height)));
    double side = double(platform::MAX_BITMAP_SIDE) / std::max(frame_width, frame_height);
    s = float(std::min({double(s), budget, side}));
  }
  return s;
}

bool scale_changed(float wanted, float rendered) { return std::fabs(wanted - rendered) > RERENDER_CHANGE * rendered; }

Rerender rerender(bool new_page, float wanted, float rendered, float wanted_scale, int64_t wanted_since, int64_t now) {
  Rerender r;
  r.wanted_scale = wanted_scale;
  r.wanted_since = wanted_since;
  if (new_page) {
    r.ask = Render_Ask::Now;
    return r;
  }
  if (!scale_changed(wanted, rendered))
    return r;
  // Each new wanted scale restarts the wait, so a zoom still in motion keeps answering `Later`.
  if (wanted != wanted_scale) {
    r.wanted_scale = wanted;
    r.wanted_since = now;
  }
  r.ask = now - r.wanted_since >= SETTLE_NS ? Render_Ask::Now : Render_Ask::Later;
  return r;
}

Preview_Step preview_step(int64_t version, int64_t rendered_version, int64_t seen_version, int64_t seen_at,
                          int64_t now) {
  Preview_Step p{Render_Ask::None, seen_version, seen_at};
  if (version == rendered_version)
    return p;
  if (version != seen_version) {
    p.seen_version = version;
    p.seen_at = now;
  }
  // A rendered version of -1 stands for nothing rendered yet, which skips the wait.
  p.ask = rendered_version != -1 && now - p.seen_at < PREVIEW_QUIET_NS ? Render_Ask::Later : Render_Ask::Now;
  return p;
}

bool is_animated(std::span<const platform::Image_Frame> frames) {
  if (frames.size() < 2)
    return false;
  return std::any_of(frames.begin(), frames.end(), [](const platform::Image_Frame &f) { return f.delay > 0; });
}

int64_t frame_delay_ns(float delay) {
  // Whole milliseconds: files give centiseconds or milliseconds, and a float's tail is noise.
  int64_t ms = delay <= 0.01f ? 100 : int64_t(std::llround(double(delay) * 1000));
  return ms * 1'000'000;
}

Animation_Step animate(std::span<const platform::Image_Frame> frames, int64_t index, int64_t frame_started,
                       int64_t now) {
  Animation_Step a{index, frame_started, 0};
  if (frames.empty())
    return a;
  if (a.index < 0 || a.index >= int64_t(frames.size()))
    a.index = 0;
  int64_t d = frame_delay_ns(frames[size_t(a.index)].delay);
  int64_t elapsed = now - a.frame_started;
  if (elapsed >= d) {
    a.index = (a.index + 1) % int64_t(frames.size());
    int64_t over = elapsed - d;
    // One call passes at most one frame. With a delay of 100 ms, 130 ms elapsed dates the next
    // frame 30 ms back, while after 5 s it starts now, so that a long pause is not made up for by
    // racing. `d` must still be the old frame's delay here.
    a.frame_started = now - (over < d ? over : 0);
    d = frame_delay_ns(frames[size_t(a.index)].delay);
    elapsed = 0;
  }
  // The extra 10 ms put the deadline past the frame's end, so that a call made then finds its time
  // run out.
  if (elapsed < d)
    a.deadline = a.frame_started + d + 10'000'000;
  return a;
}

uint32_t blend_rgb(uint32_t base, uint32_t text, int percent) {
  uint32_t out = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    int b = int((base >> shift) & 0xFF), t = int((text >> shift) & 0xFF);
    int c = int(std::lround(b + (t - b) * percent / 100.0));
    out |= uint32_t(std::clamp(c, 0, 255)) << shift;
  }
  return out;
}

std::array<uint32_t, 2> checker_colours(uint32_t base, uint32_t text) {
  return {blend_rgb(base, text, 5), blend_rgb(base, text, 12)};
}

std::vector<uint8_t> checker_pixels(uint32_t first, uint32_t second) {
  std::vector<uint8_t> px(size_t(CHECKER_SIZE) * CHECKER_SIZE * 4);
  for (int j = 0; j < CHECKER_SIZE; j++)
    for (int i = 0; i < CHECKER_SIZE; i++) {
      uint32_t c = (i + j) % 2 == 0 ? first : second;
      uint8_t *p = &px[(size_t(j) * CHECKER_SIZE + size_t(i)) * 4];
      p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = 255;
    }
  return px;
}

float first_tile(float origin, float visible) {
  if (visible <= origin)
    return 0;
  // With the origin at -300 and 0 as the first visible point, floor(300 / 256) * 256 = 256: that
  // tile starts at -44 and covers 0.
  return std::floor((visible - origin) / CHECKER_TILE) * CHECKER_TILE;
}

}
