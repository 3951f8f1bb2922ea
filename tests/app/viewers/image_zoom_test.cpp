// The image view's arithmetic: zoom steps, fitting, zooming around the mouse, the wheel, keeping
// the picture in view, sampling, sharp vector pictures, the preview's debounce, animation
// deadlines and the checkerboard.
#include "app/viewers/image_zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace app;

// Feeds literal numbers to the image view's zoom, timing and checkerboard functions and compares
// what comes back. The zoom, pan and double-click tests change a Zoom_State in place, and under()
// works out the image point at a given mouse position before and after. The render, preview and
// animation functions return their bookkeeping in a struct, which the looping tests pass into the
// next call. Times are int64_t nanoseconds passed as arguments, so the tests simulate waiting
// without sleeping; MS turns milliseconds into that unit.
constexpr int64_t MS = 1'000'000;

// A scale within a hair of a level counts as being on it: 0.9995 steps in to 1.5, not to 1. Beyond
// the ends, a step lands on the nearest end level whichever way it goes, so 64 steps in to 20 and
// 0.02 steps out to 0.1.
TEST(ImageZoom, StepsUpAndDown) {
  struct Case {
    float from, in, out;
  } cases[] = {
      {1.0f, 1.5f, 0.9f},    {1.5f, 2.0f, 1.0f},    {2.0f, 3.0f, 1.5f},    {3.0f, 5.0f, 2.0f},  {0.17f, 0.2f, 0.1f},
      {20.0f, 20.0f, 15.0f}, {0.12f, 0.2f, 0.1f},   {0.1f, 0.2f, 0.1f},    {0.33f, 0.4f, 0.3f}, {64.0f, 20.0f, 20.0f},
      {0.02f, 0.1f, 0.1f},   {0.9995f, 1.5f, 0.9f}, {1.0005f, 1.5f, 0.9f},
  };
  for (const Case &c : cases) {
    EXPECT_FLOAT_EQ(zoom_step_in(c.from), c.in) << c.from;
    EXPECT_FLOAT_EQ(zoom_step_out(c.from), c.out) << c.from;
  }
  // 100 → 150 → 200 → 300 → 500.
  float z = 1;
  std::vector<float> seen;
  // The result goes back into z, so the list shows the levels chain without a repeat or a skip.
  for (int i = 0; i < 4; i++) seen.push_back(z = zoom_step_in(z));
  EXPECT_EQ(seen, (std::vector<float>{1.5f, 2, 3, 5}));
}

// The expected zoom is the smaller of the two axis ratios after 48 is taken off the area's width
// and height. For the 16 by 16 vector picture that is min(752 / 16, 508 / 16) = 31.75, so the
// height decides.
TEST(ImageZoom, FitNeverEnlargesRasterPicturesAndVectorOnesAtMost64Times) {
  struct Case {
    float area_w, area_h, frame_w, frame_h;
    bool vector;
    float want;
  } cases[] = {
      {800, 556, 200, 100, false, 1},                // smaller than the view: 100 %
      {800, 556, 16, 16, true, (556 - 48) / 16.0f},  // a 16-point SVG fills the height
      {800, 556, 4, 4, true, 64},                    // at most 64 times
      {800, 556, 7520, 5080, false, 0.1f},           // 752 / 7520 and 508 / 5080
      {800, 556, 1e6f, 10, false, 0.02f},            // at least 2 %
      {800, 556, 0, 10, false, 1},                   // no size
      {800, 556, 10, 0, true, 1},
  };
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(fit_zoom(c.area_w, c.area_h, c.frame_w, c.frame_h, c.vector), c.want)
        << c.frame_w << " x " << c.frame_h;
}

// The image point under the mouse at (mx, my) from the area's centre.
std::array<float, 2> under(const Zoom_State &s, float mx, float my) {
  // Mouse offsets are in screen units and the centre is in image units, hence the division: 100 to
  // the right at scale 0.5 is 200 image units, giving 700 from a centre of 500.
  return {s.centre[0] + mx / s.scale, s.centre[1] + my / s.scale};
}

