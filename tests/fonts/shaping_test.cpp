#include "base/utf8.h"
#include "fonts/faces.h"
#include "fonts/runs.h"
#include "fonts/shaping.h"
#include "font_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// The characters of a shaped line from left to right, one per cluster (a glyph of the same
// cluster as the one before it adds nothing).
std::string shown_order(const fonts::Line &line, std::string_view text) {
  std::string out;
  for (size_t i = 0; i < line.glyphs.size(); i++) {
    const uint32_t at = line.glyphs[i].cluster;
    if (i > 0 && line.glyphs[i - 1].cluster == at)
      continue;
    out += text.substr(at, size_t(base::decode_utf8(text, at).len));
  }
  return out;
}

const fonts::Face *mono_face() { return fixture::mono_source().font; }

TEST(Shape_Line, MixedDirectionsReadInVisualOrder) {
  struct Case {
    const char *what, *text;
    bool rtl;
    const char *shown;  // the characters from left to right
  } cases[] = {
      {"digits inside Hebrew read left to right", "מספרים 123 ומילים", true, "םילימו 123 םירפסמ"},
      {"a Latin word and the number after it, in Hebrew", "שלום world 42", true, "world 42 םולש"},
      {"Latin in Arabic", "مرحبا abc", true, "abc ابحرم"},
      {"Hebrew inside a left-to-right line", "abc שלום def", false, "abc םולש def"},
      {"no direction given: the first strong character's", "שלום abc", false, "abc םולש"},
      {"digits after Hebrew in a left-to-right line", "abc שלום 123", false, "abc 123 םולש"},
      {"plain ASCII", "a (b) c", false, "a (b) c"},
  };
  for (const Case &c : cases) {
    auto line = fonts::shape_line(mono_face(), 14, c.text, c.rtl);
    EXPECT_EQ(shown_order(*line, c.text), c.shown) << c.what;
    double advances = 0;
    for (const fonts::Shaped_Glyph &g : line->glyphs) {
      EXPECT_NE(g.glyph, 0u) << c.what << ": every glyph found";
      advances += g.advance;
      // Only the right-to-left letters (and the spaces between them) run right to left.
      const char byte = c.text[g.cluster];
      if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
        EXPECT_FALSE(g.rtl) << c.what;
      } else if (static_cast<unsigned char>(byte) >= 0xD6) {
        EXPECT_TRUE(g.rtl) << c.what;
      }
    }
    EXPECT_NEAR(advances, line->width, 1e-6) << c.what << ": the glyphs tile the line";
  }
}

TEST(Shape_Line, BracketsMirrorInRightToLeftRuns) {
  struct Case {
    const char *text;
    bool rtl;
    uint32_t open_at;  // the byte of "("
    char32_t drawn;    // the character its glyph shows
  } cases[] = {
      {"א(ב)", true, 2, U')'},
      {"שלום (abc)", true, 9, U')'},
      {"a(b)", false, 1, U'('},
      {"abc (שלום) def", false, 4, U'('},
  };
  for (const Case &c : cases) {
    auto line = fonts::shape_line(mono_face(), 14, c.text, c.rtl);
    bool found = false;
    for (const fonts::Shaped_Glyph &g : line->glyphs)
      if (g.cluster == c.open_at) {
        found = true;
        EXPECT_EQ(g.glyph, fonts::glyph_index(g.face, c.drawn)) << c.text;
      }
    EXPECT_TRUE(found) << c.text;
  }
}

TEST(Text_Runs, SplitByLevelScriptAndFace) {
  struct Case {
    const char *what, *text;
    bool rtl;
    std::vector<std::pair<size_t, size_t>> runs;  // byte ranges in visual order
  } cases[] = {
      {"one run", "abc def", false, {{0, 7}}},
      {"a space stays with the script before it", "abc жзи", false, {{0, 4}, {4, 10}}},
      {"a colour emoji takes its own face", "a😀b", false, {{0, 1}, {1, 5}, {5, 6}}},
      {"digits after Hebrew", "abc שלום 123", false, {{0, 4}, {13, 16}, {4, 13}}},
  };
  for (const Case &c : cases) {
    std::vector<fonts::Text_Run> runs = fonts::text_runs(mono_face(), c.text, c.rtl);
    std::vector<std::pair<size_t, size_t>> got;
    for (const fonts::Text_Run &r : runs) got.push_back({r.start, r.end});
    EXPECT_EQ(got, c.runs) << c.what;
  }
  // Faces: the Latin letters are the built-in face's, the emoji a colour face's.
  std::vector<fonts::Text_Run> runs = fonts::text_runs(mono_face(), "a😀b", false);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].face, mono_face());
  EXPECT_TRUE(runs[1].face->colour);
  EXPECT_EQ(runs[2].face, mono_face());
  runs = fonts::text_runs(mono_face(), "abc жзи", false);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].script, HB_SCRIPT_LATIN);
  EXPECT_EQ(runs[1].script, HB_SCRIPT_CYRILLIC);
}

