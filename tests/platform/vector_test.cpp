/*
 * Checks SVG and raster rendering by comparing its pixels with what command line tools make of the
 * same input. Each test passes the bytes to vector_render with a scale, then looks at the ok flag,
 * the frame size in points and the pixels. Reference pictures come from files in a temporary
 * folder, so rsvg-convert and convert must be on the path. Limits on size and scale, and
 * references to other files, are checked without a full pixel comparison.
 */
#include "platform/vector.h"

#include "picture_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>

using picture_fixture::compare;
using picture_fixture::quote;
using picture_fixture::sh;
using platform::Picture;

namespace {

// The size is twice the view box, so one drawing unit is two points: the rect's 12 units are 24
// pixels wide at scale 1 and 84 at 3.5. The half-transparent circle makes the comparison cover
// partial alpha as well as solid colour.
const char *DRAWING = R"(<svg xmlns="http://www.w3.org/2000/svg" width="60" height="40" viewBox="0 0 30 20">
  <rect x="2" y="2" width="12" height="8" fill="#3060c0"/>
  <circle cx="20" cy="12" r="6" fill="lime" fill-opacity="0.5" stroke="black" stroke-width="0.5"/>
  <path d="M2 18 L28 14" stroke="red" stroke-width="1.5"/>
</svg>)";

// rsvg-convert's straight RGBA of a file at a zoom.
std::optional<Picture> rsvg_convert(const std::string &path, double zoom, int w, int h) {
  // The PNG lands beside its source, d.svg giving d.svg.png, so it goes into the same temporary
  // folder.
  const std::string png = path + ".png";
  if (sh("rsvg-convert -z " + std::to_string(zoom) + " -o " + quote(png) + " " + quote(path)).status != 0)
    return std::nullopt;
  return picture_fixture::convert_rgba(quote(png), w, h);
}

// Rows are packed with no padding, four bytes a pixel with alpha last: in a 40-wide picture, x 5,
// y 5 is byte (5 * 40 + 5) * 4 + 3 = 823. There is no bounds check, so x and y must lie inside the
// picture.
uint8_t alpha_at(const Picture &p, int x, int y) { return p.pixels[(size_t(y) * p.width + x) * 4 + 3]; }

}  // namespace

TEST(Vector_Render, Agrees_With_Rsvg_Convert) {
  test_support::Temp_Dir dir;
  const std::string path = dir.write("d.svg", DRAWING);
  for (double scale : {1.0, 2.0, 3.5}) {
    const platform::Vector_Render r = platform::vector_render(DRAWING, scale);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.frame.width, 60);
    EXPECT_EQ(r.frame.height, 40);
    EXPECT_EQ(r.scale, scale);
    // Both products are whole at each scale (3.5 gives 210 by 140), so the cast cuts nothing off.
    const int w = int(60 * scale), h = int(40 * scale);
    ASSERT_EQ(r.picture.width, w);
    ASSERT_EQ(r.picture.height, h);
    const std::optional<Picture> theirs = rsvg_convert(path, scale, w, h);
    ASSERT_TRUE(theirs) << scale;
    const picture_fixture::Difference d = compare(r.picture, *theirs);
    EXPECT_LE(d.max, 2) << "scale " << scale << ": " << d.differing << " pixels differ";
  }
}

