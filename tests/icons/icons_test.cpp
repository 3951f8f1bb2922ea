#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <png.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string_view>

#include "fonts/embedded_files.h"
#include "icons/icons.h"
#include "imgui_internal.h"
#include "support/eventually.h"
#include "support/png.h"

namespace {

using test_support::make_png;

uint16_t id(uint32_t r) { return uint16_t(r & 0xffff); }

TEST(IconsBuiltin, TablesAreSortedAndSized) {
  EXPECT_EQ(icons::file_names.size(), 1084u);
  EXPECT_EQ(icons::file_extensions.size(), 727u);
  EXPECT_EQ(icons::language_file_names.size(), 50u);
  EXPECT_EQ(icons::language_extensions.size(), 269u);
  EXPECT_EQ(icons::folder_names.size(), 421u);
  auto check = [](auto table, uint16_t lo, uint16_t hi) {
    for (size_t i = 0; i < table.size(); i++) {
      if (i) {
        EXPECT_LT(table[i - 1].name, table[i].name);
      }
      for (char c : table[i].name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << table[i].name;
      if constexpr (requires { table[i].icon; }) {
        EXPECT_TRUE(table[i].icon >= lo && table[i].icon <= hi) << table[i].name;
      } else {
        EXPECT_TRUE(table[i].closed >= lo && table[i].closed <= hi && table[i].open == table[i].closed + 1)
            << table[i].name;
        EXPECT_EQ((table[i].closed - 403) % 2, 0) << table[i].name;
      }
    }
  };
  check(icons::file_names, 3, 402);
  check(icons::file_extensions, 3, 402);
  check(icons::language_file_names, 3, 402);
  check(icons::language_extensions, 3, 402);
  check(icons::folder_names, 403, 627);
}

TEST(IconsBuiltin, KnownNamesAnswerTheirIds) {
  ASSERT_TRUE(icons::set_theme("Catppuccin Mocha"));
  struct Case {
    const char *name;
    uint32_t result;
  } cases[] = {
      {"Makefile", 0x10000 + 205},    {"package.json", 0x10000 + 248},
      {"README.md", 0x10000 + 287},   {"Cargo.toml", 0x10000 + 49},
      {"Dockerfile", 0x10000 + 91},   {"LICENSE", 0x10000 + 187},
      {".gitignore", 0x10000 + 126},  {"yarn.lock", 0x10000 + 399},
      {"main.c", 0x10000 + 44},       {"x.H", 0x10000 + 45},
      {"setup.py", 0x10000 + 280},    {"lib.rs", 0x10000 + 306},
      {"index.ts", 0x10000 + 358},    {"index.d.ts", 0x10000 + 360},
      {"NOTES.MD", 0x10000 + 207},    {"a.json", 0x10000 + 169},
      {"logo.png", 0x10000 + 157},    {"a.tar.gz", 0x10000 + 402},
      {"a.tar", 0x10000 + 402},       {"a.zip", 0x10000 + 402},
      {"a.7z", 0x10000 + 402},        {"", 0x10000},
      {"no-extension-here", 0x10000}, {"a.unknownext", 0x10000},
  };
  for (const Case &c : cases) EXPECT_EQ(icons::for_file(c.name), c.result) << c.name;
  // The longest suffix is tried first; a leading dot counts; language tables come after the file tables.
  EXPECT_EQ(icons::for_file("a.freezed.dart"), icons::find(icons::file_extensions, "freezed.dart"));
  EXPECT_NE(icons::find(icons::file_extensions, "freezed.dart"), icons::find(icons::file_extensions, "dart"));
  EXPECT_EQ(icons::for_file(".zshrc"), icons::find(icons::language_extensions, "zshrc"));
  EXPECT_NE(icons::for_file(".zshrc"), 0x10000u);
  EXPECT_EQ(icons::for_file("GemFile"), icons::find(icons::language_file_names, "gemfile"));

  struct Folder {
    const char *name;
    uint16_t closed, open;
  } folders[] = {{".git", 493, 494}, {"docs", 473, 474},          {"node_modules", 543, 544}, {"SRC", 583, 584},
                 {"test", 597, 598}, {".azure-devops", 421, 422}, {".azuredevops", 421, 422}, {"nothing-known", 1, 2}};
  for (const Folder &f : folders) {
    EXPECT_EQ(icons::for_folder(f.name, false), f.closed) << f.name;
    EXPECT_EQ(icons::for_folder(f.name, true), f.open) << f.name;
  }
}

TEST(IconsFind, FoldsOnlyAsciiLettersAndNeedsTheWholeKey) {
  const icons::Entry rows[] = {{"a", 0}, {"ab", 7}, {"abc", 8}, {"b\xc3\xa9", 9}};
  EXPECT_EQ(icons::find(rows, "a"), 0x10000u);  // a found icon 0 differs from no match
  EXPECT_EQ(icons::find(rows, "AB"), 0x10007u);
  EXPECT_EQ(icons::find(rows, "aBc"), 0x10008u);
  EXPECT_EQ(icons::find(rows, "abcd"), 0u);
  EXPECT_EQ(icons::find(rows, ""), 0u);
  EXPECT_EQ(icons::find(rows, "B\xc3\xa9"), 0x10009u);
  EXPECT_EQ(icons::find(rows, "b\xc3\x89"), 0u);  // É is not folded
  EXPECT_EQ(icons::find({}, "a"), 0u);
}

const char *GOOD = R"({
  cell: 32, width: 64, height: 32, ui: {anything: true},
  icons: [{name: "_file", x: 0, y: 0}, {name: "rust", x: 32, y: 0}, {name: "_folder", x: 0, y: 0},
          {name: "_folder_open", x: 32, y: 0}, {name: "src", x: 0, y: 0}, {name: "src-open", x: 32, y: 0}],
  fileNames: {"Cargo.toml": 1},
  languageFileNames: {"Cargo.toml": 0, "justfile": 0},
  fileExtensions: {rs: 1},
  languageFileExtensions: {rs: 0, "RLIB": 1},
  folderNames: {Src: [4, 5]},
})";

