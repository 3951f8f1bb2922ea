#include "base/utf8.h"
#include "fonts/faces.h"
#include "fonts/glyphs.h"
#include "font_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace {

std::atomic<int> wakes{0};

TEST(Rasterize, CellsAndKinds) {
  const float size = 14, density = 1;
  const float cell = fonts::cell_width(fixture::mono_source(), size, density);
  struct Case {
    const char *what;
    char32_t c;
    int cells;
    bool ink, colour;
  } cases[] = {
      {"a Latin letter is one cell", U'A', 1, true, false},
      {"a digit is one cell", U'0', 1, true, false},
      {"a Greek letter from the font itself", U'λ', 1, true, false},
      {"a CJK ideograph from a fallback font takes two cells", U'中', 2, true, false},
      {"a kana takes two cells", U'あ', 2, true, false},
      {"a space has no bitmap", U' ', 1, false, false},
      {"a private-use symbol comes from the symbols font", 0xF015, 1, true, false},
      {"an emoji is a colour glyph", 0x1F600, 2, true, true},
      {"a code point no font has is a blank cell", 0x10FFFD, 1, false, false},
  };
  for (const Case &c : cases) {
    fonts::Glyph_Bitmap b = fonts::rasterize(fixture::mono_source(), c.c, size, density);
    EXPECT_FLOAT_EQ(b.advance, cell * c.cells) << c.what;
    EXPECT_EQ(b.width > 0 && b.height > 0, c.ink) << c.what;
    EXPECT_EQ(b.colour, c.colour) << c.what;
    EXPECT_EQ(b.pixels.size(), size_t(b.width) * b.height * (b.colour ? 4 : 1)) << c.what;
    if (c.ink) {
      bool any = false;
      for (unsigned char p : b.pixels) any |= p != 0;
      EXPECT_TRUE(any) << c.what << ": pixels drawn";
    }
  }
}

TEST(Rasterize, CentredWideGlyphAndDensity) {
  fonts::Glyph_Bitmap wide = fonts::rasterize(fixture::mono_source(), U'中', 14, 1);
  const float cell = fonts::cell_width(fixture::mono_source(), 14, 1);
  // Centred in its two cells: the ink's margins on both sides differ by at most two pixels.
  const float left = wide.x0, right = 2 * cell - (wide.x0 + wide.width);
  EXPECT_NEAR(left, right, 2.01f);
  fonts::Glyph_Bitmap one = fonts::rasterize(fixture::mono_source(), U'M', 14, 1),
                      two = fonts::rasterize(fixture::mono_source(), U'M', 14, 2);
  // Twice the pixels at density 2 (each bitmap has a margin of one pixel on every side).
  EXPECT_NEAR(two.height - 2, 2 * (one.height - 2), 4);
  EXPECT_NEAR(two.width - 2, 2 * (one.width - 2), 4);
  EXPECT_FLOAT_EQ(two.advance, fonts::cell_width(fixture::mono_source(), 14, 2));
}

TEST(Rasterize, ProportionalAdvanceIsWholeDevicePixels) {
  const fonts::Font_Source &ui = *fonts::source_of(fixture::Fonts::get().ui);
  ASSERT_FALSE(ui.monospaced);
  for (float density : {1.0f, 2.0f}) {
    fonts::Glyph_Bitmap b = fonts::rasterize(ui, U'i', 13, density);
    const double w = fonts::glyph_advance(ui.font, fonts::glyph_index(ui.font, U'i'), 13);
    EXPECT_FLOAT_EQ(b.advance, float(std::round(w * density) / density));
  }
}

TEST(Glyph_Cache, LoaderFillsTheAtlas) {
  fixture::Fonts &f = fixture::Fonts::get();
  for (float density : {1.0f, 2.0f}) {
    f.begin(density);
    ImGui::PushFont(f.mono, 26);
    ImFontBaked *baked = ImGui::GetFontBaked();
    EXPECT_EQ(baked->RasterizerDensity, density);
    ImFontGlyph *a = baked->FindGlyph(U'A');
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->Visible);
    EXPECT_FALSE(a->Colored);
    ImTextureRect *r = ImFontAtlasPackGetRect(f.atlas, a->PackId);
    ASSERT_NE(r, nullptr);
    // The atlas rectangle holds the glyph at the frame's density.
    EXPECT_NEAR(r->h, (a->Y1 - a->Y0) * density, 0.01);
    ImFontGlyph *emoji = baked->FindGlyph(0x1F600);
    EXPECT_TRUE(emoji->Visible && emoji->Colored);
    ImFontGlyph *space = baked->FindGlyph(U' ');
    EXPECT_FALSE(space->Visible);
    EXPECT_GT(space->AdvanceX, 0);
    ImGui::PopFont();
    f.end();
  }
}

