#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "ui/format.h"

namespace {

TEST(UiFormat, RelativeTimeAtItsBoundaries) {
  struct Case {
    int64_t seconds;
    const char *text;
  } cases[] = {
      {-5, "just now"},         {0, "just now"},
      {59, "just now"},         {60, "1 minute ago"},
      {119, "1 minute ago"},    {120, "2 minutes ago"},
      {3599, "59 minutes ago"}, {3600, "1 hour ago"},
      {7199, "1 hour ago"},     {86399, "23 hours ago"},
      {86400, "1 day ago"},     {604799, "6 days ago"},
      {604800, "1 week ago"},   {2591999, "4 weeks ago"},
      {2592000, "1 month ago"}, {31535999, "12 months ago"},
      {31536000, "1 year ago"}, {3 * 31536000LL + 5, "3 years ago"},
  };
  for (const Case &c : cases) EXPECT_EQ(ui::relative_time(c.seconds), c.text) << c.seconds;
}

TEST(UiFormat, LocalDate) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(ui::local_date(0), "1970-01-01 00:00");
  EXPECT_EQ(ui::local_date(1700000000), "2023-11-14 22:13");
  setenv("TZ", "XST-5:30", 1);  // five and a half hours east
  tzset();
  EXPECT_EQ(ui::local_date(0), "1970-01-01 05:30");
  setenv("TZ", "UTC", 1);
  tzset();
  // A year beyond what the calendar conversion holds gives an empty text.
  EXPECT_EQ(ui::local_date(INT64_MAX), "");
}

// Every byte (a whole cluster's bytes, for this measure) is 10 pixels wide except "…", 8 wide.
float measure(std::string_view s) {
  float w = 0;
  for (size_t i = 0; i < s.size(); i++) {
    if (s.substr(i, 3) == "\xe2\x80\xa6") {
      w += 8;
      i += 2;
    } else {
      w += 10;
    }
  }
  return w;
}

TEST(UiFormat, EllipsisCutsOnClusterBoundariesAndDropsTrailingSpaces) {
  struct Case {
    const char *text;
    float width;
    const char *result;
  } cases[] = {
      {"", 0, ""},
      {"short", 50, "short"},
      {"abcdefgh", 50, "abcd\xe2\x80\xa6"},
      {"ab   cdefgh", 58, "ab\xe2\x80\xa6"},  // the cut lands after a run of spaces
      {"   abcdef", 40, ""},                  // nothing but spaces fits
      {"abc", 5, ""},
      // "e" + combining acute (3 bytes, 30 px here) is one cluster: never split between them.
      {"abe\xcc\x81xyz", 55, "ab\xe2\x80\xa6"},
      {"abe\xcc\x81xyz", 58, "abe\xcc\x81\xe2\x80\xa6"},
      // A family emoji joined by ZWJ stays whole or goes whole.
      {"a\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9zzzz", 60, "a\xe2\x80\xa6"},
  };
  for (const Case &c : cases) EXPECT_EQ(ui::ellipsize(c.text, c.width, measure), c.result) << c.text << " @" << c.width;
}

TEST(UiFormat, TooltipFlipsAboveNearTheBottomAndStaysOnScreen) {
  // Below the anchor when it fits above the display bottom - 4.
  ui::Tooltip_Place p = ui::tooltip_place(100, 16, {200, 100, 260, 120}, 1000, 800, 1);
  EXPECT_TRUE(p.below);
  EXPECT_FLOAT_EQ(p.y, 131);
  EXPECT_FLOAT_EQ(p.w, 120);
  EXPECT_FLOAT_EQ(p.h, 28);
  EXPECT_FLOAT_EQ(p.x, 170);
  EXPECT_FLOAT_EQ(p.alpha, 1);
  // Exactly fitting stays below; one pixel more flips above, bottom at anchor top - 11.
  EXPECT_TRUE(ui::tooltip_place(100, 16, {200, 700, 260, 757}, 1000, 800, 1).below);
  p = ui::tooltip_place(100, 16, {200, 700, 260, 758}, 1000, 800, 1);
  EXPECT_FALSE(p.below);
  EXPECT_FLOAT_EQ(p.y + p.h, 689);
  // Clamped 4 pixels inside the display edges; wider than the display sticks to the left margin.
  EXPECT_FLOAT_EQ(ui::tooltip_place(100, 16, {0, 0, 10, 10}, 1000, 800, 1).x, 4);
  EXPECT_FLOAT_EQ(ui::tooltip_place(100, 16, {990, 0, 1000, 10}, 1000, 800, 1).x, 876);
  EXPECT_FLOAT_EQ(ui::tooltip_place(2000, 16, {500, 0, 510, 10}, 1000, 800, 1).x, 4);
  // Appear animation: o = 1 - (1 - t)^2 over 0.12 s, slid by (1 - o) * 4.
  p = ui::tooltip_place(100, 16, {200, 100, 260, 120}, 1000, 800, 0.06);
  EXPECT_FLOAT_EQ(p.alpha, 0.75f);
  EXPECT_FLOAT_EQ(p.slide, 1);
  EXPECT_FLOAT_EQ(ui::tooltip_place(100, 16, {200, 100, 260, 120}, 1000, 800, 0).slide, 4);
}

TEST(UiFormat, DividerKeepsBothSectionsAtLeast66) {
  // A 300-pixel sidebar whose bottom is at 300.
  EXPECT_FLOAT_EQ(ui::divider_drag_height(300, 0, 300), 168);   // upper section keeps 66 + 66
  EXPECT_FLOAT_EQ(ui::divider_drag_height(300, 299, 300), 66);  // lower section keeps 66
  EXPECT_FLOAT_EQ(ui::divider_drag_height(300, 150, 300), 147);
  EXPECT_FLOAT_EQ(ui::divider_drag_height(100, 0, 100), 66);  // too small for both: 66
}

TEST(UiFormat, SnapRoundsHalfAwayFromZero) {
  EXPECT_FLOAT_EQ(ui::snap(10.25f, 2), 10.5f);
  EXPECT_FLOAT_EQ(ui::snap(10.5f, 1), 11);
  EXPECT_FLOAT_EQ(ui::snap(-10.5f, 1), -11);
  EXPECT_FLOAT_EQ(ui::snap(3.3f, 0), 3);
}

}
