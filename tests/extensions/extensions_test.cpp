// Extensions read from folders: what each check refuses (the extension as a whole), the order of
// folders, the paths that must stay inside the folder, and that unloading takes everything back.
#include "extensions/extensions.h"

#include "icons/icons.h"
#include "support/png.h"
#include "support/temp_dir.h"
#include "syntax/extend.h"
#include "theme/theme.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

using test_support::Temp_Dir;

// Writes extension folders into a temporary directory, loads them with load_all, and compares the
// resulting set, its error texts and the theme, syntax and icon registries with what is expected.
// Those registries belong to the whole process, so what a test loads must be unloaded again or it
// would show up in the next one: the fixture does so for its own `set`, and tests that load a
// local set do it themselves. An extension is registered whole or not at all, so the refusal tests
// look at the registries as well as at the message.
std::string png(int w, int h) {
  std::vector<uint8_t> bytes = test_support::make_png(w, h);
  return std::string(bytes.begin(), bytes.end());
}

// A colour theme file with the given name.
std::string theme_text(std::string_view name) {
  // Starts from a real built-in theme so that the file is valid apart from its name. 16 is the
  // length of "Catppuccin Mocha"; if the built-in text no longer held that name, find would give
  // npos and replace would throw.
  std::string t = theme::builtin_text(3);
  size_t at = t.find("Catppuccin Mocha");
  return t.replace(at, 16, name);
}

struct Extensions : ::testing::Test {
  Temp_Dir dir;
  extensions::Extension_Set set;

  // Runs after a failed assertion too, so a test that stops early leaves no themes or language
  // changes behind. A test that has already unloaded the set gets here with an empty one.
  void TearDown() override { extensions::unload_all(set); }
  // Reads the disk at the moment of the call, so every file of a test has to be written first.
  void load() { set = extensions::load_all(dir / "extensions"); }
  std::string manifest(std::string_view folder, std::string_view text) {
    return dir.write("extensions/" + std::string(folder) + "/extension.json", text);
  }
  // Joined into one text so that a failed size check can show what the loader complained about.
  std::string errors() const {
    std::string s;
    for (const auto &e : set.errors) s += e.path + ": " + e.message + "\n";
    return s;
  }
};

TEST_F(Extensions, AMissingFolderLoadsNothingAndReportsNothing) {
  load();
  EXPECT_TRUE(set.extensions.empty());
  EXPECT_TRUE(set.errors.empty());
}

// The later name is written first, so creation order cannot explain the result; version "2" proves
// that a-first won. The hidden folder and the plain file are passed over silently, which is why
// exactly one error is expected, and it is laid against the loser's manifest.
TEST_F(Extensions, FoldersLoadInByteOrderAndTheEarlierOfTwoNamesakesWins) {
  manifest("b-second", R"({ name: "same", version: "1" })");
  manifest("a-first", R"({ name: "same", version: "2" })");
  manifest(".hidden", R"({ name: "hidden", version: "1" })");
  dir.write("extensions/not-a-folder", "x");
  load();
  ASSERT_EQ(set.extensions.size(), 1u) << errors();
  EXPECT_EQ(set.extensions[0].version, "2");
  EXPECT_EQ(set.extensions[0].folder, dir / "extensions/a-first");
  ASSERT_EQ(set.errors.size(), 1u);
  EXPECT_EQ(set.errors[0].path, dir / "extensions/b-second/extension.json");
  EXPECT_EQ(set.errors[0].message, "name: \"same\" is already loaded from " + dir / "extensions/a-first");
}

