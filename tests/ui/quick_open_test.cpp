// The quick-open popup's selection keys, scroll and openings, without a window: the wrap of the
// single steps, the stop of the pages at the ends, the scroll following the selection and the
// wheel moving only the view, the opening's fresh state and its cut text, and the popup's width.
#include "ui/quick_open.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Quick_Open, StepsWrapPagesStopAndTheScrollFollows) {
  struct Case {
    int64_t count, selected, scroll, step, wheel;
    int64_t want_selected, want_scroll;
  } cases[] = {
      {20, 19, 4, 1, 0, 0, 0},    // Down from the last row wraps to the first
      {20, 0, 0, -1, 0, 19, 4},   // Up from the first wraps to the last
      {20, 10, 0, 15, 0, 19, 4},  // Page Down stops at the last row
      {20, 3, 0, -15, 0, 0, 0},   // Page Up stops at the first
      {20, 15, 0, 1, 0, 16, 1},   // row 16 makes row 1 the first visible
      {20, 16, 1, 0, 1, 16, 0},   // the wheel moves the view, not the selection ...
      {20, 0, 0, 0, -9, 0, 4},    // ... and stops where the last row is at the bottom
      {3, 7, 5, 0, 0, 2, 0},      // fewer rows than before: both clamped
      {0, 4, 2, 1, 0, 0, 0},      // no rows: no step, everything at 0
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " selected " << c.selected << " step " << c.step
                                    << " wheel " << c.wheel);
    ui::Quick_Open_State s;
    s.selected = c.selected;
    s.scroll = c.scroll;
    s.followed = c.selected;  // the scroll followed it already
    ui::quick_step(s, c.count, c.step);
    ui::quick_clamp(s, c.count, c.wheel);
    EXPECT_EQ(s.selected, c.want_selected);
    EXPECT_EQ(s.scroll, c.want_scroll);
  }
}

TEST(Quick_Open, OpeningStartsAFreshFieldAndCutsItsText) {
  ui::Quick_Open_State s;
  s.selected = 7;
  s.scroll = 3;
  ui::quick_open_reset(s, ui::Picker_Kind::Switch_Window, "");
  EXPECT_TRUE(s.open);
  EXPECT_TRUE(s.focus_pending);
  EXPECT_EQ(s.kind, ui::Picker_Kind::Switch_Window);
  EXPECT_EQ(s.selected, 0);
  EXPECT_EQ(s.scroll, 0);
  EXPECT_EQ(s.followed, -1);
  EXPECT_STREQ(s.text, "");
  int32_t first = s.generation;
  std::string long_text(600, 'x');
  ui::quick_open_reset(s, ui::Picker_Kind::Quick_Open, long_text);
  EXPECT_EQ(s.generation, first + 1);
  EXPECT_EQ(std::string(s.text), std::string(511, 'x'));
}

TEST(Quick_Open, WidthIsCentredAtMost600) {
  EXPECT_EQ(ui::quick_width(500), 460);
  EXPECT_EQ(ui::quick_width(1280), 600);
}

}