TEST(Glyph_Cache, PrepareTextKeepsItsBudgets) {
  fixture::Fonts &f = fixture::Fonts::get();
  fonts::on_glyphs_ready = [] {
    wakes++;
    fixture::glyphs_ready();
  };
  f.begin();
  ImGui::PushFont(f.mono, 15);
  ImFontBaked *baked = ImGui::GetFontBaked();
  std::string buffer(4096, '\0');
  std::string_view loaded = "abc";
  for (char c : loaded) baked->FindGlyph(ImWchar(c));
  EXPECT_EQ(fonts::prepare_text(f.mono, baked, loaded, buffer.data()).data(), loaded.data())
      << "all loaded: the very same text";

  // Past the time budget, new characters come back as one blank each and go to the threads.
  fonts::frame_stats().raster_ns = 1000000;
  const int64_t done = fonts::keys_done();
  const int before = wakes.load();
  std::string_view fresh = "a統計b";
  std::string_view out = fonts::prepare_text(f.mono, baked, fresh, buffer.data());
  EXPECT_EQ(out, "a  b");
  EXPECT_EQ(fonts::frame_stats().deferred, 2);
  ASSERT_TRUE(fixture::wait_for([&] { return fonts::keys_done() >= done + 2 && wakes.load() >= before + 2; }));
  EXPECT_TRUE(fonts::cache_has({fonts::source_of(f.mono)->id, 15, 1, U'統'}));
  // Asked again in the same frame, the keys are not queued twice.
  const int64_t queued = fonts::keys_queued();
  fonts::prepare_text(f.mono, baked, "a統計b", buffer.data());
  EXPECT_EQ(fonts::keys_queued(), queued);
  ImGui::PopFont();
  f.end();

  // With time left, at most 512 glyphs are let into the atlas in one frame.
  f.begin();
  ImGui::PushFont(f.mono, 17);
  baked = ImGui::GetFontBaked();
  std::string many;
  for (char32_t c = 0x4E00; c < 0x4E00 + 600; c++) base::append_utf8(many, c);
  std::string big(many.size() * 4, '\0');
  fonts::frame_stats().raster_ns = -1000000000000;  // as if rasterising were free
  std::string_view shown = fonts::prepare_text(f.mono, baked, many, big.data());
  EXPECT_EQ(fonts::frame_stats().let_in, 512);
  EXPECT_EQ(fonts::frame_stats().deferred, 88);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), ' '), 88);
  ImGui::PopFont();
  f.end();
  fonts::on_glyphs_ready = fixture::glyphs_ready;
}

// Text a frame prepares but the GUI library then clips (outside the window, under a clip
// rectangle) never asks the loader for its glyphs: what prepare_text lets in must reach the atlas
// all the same, or those glyphs take the frame's 512 every frame and the text never completes.
TEST(Glyph_Cache, PreparedTextCompletesWithoutBeingDrawn) {
  fixture::Fonts &f = fixture::Fonts::get();
  std::string text;
  for (char32_t c = 0x5600; c < 0x5600 + 600; c++) base::append_utf8(text, c);
  std::string buffer(text.size() * 4, '\0');
  int frames = 0;
  int64_t deferred = -1;
  while (deferred != 0 && frames < 40) {
    f.begin();
    ImGui::PushFont(f.mono, 23);
    fonts::prepare_text(f.mono, ImGui::GetFontBaked(), text, buffer.data());
    deferred = fonts::frame_stats().deferred;
    ImGui::PopFont();
    f.end();
    frames++;
    ASSERT_TRUE(fixture::wait_for([] { return fonts::keys_done() >= fonts::keys_queued(); }));
  }
  EXPECT_EQ(deferred, 0) << "after " << frames << " frames";
  f.begin();
  ImGui::PushFont(f.mono, 23);
  ImFontBaked *baked = ImGui::GetFontBaked();
  int loaded = 0;
  for (char32_t c = 0x5600; c < 0x5600 + 600; c++) loaded += baked->IsGlyphLoaded(ImWchar(c));
  EXPECT_EQ(loaded, 600);
  EXPECT_EQ(fonts::prepare_text(f.mono, baked, text, buffer.data()).data(), text.data());
  ImGui::PopFont();
  f.end();
}

TEST(Glyph_Cache, PrewarmQueuesOnce) {
  fixture::Fonts &f = fixture::Fonts::get();
  const int64_t before = fonts::keys_queued();
  fonts::prewarm(f.mono, 19, 1);
  EXPECT_EQ(fonts::keys_queued() - before, 4 * (95 + 96 + 128 + 20)) << "339 keys for each of four faces";
  fonts::prewarm(f.mono, 19, 1);
  EXPECT_EQ(fonts::keys_queued() - before, 4 * 339) << "again: nothing";
  const uint32_t id = fonts::source_of(f.mono)->id;
  ASSERT_TRUE(fixture::wait_for([&] { return fonts::cache_has({id, 19, 1, 0xE0B3}); }));
}

}
