// The player's pictures through the frame-texture ring in a real window: the texture holds the
// picture the player handed over, texel for texel, and the pictures of a playing clip take the
// ring's slots in turn.
#include "platform/gui.h"
#include "platform/player.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "gui_fixture.h"
#include "run_tool.h"
#include "support/temp_dir.h"

namespace {

std::string make_clip(const test_support::Temp_Dir &dir) {
  std::string path = dir / "clip.mp4";
  bench::run_tool("ffmpeg",
                  {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=4",
                   "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"},
                  path);
  return std::filesystem::exists(path) && std::filesystem::file_size(path) > 0 ? path : "";
}

class Player_Textures : public ::testing::Test {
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

TEST_F(Player_Textures, TheNewestPictureBecomesTheRingsTexture) {
  test_support::Temp_Dir dir;
  std::string clip = make_clip(dir);
  ASSERT_FALSE(clip.empty());
  platform::Video_Player *player = platform::video_open(clip);
  ASSERT_TRUE(fixture::wait_until("the clip is ready",
                                  [&] { return platform::video_state(player) != platform::Video_State::Loading; }));
  ASSERT_EQ(platform::video_state(player), platform::Video_State::Ready);
  platform::Frame_Textures ring;
  std::vector<unsigned> slots;
  platform::video_set_rate(player, 1);
  ASSERT_TRUE(fixture::wait_until("five pictures through the ring", [&] {
    platform::Pixel_Buffer *b = platform::video_take_frame(player);
    if (!b)
      return false;
    EXPECT_TRUE(platform::frame_textures_wrap(ring, b));
    slots.push_back(ring.texture);
    // The texture is the picture: blue, green, red, alpha become red, green, blue, alpha.
    platform::Texture newest = ring.kept[(ring.next + 2) % 3];
    EXPECT_EQ(newest.id, ring.texture);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {159, 0}, {80, 60}, {17, 101}, {159, 119}}) {
      const std::uint8_t *q = b->pixels + y * b->stride + x * 4;
      std::uint8_t rgba[4] = {};
      EXPECT_TRUE(platform::texture_read_texel(newest, x, y, rgba));
      EXPECT_EQ((std::vector<int>{rgba[0], rgba[1], rgba[2], rgba[3]}), (std::vector<int>{q[2], q[1], q[0], q[3]}))
          << x << "," << y << " of the picture at " << b->pts;
    }
    platform::pixel_buffer_release(b);
    return slots.size() >= 5;
  }));
  // Three textures in turn, the fourth picture back in the first slot.
  EXPECT_NE(slots[0], slots[1]);
  EXPECT_NE(slots[1], slots[2]);
  EXPECT_EQ(slots[3], slots[0]);
  EXPECT_EQ(slots[4], slots[1]);
  platform::frame_textures_release(ring);
  platform::video_close(player);
}