TEST_F(Extensions, EachRefusalNamesTheMemberAndRegistersNothingOfTheExtension) {
  struct Case {
    const char *what;
    std::string manifest;
    std::string message;
  };
  // A good theme stands next to the fault in many cases, so a loader that registered things while
  // still checking would leave "Ok Theme" behind and be caught below.
  const std::string theme_ok = R"("themes": ["ok.json"])";
  // The messages are compared whole, with the path to the member at fault. In the first case the
  // text is 8 characters long, so the end is met at column 9. No outside.json is written, yet the
  // message is about the path: the path is judged before the file is opened. In
  // "sub/../../outside.json" the first ".." only cancels "sub"; the second one leaves the folder.
  const Case cases[] = {
      {"not JSON5", "{ name: ", "line 1, column 9: EOF"},
      {"the root is no object", "[]", "expected an object"},
      {"an unknown top-level key", R"({ name: "x", version: "1", extra: 1, contributes: {)" + theme_ok + "} }",
       "extra: unknown key"},
      {"an empty version", R"({ name: "x", version: "", contributes: {)" + theme_ok + "} }",
       "version: expected a non-empty string"},
      {"contributes of another type", R"({ name: "x", version: "1", contributes: [] })",
       "contributes: expected an object"},
      {"an unknown contribution", R"({ name: "x", version: "1", contributes: { snippets: [] } })",
       "contributes.snippets: unknown key"},
      {"themes not strings", R"({ name: "x", version: "1", contributes: { themes: [1] } })",
       "contributes.themes[0]: expected a non-empty string"},
      {"a theme path out of the folder",
       R"({ name: "x", version: "1", contributes: { themes: ["sub/../../outside.json"] } })",
       "contributes.themes[0]: \"sub/../../outside.json\" must be a path inside the extension folder"},
      {"an absolute theme path", R"({ name: "x", version: "1", contributes: { themes: ["/etc/passwd"] } })",
       "contributes.themes[0]: \"/etc/passwd\" must be a path inside the extension folder"},
      {"a theme named like a built-in in another case",
       R"({ name: "x", version: "1", contributes: { themes: ["ok.json", "mocha.json"] } })",
       "name: theme \"catppuccin MOCHA\" already exists"},
      {"one theme twice", R"({ name: "x", version: "1", contributes: { themes: ["ok.json", "ok-again.json"] } })",
       "name: theme \"OK THEME\" is contributed twice"},
      {"languages not an array", R"({ name: "x", version: "1", contributes: { themes: ["ok.json"], languages: {} } })",
       "contributes.languages: expected an array"},
      {"a language that is not built in",
       R"({ name: "x", version: "1", contributes: { themes: ["ok.json"], languages: [{ id: "brainfuck" }] } })",
       "contributes.languages[0].id: \"brainfuck\" is not a bundled language (new grammars need a Orvex build)"},
      {"an extension without its full stop",
       R"({ name: "x", version: "1", contributes: { languages: [{ id: "lua", extensions: [".luax", "lua2"] }] } })",
       "contributes.languages[0].extensions[1]: expected \".ext\", got \"lua2\""},
      {"a file-name pattern with a slash",
       R"({ name: "x", version: "1", contributes: { languages: [{ id: "lua", filenamePatterns: ["a/*.x"] }] } })",
       "contributes.languages[0].filenamePatterns[0]: \"a/*.x\" must match a file name, without '/'"},
      {"a block comment of one string",
       R"({ name: "x", version: "1", contributes: { languages: [{ id: "lua", comments: { blockComment: ["--[["] } }] } })",
       "contributes.languages[0].comments.blockComment: expected [open, close]"},
      {"queries of another type",
       R"({ name: "x", version: "1", contributes: { languages: [{ id: "lua", queries: "q.scm" }] } })",
       "contributes.languages[0].queries: expected an object of query files"},
      {"a query kind that does not exist",
       R"({ name: "x", version: "1", contributes: { languages: [{ id: "lua", queries: { textobjects: "q.scm" } }] } })",
       "contributes.languages[0].queries.textobjects: unknown key"},
      {"an icon theme named like the built-in set",
       R"({ name: "x", version: "1", contributes: { iconThemes: [{ name: "catppuccin mocha", atlas: "a.png", manifest: "m.json" }] } })",
       "contributes.iconThemes[0].name: icon theme \"catppuccin mocha\" already exists"},
      {"an icon theme without its atlas",
       R"({ name: "x", version: "1", contributes: { iconThemes: [{ name: "Icons", manifest: "m.json" }] } })",
       "contributes.iconThemes[0].atlas: expected a non-empty string"},
  };
  for (const Case &c : cases) {
    // Each case has its own directory and set, so no case sees the files of another. The extra
    // theme files are there every time but count only where a manifest lists them.
    Temp_Dir d;
    d.write("extensions/x/ok.json", theme_text("Ok Theme"));
    d.write("extensions/x/ok-again.json", theme_text("OK THEME"));
    d.write("extensions/x/mocha.json", theme_text("catppuccin MOCHA"));
    d.write("extensions/x/q.scm", "(comment) @comment");
    d.write("extensions/x/extension.json", c.manifest);
    extensions::Extension_Set s = extensions::load_all(d / "extensions");
    EXPECT_TRUE(s.extensions.empty()) << c.what;
    // One error even when more could be found: an extension is given up at its first problem.
    ASSERT_EQ(s.errors.size(), 1u) << c.what;
    EXPECT_EQ(s.errors[0].message, c.message) << c.what;
    EXPECT_EQ(theme::find("Ok Theme"), nullptr) << c.what << ": nothing of a refused extension is registered";
    // The case with "lua2" also lists the valid ".luax", which must not have been added to Lua
    // before the bad entry was met.
    EXPECT_EQ(syntax::detect_language("a.luax", ""), nullptr) << c.what;
    // TearDown knows only the fixture's set, so this local one has to be unloaded here.
    extensions::unload_all(s);
  }
}

// Neither theme file exists, but only the first is reported. The error names the theme file, not
// the manifest that lists it, so the user is sent to the right place.
TEST_F(Extensions, ProblemsOfAThemeFileAreReportedAgainstThatFile) {
  manifest("x", R"({ name: "x", version: "1", contributes: { themes: ["missing.json", "bad.json"] } })");
  load();
  ASSERT_EQ(set.errors.size(), 1u);
  EXPECT_EQ(set.errors[0].path, dir / "extensions/x/missing.json");
  EXPECT_EQ(set.errors[0].message, "cannot read: No such file or directory");
}

// The name "link.json" looks harmless as text, so this passes only if the link is followed before
// the check. Its target is a valid theme, which leaves the place it leads to as the one reason to
// refuse it.
TEST_F(Extensions, ALinkInsideTheFolderMayNotLeadOutOfIt) {
  dir.write("outside/theme.json", theme_text("Linked Theme"));
  manifest("x", R"({ name: "x", version: "1", contributes: { themes: ["link.json"] } })");
  // Comes after the manifest is written, because create_symlink makes no parent folders and needs
  // extensions/x to exist.
  std::filesystem::create_symlink(dir / "outside/theme.json", dir / "extensions/x/link.json");
  load();
  ASSERT_EQ(set.errors.size(), 1u);
  EXPECT_EQ(set.errors[0].message, "contributes.themes[0]: \"link.json\" must be a path inside the extension folder");
  EXPECT_EQ(theme::find("Linked Theme"), nullptr);
}

TEST_F(Extensions, ThemesAndLanguagesRegisterAndUnloadingTakesThemBack) {
  syntax::Language *lua = syntax::language_by_id("lua");
  ASSERT_NE(lua, nullptr);
  // Copied into strings before loading, as the language object itself is changed by the extension
  // and the old tokens are needed for the comparison at the end.
  std::string line = std::string(lua->line_comment), open = std::string(lua->block_comment_start);
  // The query texts are read under sources_lock. The lambda keeps the lock to this one read, so it
  // is free again before load runs.
  std::string highlights = [&] {
    std::lock_guard g(syntax::sources_lock);
    return lua->queries[0];
  }();
  dir.write("extensions/x/themes/dark.json", theme_text("Extension Dark"));
  dir.write("extensions/x/queries/highlights.scm", "(comment) @comment");
  manifest("x", R"({
    name: "x", version: "1.0",
    contributes: {
      themes: ["themes/dark.json"],
      languages: [{ id: "lua", extensions: [".luax"], filenames: ["Luafile"], filenamePatterns: ["*.lua.in"],
                    comments: { lineComment: "#" }, queries: { highlights: "queries/highlights.scm" } }],
    },
  })");
  load();
  ASSERT_EQ(set.extensions.size(), 1u) << errors();
  EXPECT_TRUE(set.errors.empty()) << errors();
  // The set records a theme by the name inside the file, not by its path.
  EXPECT_EQ(set.extensions[0].themes, std::vector<std::string>{"Extension Dark"});
  EXPECT_EQ(set.extensions[0].languages, std::vector<std::string>{"lua"});
  EXPECT_NE(theme::find("extension dark"), nullptr);
  // One path for each way a language can claim a file: by extension, by whole file name and by
  // pattern.
  EXPECT_EQ(syntax::detect_language("/p/a.luax", ""), lua);
  EXPECT_EQ(syntax::detect_language("/p/Luafile", ""), lua);
  EXPECT_EQ(syntax::detect_language("/p/x.lua.in", ""), lua);
  EXPECT_EQ(lua->line_comment, "#");
  EXPECT_EQ(lua->block_comment_start, "") << "comments with only a line comment clear the block tokens";
  {
    std::lock_guard g(syntax::sources_lock);
    EXPECT_EQ(lua->queries[0], "(comment) @comment");
  }

  // Unloading has to restore the earlier values, not just clear them: the comment tokens and the
  // highlight query were replaced, so they must equal the copies taken at the start.
  extensions::unload_all(set);
  EXPECT_TRUE(set.extensions.empty());
  EXPECT_EQ(theme::find("Extension Dark"), nullptr);
  EXPECT_EQ(syntax::detect_language("/p/a.luax", ""), nullptr);
  EXPECT_EQ(lua->line_comment, line);
  EXPECT_EQ(lua->block_comment_start, open);
  // Held to the end of the test body; TearDown runs after that, so its unload_all does not meet a
  // lock still held here.
  std::lock_guard g(syntax::sources_lock);
  EXPECT_EQ(lua->queries[0], highlights);
}

struct Icon_Case {
  const char *what;
  std::string manifest;
  int atlas_width;
  std::string message;
  // Tells which file the error must name: the atlas when the manifest is sound in itself but does
  // not fit the picture, otherwise the manifest.
  bool against_atlas;
};

TEST_F(Extensions, IconThemesAreCheckedAgainstTheirManifestAndAtlas) {
  // Icons are 32 pixels square. At x = 1000 a cell would end at 1032, past the 1024 pixel atlas.
  // In the last case there is one icon, so 0 is the only valid index and the 1 in the pair [0, 1]
  // is out of range.
  const Icon_Case cases[] = {
      {"cells of 16 pixels", R"({ cell: 16, icons: [{ name: "_file", x: 0, y: 0 }] })", 1024,
       "cell: icons must be 32 pixels square", false},
      {"an icon past the atlas's right edge", R"({ icons: [{ name: "_file", x: 1000, y: 0 }] })", 1024,
       "icons[0] (\"_file\"): the 32x32 cell at 1000,0 is outside the 1024x64 atlas", true},
      {"a folder entry past the icons", R"({ icons: [{ name: "_file", x: 0, y: 0 }], folderNames: { src: [0, 1] } })",
       1024, "folderNames[\"src\"]: no icons [0, 1]", true},
  };
  for (const Icon_Case &c : cases) {
    Temp_Dir d;
    d.write(
        "extensions/x/extension.json",
        R"({ name: "x", version: "1", contributes: { iconThemes: [{ name: "Icons", atlas: "a.png", manifest: "m.json" }] } })");
    d.write("extensions/x/m.json", c.manifest);
    d.write("extensions/x/a.png", png(c.atlas_width, 64));
    extensions::Extension_Set s = extensions::load_all(d / "extensions");
    ASSERT_EQ(s.errors.size(), 1u) << c.what;
    EXPECT_EQ(s.errors[0].message, c.message) << c.what;
    EXPECT_EQ(s.errors[0].path, d / (c.against_atlas ? "extensions/x/a.png" : "extensions/x/m.json")) << c.what;
    // The one name left is the built-in set's, so the refused theme was not registered.
    EXPECT_EQ(icons::theme_names().size(), 1u) << c.what;
    extensions::unload_all(s);
  }
}

TEST_F(Extensions, UnloadingTheActiveIconThemeGoesBackToTheBuiltInSet) {
  manifest(
      "x",
      R"({ name: "x", version: "1", contributes: { iconThemes: [{ name: "Icons", atlas: "a.png", manifest: "m.json" }] } })");
  dir.write("extensions/x/m.json", R"({ icons: [{ name: "_file", x: 0, y: 0 }], fileExtensions: { rs: 0 } })");
  dir.write("extensions/x/a.png", png(64, 64));
  load();
  ASSERT_TRUE(set.errors.empty()) << errors();
  // The lower-case name must find the theme called "Icons". It has to be active before the unload,
  // or the check afterwards would prove nothing.
  ASSERT_TRUE(icons::set_theme("icons"));
  ASSERT_NE(icons::active_theme(), nullptr);
  extensions::unload_all(set);
  // A null active theme stands for the built-in set; a pointer kept to the unloaded theme would be
  // left dangling.
  EXPECT_EQ(icons::active_theme(), nullptr);
  EXPECT_EQ(icons::theme_names(), std::vector<std::string>{"Catppuccin Mocha"});
}

// The icon manifest is valid and only the picture is absent, so the error has to name a.png and
// carry the system's reason.
TEST_F(Extensions, AnUnreadableAtlasIsReportedAgainstTheAtlas) {
  manifest(
      "x",
      R"({ name: "x", version: "1", contributes: { iconThemes: [{ name: "Icons", atlas: "a.png", manifest: "m.json" }] } })");
  dir.write("extensions/x/m.json", R"({ icons: [{ name: "_file", x: 0, y: 0 }] })");
  load();
  ASSERT_EQ(set.errors.size(), 1u);
  EXPECT_EQ(set.errors[0].path, dir / "extensions/x/a.png");
  EXPECT_EQ(set.errors[0].message, "cannot read: No such file or directory");
}

}
