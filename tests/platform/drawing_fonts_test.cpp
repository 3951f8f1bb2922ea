// The fonts of drawings as the SVG renderer finds them: written out once, known to fontconfig under
// the family names scenes use, and drawn (a family the renderer did not find would come out as the
// same fallback as a family nobody has).
#include "fonts/drawing_fonts.h"
#include "platform/vector.h"
#include "ui/font_layer.h"

#include "support/temp_dir.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The families the drawing font rows name first.
const char *const FAMILIES[] = {"Virgil",     "Excalifont",   "Cascadia Code",   "Nunito",
                                "Lilita One", "Comic Shanns", "Liberation Sans", "Assistant"};

std::string text_in(const std::string &family) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"320\" height=\"48\"><rect width=\"320\" height=\"48\" "
         "fill=\"#fff\"/><text x=\"4\" y=\"34\" font-size=\"28\" font-family=\"" +
         family + "\" fill=\"#000\">Hamburgefonstiv 123</text></svg>";
}

size_t ink(const platform::Picture &p) {
  size_t dark = 0;
  for (size_t i = 0; i < p.pixels.size(); i += 4) dark += p.pixels[i] < 128;
  return dark;
}

// The file fontconfig gives for a family and the family names of that file.
struct Match {
  std::string file, families;
};

Match matched(const char *family) {
  FcPattern *p = FcNameParse(reinterpret_cast<const FcChar8 *>(family));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result;
  FcPattern *m = FcFontMatch(nullptr, p, &result);
  Match out;
  FcChar8 *s = nullptr;
  if (m && FcPatternGetString(m, FC_FILE, 0, &s) == FcResultMatch)
    out.file = reinterpret_cast<const char *>(s);
  for (int i = 0; m && FcPatternGetString(m, FC_FAMILY, i, &s) == FcResultMatch; i++)
    out.families += std::string(reinterpret_cast<const char *>(s)) + "|";
  if (m)
    FcPatternDestroy(m);
  FcPatternDestroy(p);
  return out;
}

}

TEST(Drawing_Fonts, WrittenOnceAndMendedWhenChanged) {
  test_support::Temp_Dir dir;
  const fs::path folder = dir.path / "a" / "b";
  const fonts::Drawing_Fonts first = fonts::write_drawing_fonts(folder);
  ASSERT_TRUE(first.ok);
  ASSERT_GE(first.files.size(), std::size(FAMILIES));
  // Nunito and Comic Shanns call themselves otherwise inside their files.
  EXPECT_NE(first.aliases.find("<family>Nunito</family><prefer><family>Nunito ExtraLight</family>"), std::string::npos)
      << first.aliases;
  EXPECT_NE(first.aliases.find("<family>Comic Shanns</family>"), std::string::npos) << first.aliases;
  EXPECT_EQ(first.aliases.find("<family>Virgil</family>"), std::string::npos) << first.aliases;

  // A file written again would take the present time instead of this one.
  const fs::path kept = first.files[0], spoiled = first.files[1];
  const auto kept_time = fs::last_write_time(kept) - std::chrono::hours(24);
  fs::last_write_time(kept, kept_time);
  const auto size = fs::file_size(spoiled);
  std::ofstream(spoiled, std::ios::binary | std::ios::trunc) << "half a font";
  const fonts::Drawing_Fonts again = fonts::write_drawing_fonts(folder);
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.files, first.files);
  EXPECT_EQ(fs::last_write_time(kept), kept_time) << "a file with the same bytes was written again";
  EXPECT_EQ(fs::file_size(spoiled), size) << "a changed file was not mended";
  for (const auto &e : fs::directory_iterator(folder))
    EXPECT_EQ(e.path().extension(), ".ttf") << "left behind: " << e.path();
}

TEST(Drawing_Fonts, AFolderThatCannotBeMadeFails) {
  test_support::Temp_Dir dir;
  const std::string file = dir.write("plain", "x");
  EXPECT_FALSE(fonts::write_drawing_fonts(fs::path(file) / "fonts").ok);
}

// The renderer's first use registers the fonts that the font layer handed it, as the program
// hands them over before its first picture; this program renders nothing before.
TEST(Drawing_Fonts, TheRendererDrawsEveryFamily) {
  test_support::Temp_Dir dir;
  setenv("XDG_CACHE_HOME", dir.path.c_str(), 1);
  ui::use_font_layer();
  const platform::Vector_Render missing = platform::vector_render(text_in("No Such Family Qx"), 1);
  ASSERT_TRUE(missing.ok);
  ASSERT_GT(ink(missing.picture), 100u);
  for (const char *family : FAMILIES) {
    // One of the files written out, or an installed font of that very family (Liberation Sans).
    const Match m = matched(family);
    const bool ours = m.file.rfind((dir.path / "orvex" / "drawing-fonts").string(), 0) == 0;
    EXPECT_TRUE(ours || m.families.find(std::string(family) + "|") != std::string::npos)
        << family << " matched " << m.file << " (" << m.families << ")";
    const platform::Vector_Render r = platform::vector_render(text_in(family), 1);
    ASSERT_TRUE(r.ok) << family;
    EXPECT_GT(ink(r.picture), 100u) << family;
    EXPECT_NE(r.picture.pixels, missing.picture.pixels) << family << " drew as the fallback";
  }
}
