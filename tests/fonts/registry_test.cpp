#include "fonts/faces.h"
#include "fonts/fonts.h"
#include "fonts/glyphs.h"
#include "font_fixture.h"
#include "project/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using fonts::Font_Kind;
using fonts::Font_Style;

TEST(Family_List, FirstInstalledFamily) {
  struct Case {
    const char *what, *list, *expect;
  } cases[] = {
      {"a missing family, then an installed one in quotes with blanks", "No Such Family Xq, \t \"DejaVu Sans Mono\"  ",
       "DejaVu Sans Mono"},
      {"single quotes", "'DejaVu Sans'", "DejaVu Sans"},
      {"empty items, commas and bare quote pairs", " , ,'' ,\"\",", ""},
      {"the empty list", "", ""},
      {"a built-in drawing family comes back at once", "Excalifont, DejaVu Sans", "Excalifont"},
      {"the drawing rows' first families are built in", "Nunito, Helvetica Neue", "Nunito"},
      {"a font in character subsets", "Comic Shanns, Comic Sans MS", "Comic Shanns"},
      {"the code font of drawings", "Cascadia Code, Cascadia Mono, Menlo", "Cascadia Code"},
      {"the rounded font", "Lilita One, Arial Rounded MT Bold", "Lilita One"},
      {"after a missing family", "No Such Family Xq, Assistant", "Assistant"},
      {"the built-in monospaced family", "JetBrains Mono", "JetBrains Mono"},
      {"its former name, as early settings files store it, answered by its name", "zivudAzuz Ezud Aduz",
       "JetBrains Mono"},
      {"the former name after a missing family", "No Such Family Xq, 'zivudAzuz Ezud Aduz'", "JetBrains Mono"},
      {"case must match", "dejavu sans mono", ""},
      {"a missing family only", "No Such Family Xq", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(fonts::first_installed_family(c.list), c.expect) << c.what;
}

// What fc-match, run for real, names for a pattern.
std::string fc_match(const std::string &pattern) {
  static const project_test::Private_Home home("orvex-fc-match");
  return project_test::run_program({"fc-match", "-f", "%{family[0]}", pattern}, "/", home.env()).out;
}

// A list of families none of which is installed falls back, through fontconfig, to a family it
// substitutes (Nimbus Sans for Helvetica) or to its family for the generic class at the end.
TEST(Family_List, MatchedFamilyIsFontconfigsChoice) {
  struct Case {
    const char *list, *pattern;  // ours, and the same list in fc-match's pattern syntax
  } cases[] = {
      {"Helvetica, sans-serif", "Helvetica,sans-serif"},
      {"No Such Family, sans-serif", "No Such Family,sans-serif"},
      {"'No Such Family', monospace", "No Such Family,monospace"},
      {"Comic Sans MS, cursive", "Comic Sans MS,cursive"},
      {"DejaVu Serif, sans-serif", "DejaVu Serif,sans-serif"},
  };
  for (const Case &c : cases) {
    const std::string want = fc_match(c.pattern);
    ASSERT_FALSE(want.empty()) << c.pattern;
    EXPECT_EQ(fonts::matched_family(c.list), want) << c.list;
  }
}

TEST(Family_List, MonospacedFamilies) {
  std::vector<std::string> list = fonts::monospaced_families();
  EXPECT_EQ(std::count(list.begin(), list.end(), fonts::BUILTIN_FAMILY), 1)
      << "once, though fontconfig may know the same family from the system's files";
  EXPECT_EQ(std::count(list.begin(), list.end(), fonts::FORMER_BUILTIN_FAMILY), 0);
  EXPECT_EQ(std::count(list.begin(), list.end(), "DejaVu Sans Mono"), 1);
  EXPECT_EQ(std::count(list.begin(), list.end(), "DejaVu Sans"), 0) << "a proportional family";
  for (const std::string &name : list) {
    EXPECT_FALSE(name.starts_with(".")) << name;
    EXPECT_NE(name, fonts::SYMBOLS_FAMILY);
  }
  auto lower = [](std::string s) {
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (size_t i = 1; i < list.size(); i++) EXPECT_LE(lower(list[i - 1]), lower(list[i])) << list[i];
  // "DejaVu Sans Mono" sorts after "DejaVu Sans" would; a prefix comes first.
  auto mono = std::find(list.begin(), list.end(), "JetBrains Mono");
  if (mono != list.end()) {
    for (auto it = list.begin(); it != mono; ++it) EXPECT_FALSE(it->starts_with("JetBrains Mono "));
  }
}

// The embedded family's licence goes with the program: its copyright and the licence's full text.
TEST(Notices, TheBuiltInFamilysLicenceShipsBesideTheProgram) {
  std::ifstream in(std::string(ORVEX_NOTICES_DIR) + "/JetBrains-Mono.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char *part :
       {"JetBrains Mono", "Copyright: 2020 JetBrains s.r.o.", "License: Apache-2",
        "TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION", "END OF TERMS AND CONDITIONS"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
}

TEST(Registry, FamiliesAndStyles) {
  fixture::Fonts &f = fixture::Fonts::get();
  ImFont *faces[4];
  ASSERT_NE(f.mono, nullptr);
  ASSERT_EQ(fonts::faces_of(f.mono, faces), 4) << "the built-in family has four faces";
  EXPECT_EQ(faces[0], f.mono);
  for (Font_Style s : {Font_Style::Italic, Font_Style::Bold, Font_Style::Bold_Italic}) {
    ImFont *styled = fonts::styled(f.mono, s);
    EXPECT_NE(styled, f.mono);
    EXPECT_EQ(fonts::styled(styled, Font_Style::Regular), styled) << "a style font has no family entry";
    const fonts::Font_Source *src = fonts::source_of(styled);
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(src->font->bold, s != Font_Style::Italic);
    EXPECT_EQ(src->font->italic, s != Font_Style::Bold);
  }
  // The built-in family goes by its own name; its former name, which early settings files hold,
  // gives the same embedded faces.
  EXPECT_EQ(fonts::source_of(f.mono)->font->family, "JetBrains Mono");
  ImFont *former = fonts::add_font(Font_Kind::Named, fonts::FORMER_BUILTIN_FAMILY, Font_Style::Regular, 14);
  ASSERT_NE(former, nullptr);
  EXPECT_EQ(fonts::source_of(former)->font, fonts::source_of(f.mono)->font);
  EXPECT_EQ(fonts::source_of(fonts::styled(former, Font_Style::Bold))->font,
            fonts::source_of(fonts::styled(f.mono, Font_Style::Bold))->font);
  // A family whose only face is regular: every style is the regular font.
  // (The hand-drawn families come in compressed files, unpacked on this first request.)
  ImFont *virgil = fonts::add_font(Font_Kind::Named, "Virgil", Font_Style::Regular, 13);
  ASSERT_NE(virgil, nullptr);
  EXPECT_EQ(fonts::faces_of(virgil, faces), 1);
  EXPECT_EQ(fonts::source_of(virgil)->font->family, "Virgil");
  EXPECT_EQ(fonts::styled(virgil, Font_Style::Bold_Italic), virgil);
  // A system interface font is one font, not a family.
  EXPECT_EQ(fonts::styled(f.ui, Font_Style::Bold), f.ui);
  EXPECT_EQ(fonts::faces_of(f.ui, faces), 1);
  // Sources are numbered in creation order.
  EXPECT_LT(fonts::source_of(f.ui)->id, fonts::source_of(f.mono)->id);
}

TEST(Registry, RequestsAndSources) {
  fixture::Fonts::get();
  const std::string long_name(70, 'x');
  ImFont *font = fonts::add_font(Font_Kind::Named, long_name, Font_Style::Regular, 13);
  ASSERT_NE(font, nullptr) << "an unknown family still gets fontconfig's substitute";
  const auto *r = static_cast<const fonts::Font_Request *>(font->Sources[0]->FontData);
  EXPECT_EQ(font->Sources[0]->FontDataSize, 67);
  EXPECT_EQ(r->name_len, 64);
  EXPECT_EQ(std::string(r->name, r->name_len), long_name.substr(0, 64));

  const fonts::Font_Source *mono = fonts::source_of(fixture::Fonts::get().mono);
  EXPECT_TRUE(mono->monospaced);
  EXPECT_NEAR(mono->unit_advance, 0.6f, 0.01f);
  // Cell widths are whole device pixels.
  for (float density : {1.0f, 2.0f, 1.5f}) {
    float cell = fonts::cell_width(*mono, 13.3f, density);
    EXPECT_FLOAT_EQ(cell * density, std::round(cell * density));
  }
  EXPECT_EQ(fonts::sized_font(*mono, 12.5f), fonts::sized_font(*mono, 12.5f));
}

TEST(Registry, BakedMetricsAreWholeNumbers) {
  fixture::Fonts &f = fixture::Fonts::get();
  f.begin();
  for (float size : {7.3f, 13.0f, 14.5f, 26.0f}) {
    ImFontBaked *baked = f.mono->GetFontBaked(size);
    EXPECT_EQ(baked->Ascent, std::round(baked->Ascent)) << size;
    EXPECT_EQ(baked->Descent, std::round(baked->Descent)) << size;
    EXPECT_GT(baked->Ascent, 0);
    EXPECT_LT(baked->Descent, 0);
  }
  f.end();
}

}
