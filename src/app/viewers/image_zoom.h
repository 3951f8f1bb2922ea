// The arithmetic of the image view, apart from any window: zoom steps and limits, the fitted
// zoom, zooming around the mouse, panning, keeping the picture in view, the sampling of enlarged
// pixels, when a vector picture is rendered again, animation deadlines, the debounce of a
// preview's text and the checkerboard behind transparent pictures.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/image.h"

namespace app {

constexpr float IMAGE_ZOOM_MIN = 0.02f, IMAGE_ZOOM_MAX = 64.0f;
// The zooms the zoom commands step through.
constexpr std::array<float, 18> ZOOM_STEPS = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f,  0.8f,  0.9f,
                                              1.0f, 1.5f, 2.0f, 3.0f, 5.0f, 7.0f, 10.0f, 15.0f, 20.0f};
// The band at the bottom of the view where the toolbar floats (32 points and a 12-point margin).
constexpr float TOOLBAR_BAND = 44;
// The wheel: a step pans this many screen points, or with Ctrl zooms by this factor.
constexpr float WHEEL_PAN = 40;
constexpr float WHEEL_ZOOM = 1.15f;
// A vector picture is rendered again once the zoom has been still this long, and only for a
// change of more than 5 %.
constexpr int64_t SETTLE_NS = 120'000'000, SETTLE_FRAME_NS = 130'000'000;
constexpr float RERENDER_CHANGE = 0.05f;
// A preview renders its document once the text has been still this long.
constexpr int64_t PREVIEW_QUIET_NS = 150'000'000, PREVIEW_FRAME_NS = 160'000'000;
// The checkerboard: 32 × 32 texels of 8 points each.
constexpr int CHECKER_SIZE = 32;
constexpr float CHECKER_TEXEL = 8, CHECKER_TILE = CHECKER_SIZE * CHECKER_TEXEL;

float clamp_zoom(float z);
// The first step above `scale` (20 when none is), and the last step below it (0.1 when none is).
float zoom_step_in(float scale);
float zoom_step_out(float scale);

// The zoom that fits a frame into the picture area with 24 points to spare on each side, never
// enlarging a raster picture and a vector one at most 64 times; 1 for a frame of no size.
float fit_zoom(float area_width, float area_height, float frame_width, float frame_height, bool vector);

struct Zoom_State {
  float centre[2] = {};  // the image point shown at the area's centre
  float scale = 0;       // the zoom in effect
  float zoom = 0;        // the user's zoom
  bool fit = false;
};
// Zooms to `z` keeping the image point under the mouse in place; `mx`, `my` are the mouse's offset
// from the area's centre. Leaves fit mode.
void zoom_at(Zoom_State &s, float mx, float my, float z);
// The wheel over the picture: with `zoom_key` the vertical wheel zooms around the mouse, else
// both wheels pan.
void wheel_zoom_pan(Zoom_State &s, float wheel_x, float wheel_y, bool zoom_key, float mx, float my);
// A double click: back to fit from 100 %, else to 100 % around the mouse.
void double_click(Zoom_State &s, float mx, float my);
// One axis of `centre` kept so that a picture larger than the area never leaves a gap, and a
// smaller one stays in the middle.
float clamp_centre(float centre, float frame, float area, float scale);

// Whether an enlarged raster picture is drawn nearest-neighbour: when a texel covers 3 device
// pixels or more, or a whole number of them (within 0.01) of at least 1. Vector pictures never.
bool nearest_sampling(float device_pixels_per_texel, bool vector);

// The raster scale a vector frame wants at this zoom: device pixels per point, lowered so that the
// frame fits the pixel budget and the longest side.
float wanted_raster_scale(float framebuffer_scale, float scale, float frame_width, float frame_height);
// More than 5 % away from the scale rendered.
bool scale_changed(float wanted, float rendered);

enum class Render_Ask : uint8_t { None, Now, Later };
struct Rerender {
  Render_Ask ask = Render_Ask::None;
  float wanted_scale = 0;    // the view's `wanted_scale` after this frame
  int64_t wanted_since = 0;  // and its `wanted_since`
};
// A vector picture sharp at the zoom in use: a new page is asked for at once; a changed scale once
// it has been wanted for 120 ms (`Later`: ask for a frame 130 ms on).
Rerender rerender(bool new_page, float wanted, float rendered, float wanted_scale, int64_t wanted_since, int64_t now);

// A preview's document: render once the text has been still for 150 ms (the first version at
// once); `Later` asks for a frame 160 ms on.
struct Preview_Step {
  Render_Ask ask = Render_Ask::None;
  int64_t seen_version = 0, seen_at = 0;
};
Preview_Step preview_step(int64_t version, int64_t rendered_version, int64_t seen_version, int64_t seen_at,
                          int64_t now);

// At least two frames, one of them with a delay.
bool is_animated(std::span<const platform::Image_Frame> frames);
// A frame's time on screen: delays of 0.01 s or less play as 0.1 s.
int64_t frame_delay_ns(float delay);
struct Animation_Step {
  int64_t index = 0;
  int64_t frame_started = 0;
  int64_t deadline = 0;  // when a frame is wanted next (monotonic ns); 0 for none
};
// Advances a playing animation at `now`: a frame whose time has run out gives way to the next,
// the overshoot kept when it is shorter than the frame's delay.
Animation_Step animate(std::span<const platform::Image_Frame> frames, int64_t index, int64_t frame_started,
                       int64_t now);

// `base` blended towards `text` by `percent`, per channel and rounded (0xRRGGBB).
uint32_t blend_rgb(uint32_t base, uint32_t text, int percent);
// The checkerboard's two colours for a theme, and its RGBA texels (the first colour where i + j
// is even).
std::array<uint32_t, 2> checker_colours(uint32_t base, uint32_t text);
std::vector<uint8_t> checker_pixels(uint32_t first, uint32_t second);
// The first tile (of 256 points, aligned with the picture's top-left corner at `origin`) that
// holds the first visible point `visible`, as its offset from the origin.
float first_tile(float origin, float visible);

}
