// An animation stepped frame after frame goes on from the frame before (each frame drawn once over
// the canvas its predecessors left), and every frame, in any order, equals ImageMagick's
// coalesced frame.
#include "platform/image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/run_program.h"
#include "support/temp_dir.h"

namespace {

struct Animation {
  const char *name;
  std::vector<std::string> frames;  // ImageMagick's arguments after the program's name
};

TEST(Gif_Cursor, FramesInAnyOrderEqualImageMagicksCoalescedFrames) {
  test_support::Temp_Dir dir;
  const Animation cases[] = {
      {"disposals",
       {"-dispose",  "none",     "-size",    "40x30",    "xc:white", "-dispose",   "previous", "-page",
        "+5+5",      "-size",    "10x10",    "xc:red",   "-dispose", "background", "-page",    "+20+10",
        "-size",     "10x10",    "xc:blue",  "-dispose", "none",     "-page",      "+12+3",    "-size",
        "8x8",       "xc:green", "-dispose", "previous", "-page",    "+0+20",      "-size",    "30x5",
        "xc:yellow", "-dispose", "none",     "-page",    "+30+0",    "-size",      "5x5",      "xc:black"}},
      {"full frames", {"-size", "24x24", "xc:red", "xc:none", "plasma:", "xc:blue", "gradient:", "xc:green"}},
  };
  for (const Animation &a : cases) {
    SCOPED_TRACE(a.name);
    const std::string gif = dir / (std::string(a.name) + ".gif");
    std::vector<std::string> make = {"convert"};
    make.insert(make.end(), a.frames.begin(), a.frames.end());
    make.insert(make.end(), {"-loop", "0", "-set", "delay", "5", gif});
    ASSERT_EQ(project_test::run_program(make, dir.path, {}).status, 0);
    project_test::Program_Run coalesced =
        project_test::run_program({"convert", gif, "-coalesce", "-depth", "8", "rgba:-"}, dir.path, {});
    ASSERT_EQ(coalesced.status, 0);

    platform::Opened_Image opened = platform::image_open(gif);
    ASSERT_TRUE(opened.ok);
    const int n = int(opened.frames.size());
    ASSERT_GE(n, 6);
    const size_t frame_bytes = size_t(opened.frames[0].width) * size_t(opened.frames[0].height) * 4;
    ASSERT_EQ(coalesced.out.size(), frame_bytes * size_t(n));
    // Forward, then back (a fresh start), forward with a skip, the same frame twice, the last.
    const int order[] = {0, 1, 2, 3, 4, 5, 2, 3, 5, 5, 0, 4, 1};
    for (int index : order) {
      std::optional<platform::Picture> p = platform::image_decode(opened.source.get(), index);
      ASSERT_TRUE(p) << index;
      std::string_view want(coalesced.out.data() + frame_bytes * size_t(index), frame_bytes);
      // ImageMagick leaves transparent pixels' colour as it was; only their alpha counts.
      size_t differing = 0;
      for (size_t i = 0; i < frame_bytes; i += 4) {
        const uint8_t *g = p->pixels.data() + i;
        const uint8_t *w = reinterpret_cast<const uint8_t *>(want.data() + i);
        bool same = g[3] == w[3] && (w[3] == 0 || (g[0] == w[0] && g[1] == w[1] && g[2] == w[2]));
        differing += !same;
      }
      EXPECT_EQ(differing, 0u) << "frame " << index;
    }
  }
}

}
