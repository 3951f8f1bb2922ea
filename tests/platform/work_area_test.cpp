// Fitting a window frame into a monitor's work area.
#include "platform/work_area.h"

#include <gtest/gtest.h>

namespace {

using platform::Window_Frame;

TEST(WorkArea, AFrameIsShrunkToTheAreaAndMovedTheLeastIntoIt) {
  const Window_Frame screen{0, 0, 1280, 800};
  // An origin other than 0,0 shows that positions are held to the area's own edges: y 0 becomes 30
  // here, while x 1300 already fits and stays.
  const Window_Frame right{1280, 30, 1920, 1050};  // a second monitor below a 30-pixel panel
  struct Case {
    const char *what;
    // Size is cut first, then position: 900 + 800 passes the right edge 1280 by 420, so x becomes
    // 480, and 500 + 600 passes 800 by 300, so y becomes 200.
    Window_Frame frame, area, want;
  } cases[] = {
      {"the default size on a small screen", {0, 0, 1280, 820}, screen, {0, 0, 1280, 800}},
      {"a frame that fits stays", {100, 50, 800, 600}, screen, {100, 50, 800, 600}},
      {"past the bottom right: moved back, size kept", {900, 500, 800, 600}, screen, {480, 200, 800, 600}},
      {"above and left of the area", {-300, -40, 800, 600}, screen, {0, 0, 800, 600}},
      {"too wide and too tall, off to the right", {2000, 900, 3000, 2000}, screen, {0, 0, 1280, 800}},
      {"below the panel of the second monitor", {1300, 0, 1280, 1200}, right, {1300, 30, 1280, 1050}},
      {"no area: unchanged", {5, 5, 3000, 3000}, {}, {5, 5, 3000, 3000}},
  };
  for (const Case &c : cases) {
    Window_Frame got = platform::fit_into(c.frame, c.area);
    EXPECT_EQ(got, c.want) << c.what << ": got " << got.x << "," << got.y << " " << got.w << "x" << got.h;
  }
}

}