// Holding the point still means moving the centre. In the first case the mouse is over (700, 320);
// at scale 1 the centre has to become 700 - 100 = 600 and 320 + 40 = 360.
TEST(ImageZoom, ZoomingKeepsThePointUnderTheMouse) {
  struct Case {
    float scale, mx, my, z;
  } cases[] = {{0.5f, 100, -40, 1}, {1, -200, 150, 3}, {4, 13, 7, 0.25f}, {0.02f, 300, 300, 64}};
  for (const Case &c : cases) {
    Zoom_State s;
    s.centre[0] = 500, s.centre[1] = 400, s.scale = c.scale, s.fit = true;
    auto before = under(s, c.mx, c.my);
    zoom_at(s, c.mx, c.my, c.z);
    auto after = under(s, c.mx, c.my);
    // The tolerance has to cover float rounding: at scale 0.02 the point is 500 + 300 / 0.02 =
    // 15500, where neighbouring floats are already about 0.00098 apart.
    EXPECT_NEAR(after[0], before[0], 1e-3f);
    EXPECT_NEAR(after[1], before[1], 1e-3f);
    EXPECT_FALSE(s.fit);
    EXPECT_EQ(s.scale, c.z);
    EXPECT_EQ(s.zoom, c.z);
  }
}

TEST(ImageZoom, TheWheelPans40PointsAndWithCtrlZooms15Percent) {
  for (float scale : {0.25f, 1.0f, 3.0f}) {
    Zoom_State s;
    s.centre[0] = 500, s.centre[1] = 400, s.scale = s.zoom = scale;
    wheel_zoom_pan(s, 0, 1, false, 0, 0);
    // The distance is fixed on the screen, so it is multiplied back by the scale: at 0.25 the
    // centre moves 160 image units, at 3 about 13.3.
    EXPECT_NEAR((400 - s.centre[1]) * scale, 40, 1e-3f) << "one step up shows what lies above";
    EXPECT_EQ(s.centre[0], 500);
    wheel_zoom_pan(s, -2, 0, false, 0, 0);
    EXPECT_NEAR((s.centre[0] - 500) * scale, 80, 1e-3f);

    Zoom_State z;
    z.centre[0] = 500, z.centre[1] = 400, z.scale = z.zoom = scale;
    auto before = under(z, 120, -60);
    wheel_zoom_pan(z, 0, 1, true, 120, -60);
    EXPECT_NEAR(z.scale, scale * 1.15f, 1e-5f);
    auto after = under(z, 120, -60);
    EXPECT_NEAR(after[0], before[0], 1e-3f);
    EXPECT_NEAR(after[1], before[1], 1e-3f);
    wheel_zoom_pan(z, 0, -2, true, 120, -60);
    // Two notches down divide by 1.15 twice rather than subtracting 30 percent, so one notch up
    // and one down cancel out.
    EXPECT_NEAR(z.scale, scale * 1.15f / 1.15f / 1.15f, 1e-5f);
  }
}

TEST(ImageZoom, ZoomStaysBetween2And6400Percent) {
  Zoom_State s;
  s.scale = s.zoom = 50;
  // Ten notches are more than enough to hit the limit: 50 becomes 57.5, and the next step would be
  // about 66. Going down, 0.03 falls below 0.02 on the third notch.
  for (int i = 0; i < 10; i++) wheel_zoom_pan(s, 0, 1, true, 0, 0);
  EXPECT_EQ(s.scale, IMAGE_ZOOM_MAX);
  s.scale = s.zoom = 0.03f;
  for (int i = 0; i < 10; i++) wheel_zoom_pan(s, 0, -1, true, 0, 0);
  EXPECT_EQ(s.scale, IMAGE_ZOOM_MIN);
  EXPECT_EQ(clamp_zoom(100), 64);
  EXPECT_EQ(clamp_zoom(0.001f), 0.02f);
}

