#include "platform/gui.h"
#include "platform/pixel_buffer.h"
#include "platform/window.h"

#include "gui_fixture.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

namespace {

std::vector<uint8_t> texel(const platform::Texture &t, int x, int y) {
  uint8_t rgba[4] = {1, 2, 3, 4};
  if (!platform::texture_read_texel(t, x, y, rgba))
    return {};
  return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

// Textures live in the share group of the windows' contexts: a window is open while they are made.
class Textures : public ::testing::Test {
 protected:
  fixture::Test_Window *w = nullptr;
  void SetUp() override {
    fixture::start();
    w = fixture::open(0, 0, 300, 300);
    ASSERT_TRUE(fixture::shown(w));
    glfwMakeContextCurrent(w->p->handle);
  }
  void TearDown() override { fixture::close(w); }
};

}  // namespace

TEST_F(Textures, Pixels_Read_Back_As_Given) {
  const std::vector<uint8_t> px = {255, 0,  0,  255, 0,  255, 0,  128, 0,  0,   255, 0,
                                   10,  20, 30, 40,  50, 60,  70, 80,  90, 100, 110, 120};
  platform::Texture t = platform::texture_create(3, 2, px.data(), px.size(), false);
  ASSERT_NE(t.id, 0u);
  EXPECT_EQ(t.levels, 1);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) {
      const size_t at = (size_t(y) * 3 + size_t(x)) * 4;
      EXPECT_EQ(texel(t, x, y), std::vector<uint8_t>(px.begin() + at, px.begin() + at + 4)) << x << "," << y;
    }
  EXPECT_TRUE(texel(t, 3, 0).empty()) << "outside the texture";
  EXPECT_TRUE(texel(t, 0, -1).empty());
  platform::texture_release(t);
  EXPECT_EQ(t.id, 0u);
  // Too few bytes: the texture is made, its pixels left to be written later.
  platform::Texture blank = platform::texture_create(4, 4, px.data(), px.size(), false);
  EXPECT_NE(blank.id, 0u);
  platform::texture_release(blank);
  EXPECT_EQ(platform::texture_create(0, 4, nullptr, 0, false).id, 0u);
  EXPECT_EQ(platform::texture_create(1 << 20, 4, nullptr, 0, false).id, 0u) << "wider than the driver allows";
}

TEST_F(Textures, Mipmapped_Textures_Get_Their_Chain) {
  std::vector<uint8_t> px(64 * 16 * 4);
  for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i * 7);
  platform::Texture t = platform::texture_create(64, 16, px.data(), px.size(), true);
  ASSERT_NE(t.id, 0u);
  EXPECT_EQ(t.levels, 7);  // 64, 32, 16, 8, 4, 2, 1
  EXPECT_EQ(texel(t, 5, 9), std::vector<uint8_t>(px.begin() + (9 * 64 + 5) * 4, px.begin() + (9 * 64 + 5) * 4 + 4));
  // The smallest level exists: its one texel is readable through the texture's own size query.
  GLint w = 0;
  glBindTexture(GL_TEXTURE_2D, t.id);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 6, GL_TEXTURE_WIDTH, &w);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(w, 1);
  platform::texture_release(t);
}

// Rows written from a wider picture (a tile cut from it): each row from its own start, the
// picture's other columns left out; a row length shorter than the level's writes nothing.
TEST_F(Textures, Rows_Written_From_A_Wider_Picture) {
  constexpr int W = 7, H = 5, x0 = 2, y0 = 1, w = 3, h = 3;
  std::vector<uint8_t> picture(size_t(W) * H * 4);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      uint8_t *p = picture.data() + (size_t(y) * W + size_t(x)) * 4;
      p[0] = uint8_t(x * 30), p[1] = uint8_t(y * 40), p[2] = 7, p[3] = 255;
    }
  platform::Texture t = platform::texture_create(w, h, nullptr, 0, false);
  ASSERT_NE(t.id, 0u);
  const uint8_t *corner = picture.data() + (size_t(y0) * W + size_t(x0)) * 4;
  ASSERT_TRUE(platform::texture_write_rows(t, 0, 0, h, corner, W));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      EXPECT_EQ(texel(t, x, y), (std::vector<uint8_t>{uint8_t((x0 + x) * 30), uint8_t((y0 + y) * 40), 7, 255}))
          << x << "," << y;
  EXPECT_FALSE(platform::texture_write_rows(t, 0, 0, h, corner, w - 1));
  // The unpack state is the driver's default again: a texture of contiguous rows reads as given.
  const std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  platform::Texture plain = platform::texture_create(2, 2, px.data(), px.size(), false);
  EXPECT_EQ(texel(plain, 1, 1), (std::vector<uint8_t>{13, 14, 15, 16}));
  platform::texture_release(plain);
  platform::texture_release(t);
}

