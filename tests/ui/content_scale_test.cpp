// A window at a content scale of 2 draws its glyphs from bitmaps of twice the pixels, one texel to
// one device pixel, rather than magnifying the ones of scale 1: read back from the framebuffer.
#include "../platform/gui_fixture.h"
#include "fonts/fonts.h"
#include "fonts/glyphs.h"
#include "platform/gui.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 400, HEIGHT = 300;
// The probe, in window points: black, with one white glyph on it. At scale 2 the window holds
// half the points each way: the probe lies in them.
constexpr float PROBE_X = 10, PROBE_Y = 10, PROBE_W = WIDTH / 2 - 20, PROBE_H = HEIGHT / 2 - 20;
constexpr float TEXT_X = 30, TEXT_Y = PROBE_Y + 20, SIZE = 26;
constexpr const char *GLYPH = "M";

// What one frame drew in the probe, read back by a draw callback once the glyph is on it.
struct Probe {
  float scale = 1;
  int frames = 0;     // frames read back at this scale with every glyph drawn
  float density = 0;  // of the baked size the text was drawn with
  int width = 0, height = 0;
  std::vector<unsigned char> coverage;  // rows from the top; the green channel of white on black
  int64_t deferred = 0;
};
Probe probe;

void read_back(const ImDrawList *, const ImDrawCmd *) {
  if (probe.deferred > 0 || probe.density != probe.scale)
    return;
  const float s = probe.scale;
  const int x = int(std::lround(PROBE_X * s)), w = int(std::lround(PROBE_W * s)), h = int(std::lround(PROBE_H * s));
  // Rows counted from the bottom of the framebuffer.
  const int y = int(std::lround(HEIGHT - (PROBE_Y + PROBE_H) * s));
  std::vector<unsigned char> rgba(size_t(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  probe.width = w;
  probe.height = h;
  probe.coverage.assign(size_t(w) * h, 0);
  for (int row = 0; row < h; row++)
    for (int col = 0; col < w; col++)
      probe.coverage[size_t(row) * w + col] = rgba[(size_t(h - 1 - row) * w + col) * 4 + 1];
  probe.frames++;
}

void draw_probe(fixture::Test_Window &t) {
  ImFont *mono = platform::gui_shared.mono;
  ImDrawList *dl = ImGui::GetForegroundDrawList();
  dl->AddRectFilled(ImVec2(PROBE_X, PROBE_Y), ImVec2(PROBE_X + PROBE_W, PROBE_Y + PROBE_H), IM_COL32_BLACK);
  ImGui::PushFont(mono, SIZE);
  ImFontBaked *baked = ImGui::GetFontBaked();
  probe.density = baked->RasterizerDensity;
  char out[16];
  std::string_view shown = fonts::prepare_text(mono, baked, GLYPH, out);
  dl->AddText(ImVec2(TEXT_X, TEXT_Y), IM_COL32_WHITE, shown.data(), shown.data() + shown.size());
  ImGui::PopFont();
  probe.deferred = fonts::frame_stats().deferred;
  dl->AddCallback(read_back, nullptr);
  dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  t.keep_drawing = true;
}

// The box of the pixels with ink (coverage above a trace) in a coverage image: x, y, w, h.
struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};
Box ink_box(const unsigned char *pixels, int width, int height) {
  int x0 = width, y0 = height, x1 = -1, y1 = -1;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      if (pixels[size_t(y) * width + x] > 16) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  return x1 < 0 ? Box{} : Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

TEST(Content_Scale, GlyphsRasteriseAtTwiceThePixels) {
  fixture::Test_Window *w = fixture::open(0, 0, WIDTH, HEIGHT);
  ASSERT_TRUE(fixture::shown(w));
  int fb_width = 0, fb_height = 0;
  glfwGetFramebufferSize(w->p->handle, &fb_width, &fb_height);
  ASSERT_EQ(fb_width, WIDTH) << "the screen itself has a content scale of 1";
  ASSERT_EQ(fb_height, HEIGHT);
  w->in_frame = draw_probe;
  const fonts::Font_Source &source = *fonts::source_of(platform::gui_shared.mono);
  Box drawn[3];
  for (int scale : {1, 2}) {
    platform::forced_content_scale = float(scale);
    probe = {};
    probe.scale = float(scale);
    platform::wake(w->p);
    ASSERT_TRUE(fixture::wait_until(
        "two frames at scale " + std::to_string(scale) + " with the glyph drawn", [] { return probe.frames >= 2; },
        [] { return "density " + std::to_string(probe.density) + ", deferred " + std::to_string(probe.deferred); }));
    const Box fb = ink_box(probe.coverage.data(), probe.width, probe.height);
    // The glyph's own bitmap at this density, as the rasteriser makes it for the atlas.
    const fonts::Glyph_Bitmap b = fonts::rasterize(source, U'M', SIZE, float(scale));
    ASSERT_FALSE(b.colour);
    const Box bm = ink_box(b.pixels.data(), b.width, b.height);
    ASSERT_GT(bm.h, 0);
    EXPECT_EQ(fb.w, bm.w) << "scale " << scale << ": the drawn glyph is as wide as its bitmap";
    EXPECT_EQ(fb.h, bm.h) << "scale " << scale << ": and as tall";
    // One texel to one device pixel: the framebuffer shows the bitmap's own coverage.
    int worst = 0;
    for (int y = 0; y < std::min(fb.h, bm.h); y++)
      for (int x = 0; x < std::min(fb.w, bm.w); x++) {
        const int seen = probe.coverage[size_t(fb.y + y) * probe.width + fb.x + x];
        const int made = b.pixels[size_t(bm.y + y) * b.width + bm.x + x];
        worst = std::max(worst, std::abs(seen - made));
      }
    EXPECT_LE(worst, 8) << "scale " << scale << ": the largest difference from the bitmap";
    drawn[scale] = fb;
  }
  // Twice the pixels each way (the outline rounds to whole pixels at each density).
  EXPECT_NEAR(drawn[2].w, 2 * drawn[1].w, 2);
  EXPECT_NEAR(drawn[2].h, 2 * drawn[1].h, 2);
  platform::forced_content_scale = 0;
  w->in_frame = nullptr;
  fixture::close(w);
}

// What a frame at a forced scale saw and drew: the window's points, the pointer's place, and the
// framebuffer's pixels at its four corners (read back once the frame's corner marks are drawn).
struct Corners {
  int frames = 0;
  ImVec2 display, mouse;
  uint8_t green[4] = {};  // top left, top right, bottom left, bottom right
};
Corners corners;

void read_corners(const ImDrawList *, const ImDrawCmd *) {
  const int at[4][2] = {{1, HEIGHT - 2}, {WIDTH - 2, HEIGHT - 2}, {1, 1}, {WIDTH - 2, 1}};  // rows from the bottom
  for (int i = 0; i < 4; i++) {
    unsigned char rgba[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(at[i][0], at[i][1], 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    corners.green[i] = rgba[1];
  }
  corners.frames++;
}

// Black over the window's points, a white mark of 4 × 4 points in each of their corners.
void draw_corners(fixture::Test_Window &t) {
  const ImGuiIO &io = ImGui::GetIO();
  corners.display = io.DisplaySize;
  corners.mouse = io.MousePos;
  ImDrawList *dl = ImGui::GetForegroundDrawList();
  const ImVec2 d = io.DisplaySize;
  dl->AddRectFilled(ImVec2(0, 0), d, IM_COL32_BLACK);
  for (ImVec2 c : {ImVec2(0, 0), ImVec2(d.x - 4, 0), ImVec2(0, d.y - 4), ImVec2(d.x - 4, d.y - 4)})
    dl->AddRectFilled(c, ImVec2(c.x + 4, c.y + 4), IM_COL32_WHITE);
  dl->AddCallback(read_corners, nullptr);
  dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  t.keep_drawing = true;
}

// At each content scale the window's whole framebuffer shows its points, a scale-th as many
// each way, and the pointer is placed in points: the corners of the points are the corners of
// the window, and a pointer at a pixel is at that pixel over the scale.
TEST(Content_Scale, TheWholeWindowShowsItsPointsAndThePointerIsInThem) {
  fixture::Test_Window *w = fixture::open(0, 0, WIDTH, HEIGHT);
  ASSERT_TRUE(fixture::focus(w));
  w->in_frame = draw_corners;
  const std::string window = std::to_string(w->p->x11_window);
  for (int scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    platform::forced_content_scale = float(scale);
    const int start = corners.frames;
    platform::wake(w->p);
    ASSERT_TRUE(fixture::wait_until("two frames read back", [&] { return corners.frames >= start + 2; }));
    EXPECT_EQ(corners.display.x, float(WIDTH) / float(scale));
    EXPECT_EQ(corners.display.y, float(HEIGHT) / float(scale));
    const char *names[4] = {"top left", "top right", "bottom left", "bottom right"};
    for (int i = 0; i < 4; i++) EXPECT_GT(corners.green[i], 200) << "the mark at the " << names[i] << " is on screen";
    for (int x : {60, 300}) {
      const int y = x / 2;
      ASSERT_TRUE(fixture::xdo("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y)));
      const ImVec2 expected(float(x) / float(scale), float(y) / float(scale));
      EXPECT_TRUE(fixture::wait_until(
          "the pointer at " + std::to_string(x) + ", " + std::to_string(y),
          [&] { return corners.mouse.x == expected.x && corners.mouse.y == expected.y; },
          [&] { return "at " + std::to_string(corners.mouse.x) + ", " + std::to_string(corners.mouse.y); }));
    }
  }
  platform::forced_content_scale = 0;
  w->in_frame = nullptr;
  fixture::close(w);
}
}