TEST(IconsTheme, ManifestBuildsTablesAndBecomesActive) {
  icons::Read_Result r = icons::read_tables("Tiny Icons", GOOD, make_png(64, 32));
  ASSERT_TRUE(r.theme) << r.error;
  const icons::Icon_Theme &t = *r.theme;
  EXPECT_EQ(t.cells.size(), 6u);
  EXPECT_EQ(t.default_file, 693);
  EXPECT_EQ(t.default_folder, 695);
  EXPECT_EQ(t.default_folder_open, 696);
  ASSERT_EQ(t.file_table.size(), 2u);
  EXPECT_EQ(t.file_table[0].name, "cargo.toml");  // keys in lower case
  EXPECT_EQ(t.file_table[0].icon, 694);           // the first index of a name stays
  ASSERT_EQ(t.extension_table.size(), 2u);
  EXPECT_EQ(t.extension_table[0].name, "rlib");

  ASSERT_TRUE(icons::register_theme(std::move(r.theme)));
  icons::Read_Result again = icons::read_tables("tiny ICONS", GOOD, make_png(64, 32));
  EXPECT_FALSE(icons::register_theme(std::move(again.theme)));
  icons::Read_Result builtin_name = icons::read_tables("catppuccin mocha", GOOD, make_png(64, 32));
  EXPECT_FALSE(icons::register_theme(std::move(builtin_name.theme)));
  EXPECT_EQ(icons::theme_names(), (std::vector<std::string>{"Catppuccin Mocha", "Tiny Icons"}));

  EXPECT_FALSE(icons::set_theme("No Such Icons"));
  EXPECT_EQ(icons::active_theme(), nullptr);
  ASSERT_TRUE(icons::set_theme("TINY icons"));
  EXPECT_EQ(icons::for_file("Cargo.toml"), 0x10000u + 694);
  EXPECT_EQ(icons::for_file("main.rs"), 0x10000u + 694);
  EXPECT_EQ(icons::for_file("Makefile"), 693u);  // built-in tables are not consulted; bit 16 clear
  EXPECT_EQ(icons::for_file(""), 693u);
  EXPECT_EQ(icons::for_folder("src", true), 698);
  EXPECT_EQ(icons::for_folder("other", false), 695);
  icons::Source s;
  EXPECT_TRUE(icons::source(698, 1, s));
  EXPECT_EQ(s.x, 32);
  EXPECT_FALSE(icons::source(699, 1, s));  // beyond the theme's cells

  EXPECT_TRUE(icons::remove_theme("tiny icons"));
  EXPECT_EQ(icons::active_theme(), nullptr);
  EXPECT_EQ(id(icons::for_file("Makefile")), 205);
  EXPECT_FALSE(icons::source(693, 1, s));
}