// Frames come as BGRA; the ring keeps the last three and reuses a slot while the size stays.
TEST_F(Textures, Frame_Ring_Uploads_Bgra_Into_Three_Slots) {
  platform::Frame_Textures ring;
  std::vector<unsigned> ids;
  for (int frame = 0; frame < 5; frame++) {
    // 4 × 2 pixels in rows of 6 (padding a decoder may leave), blue, green, red, alpha.
    std::vector<uint8_t> bgra(6 * 2 * 4, 0xEE);
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 4; x++) {
        uint8_t *p = bgra.data() + (size_t(y) * 6 + size_t(x)) * 4;
        p[0] = uint8_t(frame);
        p[1] = uint8_t(x * 10);
        p[2] = uint8_t(y * 100);
        p[3] = 255;
      }
    ASSERT_TRUE(platform::frame_textures_wrap(ring, bgra.data(), 4, 2, 6 * 4));
    EXPECT_EQ(ring.next, (frame + 1) % 3);
    EXPECT_EQ(ring.texture, ring.kept[frame % 3].id);
    ids.push_back(ring.texture);
    platform::Texture newest = ring.kept[frame % 3];
    EXPECT_EQ(texel(newest, 3, 1), (std::vector<uint8_t>{100, 30, uint8_t(frame), 255})) << "frame " << frame;
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  EXPECT_EQ(ids[3], ids[0]) << "the slot is reused while the size stays";
  EXPECT_EQ(ids[4], ids[1]);
  // A frame of another size replaces its slot's texture; a bad one changes nothing.
  std::vector<uint8_t> big(8 * 8 * 4, 0x40);
  ASSERT_TRUE(platform::frame_textures_wrap(ring, big.data(), 8, 8, 8 * 4));
  EXPECT_EQ(ring.kept[2].width, 8);
  const platform::Frame_Textures before = ring;
  EXPECT_FALSE(platform::frame_textures_wrap(ring, big.data(), 8, 8, 4));
  EXPECT_FALSE(platform::frame_textures_wrap(ring, nullptr, 8, 8, 32));
  EXPECT_EQ(ring.next, before.next);
  EXPECT_EQ(ring.texture, before.texture);
  // A decoded video picture, as the player hands it over.
  platform::Pixel_Buffer *picture = platform::pixel_buffer_create(5, 3);
  ASSERT_NE(picture, nullptr);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) {
      uint8_t *p = picture->pixels + size_t(y) * size_t(picture->stride) + size_t(x) * 4;
      p[0] = 1, p[1] = 2, p[2] = uint8_t(x * 50), p[3] = 255;
    }
  ASSERT_TRUE(platform::frame_textures_wrap(ring, picture));
  platform::pixel_buffer_release(picture);
  EXPECT_EQ(texel(ring.kept[(ring.next + 2) % 3], 4, 2), (std::vector<uint8_t>{200, 2, 1, 255}));
  EXPECT_FALSE(platform::frame_textures_wrap(ring, static_cast<const platform::Pixel_Buffer *>(nullptr)));
  platform::frame_textures_release(ring);
  EXPECT_EQ(ring.texture, 0u);
  EXPECT_EQ(ring.kept[0].id, 0u);
}

// Two texels, black and white, enlarged 100 times: through the nearest sampler the edge between
// them stays sharp; after the switch back the same picture is blended across it.
TEST_F(Textures, Sampler_Switches_Keep_Enlarged_Pixels_Crisp) {
  const uint8_t px[8] = {0, 0, 0, 255, 255, 255, 255, 255};
  platform::Texture t = platform::texture_create(2, 1, px, sizeof px, false);
  ASSERT_NE(t.id, 0u);
  ASSERT_NE(platform::sampler_nearest_callback(), nullptr);
  ASSERT_NE(platform::sampler_linear_callback(), nullptr);
  w->keep_drawing = true;
  w->in_frame = [&](fixture::Test_Window &) {
    ImDrawList *list = ImGui::GetForegroundDrawList();
    list->AddCallback(platform::sampler_nearest_callback(), nullptr);
    list->AddImage(ImTextureRef(ImTextureID(t.id)), ImVec2(0, 0), ImVec2(200, 50));
    list->AddCallback(platform::sampler_linear_callback(), nullptr);
    list->AddImage(ImTextureRef(ImTextureID(t.id)), ImVec2(0, 100), ImVec2(200, 150));
  };
  const int from = w->frames;
  ASSERT_TRUE(fixture::wait_until("three frames drawn", [&] { return w->frames >= from + 3; }));
  glfwMakeContextCurrent(w->p->handle);
  int fw = 0, fh = 0;
  glfwGetFramebufferSize(w->p->handle, &fw, &fh);
  std::vector<uint8_t> pixels(size_t(fw) * size_t(fh) * 4);
  const bool picture = platform::bind_picture_for_reading(w->p);
  if (!picture)
    glReadBuffer(GL_BACK);
  glReadPixels(0, 0, fw, fh, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  if (picture)
    platform::unbind_picture();
  auto red = [&](int x, int y) { return int(pixels[(size_t(fh - 1 - y) * size_t(fw) + size_t(x)) * 4]); };
  // Nearest: black up to the middle, white after it.
  EXPECT_EQ(red(60, 25), 0);
  EXPECT_EQ(red(98, 25), 0);
  EXPECT_EQ(red(102, 25), 255);
  // Linear: a ramp between the two texels' centres.
  EXPECT_GT(red(98, 125), 60);
  EXPECT_LT(red(98, 125), 200);
  EXPECT_GT(red(140, 125), red(98, 125));
  w->in_frame = nullptr;
  platform::texture_release(t);
}