// A letter whose marks the built-in face lacks (a + U+0310, o + U+0342) is shaped whole in a face
// that has the letter and every mark, so that the marks sit over the letter and no missing-glyph
// box follows it; marks the built-in face has stay in it, and the characters after the cluster are
// the line's face's again.
TEST(Text_Runs, ALetterWhoseMarkTheFaceLacksMovesWithItToAFaceThatHasBoth) {
  struct Case {
    const char *what, *text;
    std::vector<std::pair<size_t, size_t>> runs;  // byte ranges
    std::vector<bool> builtin;                    // per run: in the built-in face
  } cases[] = {
      {"a mark the face has stays with its letter", "e\u0301", {{0, 3}}, {true}},
      {"two marks the face has", "u\u0308\u0301", {{0, 5}}, {true}},
      {"a + candrabindu", "a\u0310", {{0, 3}}, {false}},
      {"o + perispomeni", "o\u0342", {{0, 3}}, {false}},
      {"between letters of the face", "xa\u0310y", {{0, 1}, {1, 4}, {4, 5}}, {true, false, true}},
      {"the space after the cluster is the line's", "o\u0342 b", {{0, 3}, {3, 5}}, {false, true}},
      {"a mark the face has and one it lacks: one face for both", "a\u0301\u0310", {{0, 5}}, {false}},
      {"two such clusters in a row", "a\u0310o\u0342", {{0, 6}}, {false}},
  };
  const float size = 20;
  for (const Case &c : cases) {
    std::vector<fonts::Text_Run> runs = fonts::text_runs(mono_face(), c.text, false);
    std::vector<std::pair<size_t, size_t>> got;
    std::vector<bool> builtin;
    for (const fonts::Text_Run &r : runs) {
      got.push_back({r.start, r.end});
      builtin.push_back(r.face == mono_face());
      for (size_t at = r.start; at < r.end;) {
        const base::Utf8_Char ch = base::decode_utf8(c.text, at);
        EXPECT_NE(fonts::glyph_index(r.face, ch.c), 0u) << c.what << ": U+" << std::hex << uint32_t(ch.c);
        at += size_t(ch.len);
      }
    }
    EXPECT_EQ(got, c.runs) << c.what;
    EXPECT_EQ(builtin, c.builtin) << c.what;

    // Shaped: every glyph found, each mark's ink over its letter's advance and above its middle.
    auto line = fonts::shape_line(mono_face(), size, c.text, false);
    const fonts::Shaped_Glyph *letter = nullptr;
    for (const fonts::Shaped_Glyph &g : line->glyphs) {
      EXPECT_NE(g.glyph, 0u) << c.what << ": every glyph found";
      const fonts::Ink ink = fonts::glyph_ink(g.face, g.glyph, size);
      if (!letter || letter->cluster != g.cluster) {
        letter = &g;
        continue;
      }
      const fonts::Ink base = fonts::glyph_ink(letter->face, letter->glyph, size);
      const double middle = g.x + ink.x + ink.w / 2;
      EXPECT_GT(middle, letter->x) << c.what << ": a mark over its letter";
      EXPECT_LT(middle, letter->x + letter->advance) << c.what << ": a mark over its letter";
      EXPECT_GT(g.y + ink.y, letter->y + base.y + base.h / 2) << c.what << ": a mark above its letter";
    }
  }
}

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

// A letter and its marks in one cell stay in it, no wider than the built-in face's own letters
// (which are drawn centred on their cells), whether their face is the built-in one or another.
TEST(Shape_Bitmaps, ALetterAndItsMarksStayInTheirCell) {
  ImFont *font = fixture::Fonts::get().mono;
  const float size = 14;
  const double cell = fonts::cell_width(fixture::mono_source(), size, 1);
  const double room = std::max(cell, double(fixture::mono_source().unit_advance) * size);
  for (const char *text : {"a\u0310", "o\u0342", "e\u0301", "u\u0308\u0301", "a\u0301\u0310"}) {
    auto b = fonts::shape_bitmaps(font, text, 1, false, {fonts::Bitmap_Layer{}}, size, 1, -1e9f, 1e9f);
    ASSERT_GT(b[0].width, 0) << text;
    // The image has a pixel of margin round the ink on each side, its edges on whole pixels.
    EXPECT_GE(b[0].x0, (cell - room) / 2 - 2) << text;
    EXPECT_LE(b[0].x0 + b[0].width, (cell + room) / 2 + 2) << text;
    EXPECT_NEAR(b[0].x0 + b[0].width / 2.0, cell / 2, 1.5) << text << ": centred";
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
