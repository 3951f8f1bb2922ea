#include "fonts/faces.h"
#include "fonts/shaping.h"
#include "font_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {


TEST(Fitted_Line, FitsRightToLeftTextIntoItsCells) {
  const float size = 14, density = 1;
  const double cell = fonts::cell_width(fixture::mono_source(), size, density);
  struct Case {
    const char *what, *text;
    int cells;
    bool squeezed, justified;
  } cases[] = {
      {"wider than its cells: squeezed to the width", "שלום עולם ומלואו", 4, true, false},
      {"narrower with a space: justified", "שלום עולם", 30, false, true},
      {"narrower without a space: right-aligned", "שלום", 30, false, false},
      {"Arabic, narrower with a space", "مرحبا بالعالم", 40, false, true},
      {"empty", "", 5, false, false},
  };
  for (const Case &c : cases) {
    fonts::Fitted fit = fonts::fitted_line(fixture::mono_source(), c.text, c.cells, size, density);
    const double target = c.cells * cell, w = fit.line->width;
    if (c.squeezed) {
      EXPECT_LT(fit.scale, 1) << c.what;
      EXPECT_NEAR(w * fit.scale, target, 1e-6) << c.what;
      EXPECT_NEAR(fit.slack, 0, 1e-6) << c.what;
    } else if (c.justified) {
      EXPECT_EQ(fit.scale, 1) << c.what;
      EXPECT_EQ(fit.slack, 0) << c.what;
      EXPECT_NEAR(w, target, 1e-6) << c.what;
    } else {
      EXPECT_EQ(fit.scale, 1) << c.what;
      EXPECT_NEAR(fit.slack, target - w, 1e-6) << c.what;
      EXPECT_GE(fit.slack, 0) << c.what;
    }
    for (const fonts::Shaped_Glyph &g : fit.line->glyphs) EXPECT_NE(g.glyph, 0u) << c.what << ": every glyph found";
  }
}

TEST(Fitted_Line, KeepsTheThirtyTwoLatestFits) {
  auto fit = [](int i) { return fonts::fitted_line(fixture::mono_source(), "אב " + std::to_string(i), 9, 11, 1); };
  for (int i = 0; i < 32; i++) fit(i);
  fit(0);  // used again: now the latest
  const int64_t shaped = fonts::fitted_lines_shaped();
  fit(32);  // a thirty-third: evicts the least recently used, 1
  fit(0);
  EXPECT_EQ(fonts::fitted_lines_shaped(), shaped + 1) << "0 survived";
  fit(1);
  EXPECT_EQ(fonts::fitted_lines_shaped(), shaped + 2) << "1 was evicted";
}

TEST(Shape_Bitmaps, Layers) {
  ImFont *font = fixture::Fonts::get().mono;
  const std::string text = "ab😀c";
  fonts::Bitmap_Layer all, none, colour, part;
  none.has_include = true;  // given but empty: nothing
  colour.colour = true;
  part.has_include = true;
  part.include = {{0, 1}};  // "a" alone
  part.exclude = {{1, 2}};
  auto b = fonts::shape_bitmaps(font, text, 5, false, {all, none, colour, part}, 14, 1, -1e9f, 1e9f);
  ASSERT_EQ(b.size(), 4u);
  EXPECT_GT(b[0].width, 0);
  EXPECT_FALSE(b[0].colour);
  EXPECT_EQ(b[1].width, 0) << "an empty include list keeps nothing";
  EXPECT_GT(b[2].width, 0) << "the emoji";
  EXPECT_TRUE(b[2].colour);
  EXPECT_EQ(b[2].pixels.size(), size_t(b[2].width) * b[2].height * 4);
  EXPECT_GT(b[3].width, 0);
  EXPECT_LT(b[3].width, b[0].width);
  for (auto &x : b) EXPECT_FLOAT_EQ(x.advance, 5 * fonts::cell_width(fixture::mono_source(), 14, 1));
}

TEST(Shape_Bitmaps, ClustersAreCentredInTheirCells) {
  ImFont *font = fixture::Fonts::get().mono;
  const double cell = fonts::cell_width(fixture::mono_source(), 20, 1);
  for (const char *text : {"e\xCC\x81", "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7"}) {  // e + acute; Devanagari ksha
    auto b = fonts::shape_bitmaps(font, text, 2, false, {fonts::Bitmap_Layer{}}, 20, 1, -1e9f, 1e9f);
    ASSERT_GT(b[0].width, 0) << text;
    const double middle = b[0].x0 + b[0].width / 2.0;
    EXPECT_NEAR(middle, cell, 3) << text;
  }
}

TEST(Shape_Bitmaps, ClipRangeCutsTheBitmap) {
  ImFont *font = fixture::Fonts::get().mono;
  std::string text(200, 'm');
  auto whole = fonts::shape_bitmaps(font, text, 200, false, {fonts::Bitmap_Layer{}}, 14, 1, -1e9f, 1e9f);
  auto tile = fonts::shape_bitmaps(font, text, 200, false, {fonts::Bitmap_Layer{}}, 14, 1, 100, 300);
  EXPECT_LE(tile[0].width, 200);
  EXPECT_GE(tile[0].x0, 100);
  EXPECT_GT(whole[0].width, 1000);
}

}