// The first click zooms around the mouse: the point at (50, 30) is (425, 275) at scale 0.4 and
// must still be there at scale 1.
TEST(ImageZoom, DoubleClickGoesToActualSizeAndBackToFit) {
  Zoom_State s;
  s.centre[0] = 300, s.centre[1] = 200, s.scale = 0.4f, s.fit = true;
  auto before = under(s, 50, 30);
  double_click(s, 50, 30);
  EXPECT_FALSE(s.fit);
  EXPECT_EQ(s.scale, 1);
  auto after = under(s, 50, 30);
  EXPECT_NEAR(after[0], before[0], 1e-3f);
  EXPECT_NEAR(after[1], before[1], 1e-3f);
  double_click(s, 50, 30);
  EXPECT_TRUE(s.fit);
  // At 100 % but fitted (a small picture), a double click stays at 100 % and leaves fit mode.
  Zoom_State small;
  // The scale alone can't tell the two states apart, since both are 1; the fit flag decides which
  // way the click goes.
  small.scale = 1, small.fit = true;
  double_click(small, 0, 0);
  EXPECT_FALSE(small.fit);
  EXPECT_EQ(small.scale, 1);
}

// The allowed range runs from half the visible span to the frame size minus that half. With area
// 400 and scale 1 the half is 200, so a centre in a frame of 1000 stays within 200 to 800; at
// scale 2 the half is 100. When the frame is smaller than the span the range is empty and the
// middle is used.
TEST(ImageZoom, CentreKeepsThePictureInView) {
  struct Case {
    float centre, frame, area, scale, want;
  } cases[] = {
      {0, 1000, 400, 1, 200},    // the left edge stays at the area's left
      {990, 1000, 400, 1, 800},  // the right edge at its right
      {500, 1000, 400, 1, 500},  // inside: as it is
      {10, 1000, 400, 2, 100},   // half the area over the scale
      {30, 300, 400, 1, 150},    // smaller than the area: the middle
      {30, 300, 400, 0, 150},    // no scale yet
  };
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(clamp_centre(c.centre, c.frame, c.area, c.scale), c.want) << c.centre << " " << c.scale;
}

// A whole number is matched with a small tolerance: 2.005 passes and 2.02 does not. From 3 up
// fractions no longer matter, as 4.5 shows, and vector pictures are refused even at 1 and 4.
TEST(ImageZoom, NearestSamplingAtThreeTimesAndWholeNumbers) {
  struct Case {
    float p;
    bool vector, want;
  } cases[] = {{3, false, true},     {4.5f, false, true},   {2, false, true},     {2.005f, false, true},
               {1, false, true},     {0.995f, false, true}, {1.5f, false, false}, {2.5f, false, false},
               {0.5f, false, false}, {2.02f, false, false}, {4, true, false},     {1, true, false}};
  for (const Case &c : cases) EXPECT_EQ(nearest_sampling(c.p, c.vector), c.want) << c.p << " " << c.vector;
}

// The wish is fb times scale, lowered when the bitmap would be too large. A 10000 by 10000 picture
// at 2 would need 400,000,000 pixels, so it drops to sqrt(50,000,000 / 100,000,000), about 0.707.
TEST(ImageZoom, VectorScaleWithinThePixelBudgetAndSide) {
  struct Case {
    float fb, scale, w, h, want;
  } cases[] = {
      {2, 1.5f, 612, 792, 3},
      {1, 2, 10000, 10000, std::sqrt(0.5f)},  // 50,000,000 pixels
      {1, 1, 20000, 100, 16384 / 20000.0f},   // 16384 on the long side
      {2, 64, 16, 16, 128},
  };
  for (const Case &c : cases) EXPECT_NEAR(wanted_raster_scale(c.fb, c.scale, c.w, c.h), c.want, 1e-4f) << c.w;
}