TEST(Vector_Render, Sizes) {
  struct Case {
    const char *what;
    std::string svg;
    bool ok;
    int w, h;
  };
  // Failing input must also leave the frame at 0 by 0, which the loop checks along with the flag.
  const Case cases[] = {
      {"width 0", R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="10"/>)", false, 0, 0},
      {"height 0 from the view box", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 0"/>)", false, 0, 0},
      {"no size at all", R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="5" height="5"/></svg>)", false, 0, 0},
      {"sides rounded up", R"(<svg xmlns="http://www.w3.org/2000/svg" width="10.2" height="20"/>)", true, 11, 20},
      {"percentages take the view box", R"(<svg xmlns="http://www.w3.org/2000/svg" width="100%" viewBox="0 0 7 9"/>)",
       true, 7, 9},
      {"not a picture", "plain text", false, 0, 0},
      {"broken markup", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><rect", false, 0, 0},
  };
  for (const Case &c : cases) {
    const platform::Vector_Render r = platform::vector_render(c.svg, 1);
    EXPECT_EQ(r.ok, c.ok) << c.what;
    EXPECT_EQ(r.frame.width, c.w) << c.what;
    EXPECT_EQ(r.frame.height, c.h) << c.what;
    EXPECT_EQ(r.frame.delay, 0.0f) << c.what;
  }
  // Scale 0 gives the frame alone.
  const platform::Vector_Render frame_only = platform::vector_render(DRAWING, 0);
  EXPECT_TRUE(frame_only.ok);
  EXPECT_EQ(frame_only.frame.width, 60);
  EXPECT_TRUE(frame_only.picture.pixels.empty());
  // A huge scale is held to the budget (the sides rounded).
  const platform::Vector_Render huge = platform::vector_render(DRAWING, 1000);
  // The budget is 50 million pixels. The frame holds 60 * 40 = 2400 points, so the scale stops at
  // about 144.34, and the sides 8660.25 and 5773.50 round to 8660 and 5774. Rounding can therefore
  // land slightly above the budget: here 50,002,840 pixels.
  EXPECT_NEAR(huge.scale, std::sqrt(50e6 / 2400), 1e-9);
  EXPECT_EQ(huge.picture.width, 8660);
  EXPECT_EQ(huge.picture.height, 5774);
}

// A picture from a document or an archive reads nothing outside itself: files it names, relative
// or absolute, stay undrawn (rsvg-convert, reading the same text from a file, does draw them).
TEST(Vector_Render, Refers_To_No_Other_File) {
  test_support::Temp_Dir dir;
  const std::string red = dir / "red.png";
  ASSERT_EQ(sh("convert -size 10x10 xc:red " + quote(red)).status, 0);
  dir.write("other.svg",
            R"(<svg xmlns="http://www.w3.org/2000/svg"><rect id="r" width="10" height="10" fill="red"/></svg>)");
  // Each reference has its own 10-pixel column, so a drawn one can be told by its x.
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
      xmlns:xi="http://www.w3.org/2001/XInclude" width="40" height="10">
  <image x="0" y="0" width="10" height="10" xlink:href="red.png"/>
  <image x="10" y="0" width="10" height="10" xlink:href="file://)" +
                          red + R"("/>
  <use x="20" y="0" xlink:href="other.svg#r"/>
  <text x="30" y="8"><xi:include href="other.svg" parse="text"/></text>
</svg>)";
  const std::string path = dir.write("refs.svg", svg);
  const platform::Vector_Render r = platform::vector_render(svg, 1);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.picture.width, 40);
  // These are the centres of the first three columns; nothing else paints there, so any alpha
  // above 0 means a file was read.
  for (int x : {5, 15, 25}) EXPECT_EQ(alpha_at(r.picture, x, 5), 0) << "something was drawn at x " << x;
  const std::optional<Picture> theirs = rsvg_convert(path, 1, 40, 10);
  ASSERT_TRUE(theirs);
  // This is the control: it shows that red.png and the markup are good, so the empty pixels above
  // come from the refusal and not from a bad reference.
  EXPECT_EQ(alpha_at(*theirs, 5, 5), 255) << "rsvg-convert, with the file's folder as its base, draws red.png";
}

// Bytes of a raster format are drawn at their pixel size as points.
TEST(Vector_Render, Raster_Bytes_Draw_As_Themselves) {
  test_support::Temp_Dir dir;
  const std::string png = dir / "p.png";
  ASSERT_EQ(sh("convert -size 8x6 gradient:red-blue -depth 8 " + quote(png)).status, 0);
  // At scale 1 a point is one pixel, so the result can be compared with the PNG's own 8 by 6
  // pixels.
  const platform::Vector_Render r = platform::vector_render(test_support::read_all(png), 1);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.frame.width, 8);
  EXPECT_EQ(r.frame.height, 6);
  const std::optional<Picture> theirs = picture_fixture::convert_rgba(quote(png), 8, 6);
  ASSERT_TRUE(theirs);
  EXPECT_LE(compare(r.picture, *theirs).max, 1);
}