TEST(IconsTheme, ManifestProblemsGiveTheFirstMessage) {
  std::vector<uint8_t> png = make_png(64, 32);
  const std::string icons2 = "icons: [{name: 'a', x: 0, y: 0}, {name: 'b', x: 32, y: 0}]";
  struct Case {
    std::string manifest;
    std::vector<uint8_t> atlas;
    const char *error;
  } cases[] = {
      {"[]", png, "expected an object"},
      {"{icons: [], colours: 1}", png, "colours: unknown key"},
      {"{cell: 16, icons: []}", png, "cell: icons must be 32 pixels square"},
      {"{cell: 32.5, icons: []}", png, "cell: icons must be 32 pixels square"},
      {"{}", png, "icons: expected an array of {name, x, y}"},
      {"{icons: [{name: 'a', x: 0, y: 0}, {name: 'b', x: 0.5, y: 0}]}", png, "icons[1]: expected {name, x, y}"},
      {"{icons: [{name: 'a', x: 0, y: 2147483648}]}", png, "icons[0]: expected {name, x, y}"},
      {"{" + icons2 + ", fileNames: []}", png, "fileNames: expected an object of name -> icon index"},
      {"{" + icons2 + ", languageFileExtensions: {'x': 'a'}}", png,
       "languageFileExtensions[\"x\"]: expected an icon index"},
      {"{" + icons2 + ", folderNames: []}", png, "folderNames: expected an object"},
      {"{" + icons2 + ", folderNames: {src: [0]}}", png, "folderNames[\"src\"]: expected [closed, open] icon indices"},
      {"{" + icons2 + "}", {1, 2, 3}, nullptr},  // "atlas: not a PNG (…)": the decoder's words follow
      {"{" + icons2 + "}", make_png(64, 32, PNG_FORMAT_RGB), "atlas: expected 8-bit RGBA"},
      {"{icons: []}", png, "icons: 0 is too few or too many"},
      {"{icons: [{name: 'a', x: 0, y: 0}, {name: 'b', x: 40, y: 0}]}", png,
       "icons[1] (\"b\"): the 32x32 cell at 40,0 is outside the 64x32 atlas"},
      {"{icons: [{name: 'a', x: -1, y: 0}]}", png,
       "icons[0] (\"a\"): the 32x32 cell at -1,0 is outside the 64x32 atlas"},
      {"{" + icons2 + ", languageFileNames: {Gemfile: 2}}", png, "fileNames[\"Gemfile\"]: no icon 2"},
      {"{" + icons2 + ", fileExtensions: {rs: -1}}", png, "fileExtensions[\"rs\"]: no icon -1"},
      {"{" + icons2 + ", folderNames: {src: [0, 2]}}", png, "folderNames[\"src\"]: no icons [0, 2]"},
      {"{icons: [], icons: []}", png, "line 1, column 13: Duplicate_Object_Key"},
  };
  for (const Case &c : cases) {
    icons::Read_Result r = icons::read_tables("x", c.manifest, c.atlas);
    EXPECT_FALSE(r.theme) << c.manifest;
    if (c.error) {
      EXPECT_EQ(r.error, c.error) << c.manifest;
    } else
      EXPECT_EQ(r.error.rfind("atlas: not a PNG (", 0), 0u) << r.error;
  }
}