TEST(ImageZoom, VectorPicturesRenderAgainOnceTheZoomSettles) {
  // A PDF zoomed from 100 % to 300 % at t = 0 (rendered at 2 on a 2× screen).
  float wanted_scale = 0;
  int64_t since = 0;
  struct Step {
    int64_t t;
    float wanted;
    Render_Ask want;
  } steps[] = {
      {0, 6, Render_Ask::Later},
      {50 * MS, 6, Render_Ask::Later},
      {119 * MS, 6, Render_Ask::Later},
      {120 * MS, 6, Render_Ask::Now},
  };
  for (const Step &s : steps) {
    // The clock starts at 1000 ms while the stored time is 0, so the first step answers Later only
    // if the unfamiliar scale 6 restarts the wait. The wait then ends exactly 120 ms later.
    Rerender r = rerender(false, s.wanted, 2, wanted_scale, since, 1000 * MS + s.t);
    EXPECT_EQ(r.ask, s.want) << s.t;
    wanted_scale = r.wanted_scale, since = r.wanted_since;
  }
  // Still zooming: each new scale starts the wait again.
  Rerender r = rerender(false, 6, 2, 0, 0, 0);
  r = rerender(false, 7, 2, r.wanted_scale, r.wanted_since, 100 * MS);
  EXPECT_EQ(r.ask, Render_Ask::Later);
  EXPECT_EQ(r.wanted_since, 100 * MS);
  // Changes of 5 % or less render nothing new; a new page renders at once.
  EXPECT_EQ(rerender(false, 2.09f, 2, 0, 0, 0).ask, Render_Ask::None);
  EXPECT_EQ(rerender(false, 1.91f, 2, 0, 0, 0).ask, Render_Ask::None);
  EXPECT_EQ(rerender(false, 2.11f, 2, 0, 0, 0).ask, Render_Ask::Later);
  EXPECT_EQ(rerender(false, 1.89f, 2, 0, 0, 0).ask, Render_Ask::Later);
  // Wanted and rendered scale are equal here, which would otherwise ask for nothing; the first
  // argument overrides both the comparison and the wait.
  EXPECT_EQ(rerender(true, 2, 2, 0, 0, 0).ask, Render_Ask::Now);
}

TEST(ImageZoom, APreviewRendersAfter150MsWithoutEdits) {
  // The first version renders at once.
  EXPECT_EQ(preview_step(1, -1, 0, 0, 5 * MS).ask, Render_Ask::Now);
  // Then a key every 40 ms for a second: nothing renders until the typing stops.
  int64_t rendered = 1, seen = 1, seen_at = 0;
  int renders = 0;
  int64_t version = 1;
  // Ticks go on to 1500 ms, well past the render due after the last edit at 1000 ms, so a repeated
  // render would be counted too.
  for (int64_t t = 0; t <= 1500 * MS; t += 10 * MS) {
    if (t <= 1000 * MS && t % (40 * MS) == 0)
      version++;
    Preview_Step p = preview_step(version, rendered, seen, seen_at, t);
    seen = p.seen_version, seen_at = p.seen_at;
    if (p.ask == Render_Ask::Now) {
      renders++;
      // Without recording the rendered version, later ticks would still see an unrendered edit and
      // ask again.
      rendered = version;
      EXPECT_GE(t - 1000 * MS, 150 * MS) << "rendered at " << t / MS << " ms";
    }
  }
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(rendered, version);
  EXPECT_EQ(preview_step(7, 7, 7, 0, 0).ask, Render_Ask::None);
}

std::vector<platform::Image_Frame> frames_with(std::vector<float> delays) {
  std::vector<platform::Image_Frame> f;
  for (float d : delays) f.push_back({10, 10, d});
  return f;
}