TEST(IconsDecode, BuiltinImagesDecodeWithTheirSizes) {
  ASSERT_TRUE(icons::decode());
  EXPECT_TRUE(icons::decoded());
  EXPECT_EQ(icons::builtin_atlas().width, icons::ATLAS_W);
  EXPECT_EQ(icons::builtin_atlas().height, icons::ATLAS_H);
  EXPECT_EQ(icons::builtin_small().width, icons::SMALL_W);
  icons::Source s;
  ASSERT_TRUE(icons::source(637, 1, s));  // a small cell at density 1
  EXPECT_EQ(s.side, 16);
  EXPECT_EQ(s.x, 16 * 8);
  ASSERT_TRUE(icons::source(icons::CHEVRON_DOWN, 1, s));  // no small version
  EXPECT_EQ(s.side, 32);
  ASSERT_TRUE(icons::source(icons::CHEVRON_DOWN, 2, s));
  EXPECT_EQ(s.side, 32);
  EXPECT_EQ(s.x, 32 * (633 % 32));
  EXPECT_EQ(s.y, 32 * (633 / 32));
  // Every built-in cell holds a picture.
  for (int cell = 0; cell < 693; cell++) {
    ASSERT_TRUE(icons::source(uint16_t(cell), 2, s));
    int opaque = 0;
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 32; x++)
        opaque += s.image->pixels[size_t(((s.y + y) * s.image->width + s.x + x) * 4 + 3)] > 128;
    EXPECT_GT(opaque, 20) << cell;
  }
}

// The pictures are decoded on a detached thread. A program that ends without ever asking for them,
// after that thread is done, must end cleanly: under ThreadSanitizer, freeing them at exit without
// any order with the thread that wrote them is reported, and the program exits with the sanitizer's
// status instead of 0.
std::set<std::string> threads_of_this_process() {
  std::set<std::string> ids;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(entry.path().filename().string());
  return ids;
}

TEST(IconsDecode, AProgramThatEndsAfterTheDecodingThreadWithoutLookingEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::set<std::string> before = threads_of_this_process();
        icons::init();
        // Wait, without any synchronisation with it, until a thread started after `init` has come
        // and gone (a sanitizer may start one of its own that stays), or for 5 s, should it come
        // and go between two looks: the program must end cleanly at any moment, so this only makes
        // the fault show every run.
        std::set<std::string> started;
        test_support::eventually(
            [&] {
              const std::set<std::string> now = threads_of_this_process();
              for (const std::string &id : now)
                if (!before.count(id))
                  started.insert(id);
              for (const std::string &id : started)
                if (!now.count(id))
                  return true;
              return false;
            },
            5);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// While uploads are held (the first frame), an icon without a texture is left out and nothing is
// sent to the driver; releasing asks the windows to draw again, once, and only when one was.
TEST(IconsDraw, HeldUploadsLeaveIconsOutUntilReleased) {
  ASSERT_TRUE(icons::decode());
  static int ready = 0;
  icons::on_ready = [] { ready++; };
  ImDrawListSharedData data;
  ImDrawList list(&data);
  icons::hold_uploads();
  icons::release_uploads();
  EXPECT_EQ(ready, 0) << "nothing was left out";
  icons::hold_uploads();
  icons::draw(&list, icons::CHEVRON_DOWN, 0, 0, 0, 16, 2);
  icons::draw(&list, 637, 0, 0, 0, 16, 1);
  EXPECT_EQ(list.VtxBuffer.Size, 0);
  icons::release_uploads();
  EXPECT_EQ(ready, 1);
  icons::release_uploads();
  EXPECT_EQ(ready, 1);
  icons::on_ready = nullptr;
}

// Every interface glyph drawn from the icon font names a glyph the embedded font file has (the
// font's own character map, read by FreeType); the coloured marks keep their pictures.
TEST(IconsDraw, InterfaceGlyphsNameGlyphsOfTheIconFont) {
  const fonts::Embedded_File *file = nullptr;
  for (size_t i = 0; i < fonts::EMBEDDED_FILE_COUNT; i++)
    if (std::string_view(fonts::EMBEDDED_FILES[i].name) == icons::ICON_FONT_NAME)
      file = &fonts::EMBEDDED_FILES[i];
  ASSERT_NE(file, nullptr);
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(library, file->data, FT_Long(file->size), 0, &face), 0);
  int mapped = 0;
  for (uint16_t id = 629; id <= 692; id++) {
    const uint32_t code = icons::interface_code_point(id);
    if (!code)
      continue;
    mapped++;
    EXPECT_GE(code, 0xEA60u) << id;
    EXPECT_LE(code, 0xEC6Fu) << id;
    EXPECT_NE(FT_Get_Char_Index(face, code), 0u) << id << " names U+" << std::hex << code;
  }
  EXPECT_GE(mapped, 40);
  for (uint16_t id : {icons::ERROR_MARK, icons::WARNING_MARK}) EXPECT_EQ(icons::interface_code_point(id), 0u) << id;
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

}