// Animation needs at least two frames and a delay above zero on one of them. A delay of 0.01 s or
// less is replaced by 100 ms, while 0.02 s is kept.
TEST(ImageZoom, AnimationsAndTheirDeadlines) {
  EXPECT_TRUE(is_animated(frames_with({0.1f, 0.1f})));
  EXPECT_TRUE(is_animated(frames_with({0, 0.5f})));
  EXPECT_FALSE(is_animated(frames_with({0, 0, 0})));
  EXPECT_FALSE(is_animated(frames_with({0.5f})));
  EXPECT_EQ(frame_delay_ns(0.01f), 100 * MS);
  EXPECT_EQ(frame_delay_ns(0), 100 * MS);
  EXPECT_EQ(frame_delay_ns(0.02f), 20 * MS);

  // Delays of 0.01 s play at 10 frames a second, drawn only at the deadlines.
  auto f = frames_with(std::vector<float>(12, 0.01f));
  int64_t index = 0, started = 0, now = 0, deadline = 0, frames_drawn = 0;
  while (now < 1000 * MS) {
    Animation_Step a = animate(f, index, started, now);
    index = a.index, started = a.frame_started, deadline = a.deadline;
    frames_drawn++;
    // Also guards the loop: a deadline not after now would leave the time standing still and never
    // end it.
    ASSERT_GT(deadline, now);
    now = deadline;  // the window sleeps until then
  }
  EXPECT_EQ(index, 9) << "frames 0 to 9 in the first second";
  EXPECT_LE(frames_drawn, 11) << "one frame drawn per deadline";

  // A late frame keeps its overshoot, unless it is a whole delay late.
  auto g = frames_with({0.1f, 0.2f, 0.3f});
  // The deadline is 10 ms after the frame's end, yet the next frame's start is counted from that
  // end, not from the wake-up. Waking at 110, 210 and so on therefore doesn't drift, and frame 9
  // is reached at 910 ms.
  Animation_Step a = animate(g, 0, 0, 130 * MS);
  EXPECT_EQ(a.index, 1);
  EXPECT_EQ(a.frame_started, 100 * MS);
  EXPECT_EQ(a.deadline, 100 * MS + 200 * MS + 10 * MS);
  a = animate(g, 0, 0, 250 * MS);
  EXPECT_EQ(a.index, 1);
  EXPECT_EQ(a.frame_started, 250 * MS) << "150 ms over a 100 ms frame is dropped";
  a = animate(g, 2, 0, 300 * MS);
  EXPECT_EQ(a.index, 0) << "wraps";
  a = animate(g, 1, 0, 50 * MS);
  EXPECT_EQ(a.index, 1);
  EXPECT_EQ(a.deadline, 210 * MS);
}

// The two colours mix 5 and 12 percent of the text colour into the base, rounded per channel: from
// black to white, 12.75 gives 0x0D and 30.6 gives 0x1F.
TEST(ImageZoom, TheCheckerboardOfATheme) {
  struct Case {
    uint32_t base, text, five, twelve;
  } cases[] = {
      {0x1E1E2E, 0xCDD6F4, 0x272738, 0x333446},
      {0xEFF1F5, 0x4C4F69, 0xE7E9EE, 0xDBDEE4},
      {0x000000, 0xFFFFFF, 0x0D0D0D, 0x1F1F1F},
  };
  for (const Case &c : cases) {
    auto colours = checker_colours(c.base, c.text);
    EXPECT_EQ(colours[0], c.five) << std::hex << c.base;
    EXPECT_EQ(colours[1], c.twelve) << std::hex << c.base;
  }
  std::vector<uint8_t> px = checker_pixels(0x102030, 0xA0B0C0);
  ASSERT_EQ(px.size(), size_t(32 * 32 * 4));
  struct Texel {
    int i, j;
    uint8_t r;
  } texels[] = {{0, 0, 0x10}, {1, 0, 0xA0}, {0, 1, 0xA0}, {1, 1, 0x10}, {31, 31, 0x10}, {30, 31, 0xA0}};
  for (const Texel &t : texels) {
    // Rows of 32 texels, four bytes each with red first and alpha last. Texels with an even i + j
    // take the first colour.
    const uint8_t *p = &px[size_t(t.j * 32 + t.i) * 4];
    EXPECT_EQ(p[0], t.r) << t.i << "," << t.j;
    EXPECT_EQ(p[3], 255);
  }
  EXPECT_EQ(first_tile(100, 50), 0);
  EXPECT_EQ(first_tile(100, 100), 0);
  EXPECT_EQ(first_tile(100, 355), 0);
  EXPECT_EQ(first_tile(100, 356), 256);
  // The result is an offset from the first argument in whole tiles of 256, rounded down: 1000 /
  // 256 is 3.9, so 3 tiles or 768. It stays at 0 when the view starts before the origin.
  EXPECT_EQ(first_tile(-1000, 0), 768);
}

}
