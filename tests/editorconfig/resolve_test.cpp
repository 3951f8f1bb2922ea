#include "editorconfig/resolve.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "editor/clusters.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

using editorconfig::Indent_Size;
using editorconfig::Indent_Style;
using editorconfig::Properties;
using editorconfig::resolve;

namespace {

// Every fixture tree declares itself the root at its top, so no test reads files above it.
struct Resolve : ::testing::Test {
  test_support::Temp_Dir dir;
  std::string at(std::string_view name) { return dir / name; }
};

TEST_F(Resolve, SectionGlobsMatchNamesOrRelativePaths) {
  dir.write("p/.editorconfig",
            "root = true\n"
            "[*.py]\nindent_style = space\n"
            "[src/*.py]\ntab_width = 3\n"
            "[src/**.py]\ninsert_final_newline = true\n"
            "[/lib/*.py]\ntrim_trailing_whitespace = true\n");
  struct Case {
    const char *file;
    bool style, tab_width, final_newline, trim;
  } cases[] = {
      {"p/b.py", true, false, false, false},    {"p/a/b.py", true, false, false, false},
      {"p/src/b.py", true, true, true, false},  {"p/src/x/b.py", true, false, true, false},
      {"p/lib/b.py", true, false, false, true}, {"p/b.txt", false, false, false, false},
  };
  for (const Case &c : cases) {
    Properties p = resolve(at(c.file));
    EXPECT_EQ(p.indent_style.has_value(), c.style) << c.file;
    EXPECT_EQ(p.tab_width == 3, c.tab_width) << c.file;
    EXPECT_EQ(p.insert_final_newline == true, c.final_newline) << c.file;
    EXPECT_EQ(p.trim_trailing_whitespace == true, c.trim) << c.file;
  }
}

// A glob without "/" applies in every folder below its file, and its "**" crosses folders.
TEST_F(Resolve, GlobsWithoutSlashMatchBelowTheirFolder) {
  struct Case {
    const char *glob, *file;
    bool applies;
  } cases[] = {
      {"a**z.c", "a/z.c", true}, {"a**z.c", "az.c", true},  {"a**z.c", "q/a/b/z.c", true}, {"a**z.c", "b/z.c", false},
      {"a*z.c", "a/z.c", false}, {"**.c", "x/y/f.c", true}, {"{a,b}.c", "x/b.c", true},    {"f?.c", "d/f1.c", true},
  };
  for (const Case &c : cases) {
    dir.write("p/.editorconfig", std::string("root = true\n[") + c.glob + "]\nindent_size = 4\n");
    EXPECT_EQ(resolve(at(std::string("p/") + c.file)).indent_size.has_value(), c.applies) << c.glob << " " << c.file;
  }
}

// A file from a cloned repository can be of any size: only its first mebibyte is read, and a
// section glob too long to be real matches nothing, so resolving stays cheap and never fails.
TEST_F(Resolve, HugeFilesAndGlobsAreBounded) {
  std::string head = "root = true\n[*]\nindent_size = 2\n";
  // One section line of two gibibytes (a sparse file: the zeros are part of the glob).
  std::string huge = dir.write("p/.editorconfig", head + "[");
  ASSERT_EQ(truncate(huge.c_str(), int64_t(2) << 30), 0);
  Properties p = resolve(at("p/f.txt"));
  EXPECT_EQ(p.indent_size, (Indent_Size{false, 2}));

  // The line that crosses the limit and everything after it are ignored.
  std::string padding = "#" + std::string(size_t(editorconfig::MAX_FILE_BYTES) - head.size() - 8, 'x') + "\n";
  dir.write("q/.editorconfig", head + padding + "[*]\nindent_size = 3\n[*]\ntab_width = 5\n");
  Properties q = resolve(at("q/f.txt"));
  EXPECT_EQ(q.indent_size, (Indent_Size{false, 2}));
  EXPECT_EQ(q.tab_width, 2);  // from indent_size, not the 5 past the limit

  // Globs: one at the limit is compiled, one past it matches nothing.
  for (size_t size : {editorconfig::MAX_GLOB_BYTES, editorconfig::MAX_GLOB_BYTES + 1}) {
    dir.write("r/.editorconfig", "root = true\n[" + std::string(size, '*') + "]\nindent_size = 7\n");
    EXPECT_EQ(resolve(at("r/f.txt")).indent_size.has_value(), size <= editorconfig::MAX_GLOB_BYTES) << size;
  }
}

// Widths come with any cloned repository: they are held to the bounds of "editor.tabSize" in a
// settings file. A width outside them, or none at all, leaves the document's own, so that a tab in
// the file is laid out at most that many columns wide (a tab 2^31 columns wide was a line of that
// many blanks to lay out and draw).
TEST_F(Resolve, HostileWidthsAreIgnored) {
  const std::string line = "\treturn 1";
  dir.write("p/f.py", "def f():\n" + line + "\n");
  struct Case {
    const char *value;
    int64_t tab_size;  // the document's afterwards, from its own 4
  } cases[] = {
      {"0", 4},
      {"-1", 4},
      {"17", 4},
      {"1000000", 4},
      {"2147483648", 4},
      {"4294967297", 4},
      {"100000000000000000000", 4},
      {"99999999999999999999999999999999999999", 4},
      {"four", 4},
      {"8 # eight", 4},
      {"0x10", 4},
      {"+8", 4},
      {"1e3", 4},
      {"8.5", 4},
      {"", 4},
      {"1", 1},
      {"16", 16},
      {"08", 8},
  };
  for (const Case &c : cases)
    for (const char *style : {"space", "tab"})
      for (const char *key : {"indent_size", "tab_width"}) {
        std::string what = std::string(style) + " " + key + " = " + c.value;
        dir.write("p/.editorconfig",
                  std::string("root = true\n[*]\nindent_style = ") + style + "\n" + key + " = " + c.value + "\n");
        Properties p = resolve(at("p/f.py"));
        if (p.indent_size && !p.indent_size->tab) {
          EXPECT_GE(p.indent_size->columns, 1) << what;
          EXPECT_LE(p.indent_size->columns, 16) << what;
        }
        if (p.tab_width) {
          EXPECT_GE(*p.tab_width, 1) << what;
          EXPECT_LE(*p.tab_width, 16) << what;
        }
        editor::Doc_Settings s;
        editorconfig::apply_properties(p, s);
        // Spaces take indent_size alone; tabs take tab_width, else indent_size.
        bool applies = std::string_view(style) == "tab" || std::string_view(key) == "indent_size";
        int64_t expected = applies ? c.tab_size : 4;
        EXPECT_EQ(s.tab_size, expected) << what;
        EXPECT_EQ(editor::columns_of(line, s.tab_size, base::Visual_Column(0)).value, expected + 8) << what;
      }
}

// A width ignored is said once, however often the file is read again.
TEST_F(Resolve, IgnoredWidthsAreSaidOnce) {
  std::string file = dir.write("said/.editorconfig", "root = true\n[*]\nindent_size = 2147483648\ntab_width = x\n");
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; i++) resolve(at("said/f.txt"));
  std::string said = testing::internal::GetCapturedStderr();
  auto count = [&](const std::string &text) {
    size_t n = 0;
    for (size_t at = said.find(text); at != std::string::npos; at = said.find(text, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(count(file + ": \"indent_size = 2147483648\" is ignored: expected an integer from 1 to 16\n"), 1u) << said;
  EXPECT_EQ(count(file + ": \"tab_width = x\" is ignored"), 1u) << said;
  EXPECT_EQ(count("\n"), 2u) << said;
}

TEST_F(Resolve, RootStopsTheSearchOnlyInThePreamble) {
  dir.write("p/.editorconfig", "root = true\n[*]\nindent_size = 8\n");
  dir.write("p/q/.editorconfig", "\xEF\xBB\xBFROOT = TRUE\n[*]\ntrim_trailing_whitespace = true\n");
  dir.write("p/r/.editorconfig", "[*]\nroot = true\ninsert_final_newline = true\n");
  dir.write("p/s/.editorconfig", "root = false\nroot = true\n[*]\nindent_size = 2\n");

  Properties q = resolve(at("p/q/f.txt"));
  EXPECT_FALSE(q.indent_size);
  EXPECT_EQ(q.trim_trailing_whitespace, true);

  Properties r = resolve(at("p/r/f.txt"));
  EXPECT_EQ(r.indent_size, (Indent_Size{false, 8}));
  EXPECT_EQ(r.insert_final_newline, true);

  // The first root key decides; the nearer file overrides the farther one.
  Properties s = resolve(at("p/s/deeper/f.txt"));
  EXPECT_EQ(s.indent_size, (Indent_Size{false, 2}));
}

TEST_F(Resolve, ValuesKeysAndOrder) {
  dir.write("p/.editorconfig",
            "root = true\n"
            "indent_size = 5\n"  // before any section: never applies
            "[*]\nIndent_Style = TAB\nindent_size = 6\ninsert_final_newline = true\n"
            "end_of_line = crlf\ncharset = latin1\nmax_line_length = 80\n"
            "[zero.txt]\nindent_size = 0\n"
            "[unset.txt]\nindent_size = unset\ninsert_final_newline = UNSET\n"
            "[bad.txt]\nindent_style = tabs\ntrim_trailing_whitespace = yes\n"
            "tab_width = 99999999999999999999999\n");
  Properties base = resolve(at("p/base.txt"));
  EXPECT_EQ(base.indent_style, Indent_Style::Tab);
  EXPECT_EQ(base.indent_size, (Indent_Size{false, 6}));
  EXPECT_EQ(base.tab_width, 6);  // completed from the indentation size
  EXPECT_EQ(base.insert_final_newline, true);
  EXPECT_FALSE(base.trim_trailing_whitespace);

  EXPECT_EQ(resolve(at("p/zero.txt")), base);
  EXPECT_EQ(resolve(at("p/bad.txt")), base);

  Properties unset = resolve(at("p/unset.txt"));
  EXPECT_EQ(unset.indent_style, Indent_Style::Tab);
  EXPECT_EQ(unset.indent_size, (Indent_Size{true, 0}));  // tab style without a size
  EXPECT_FALSE(unset.tab_width);
  EXPECT_FALSE(unset.insert_final_newline);
}

TEST_F(Resolve, IndentationCompletion) {
  dir.write("p/.editorconfig",
            "root = true\n"
            "[tabs8]\nindent_style = tab\ntab_width = 8\n"
            "[spaces2]\nindent_style = space\nindent_size = 2\n"
            "[tabsize]\nindent_size = tab\ntab_width = 3\n");
  Properties tabs8 = resolve(at("p/tabs8"));
  EXPECT_EQ(tabs8.indent_size, (Indent_Size{false, 8}));
  EXPECT_EQ(tabs8.tab_width, 8);
  Properties spaces2 = resolve(at("p/spaces2"));
  EXPECT_EQ(spaces2.tab_width, 2);
  EXPECT_EQ(resolve(at("p/tabsize")).indent_size, (Indent_Size{false, 3}));

  editor::Doc_Settings settings;
  editorconfig::apply_properties(tabs8, settings);
  EXPECT_FALSE(settings.insert_spaces);
  EXPECT_EQ(settings.tab_size, 8);
  editorconfig::apply_properties(spaces2, settings);
  EXPECT_TRUE(settings.insert_spaces);
  EXPECT_EQ(settings.tab_size, 2);
}

TEST_F(Resolve, PathForms) {
  dir.write("p/.editorconfig", "root = true\n[sub/*.c]\nindent_size = 3\n");
  Properties direct = resolve(at("p/sub/a.c"));
  ASSERT_EQ(direct.indent_size, (Indent_Size{false, 3}));
  EXPECT_EQ(resolve(at("p/other/../sub/./a.c")), direct);
  EXPECT_EQ(resolve(dir.path.string() + "//p///sub/a.c"), direct);

  char *cwd = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(at("p").c_str()), 0);
  Properties relative = resolve("sub/a.c");
  ASSERT_EQ(chdir(cwd), 0);
  free(cwd);
  EXPECT_EQ(relative, direct);

  EXPECT_EQ(resolve(""), Properties{});  // an untitled document
  EXPECT_EQ(resolve("/"), Properties{});
}

TEST_F(Resolve, UnreadableFileSwitchesEditorconfigOff) {
  dir.write("p/.editorconfig", "root = true\n[*]\nindent_size = 8\n");
  dir.write("p/open/.editorconfig", "[*]\ntab_width = 2\n");
  std::string locked = dir.write("p/locked/.editorconfig", "[*]\ntab_width = 2\n");
  ASSERT_EQ(chmod(locked.c_str(), 0600), 0);
  // A folder named .editorconfig is no file to read either.
  std::filesystem::create_directories(dir.path / "p/folder/.editorconfig");
  std::string p_open = at("p/open/f"), p_locked = at("p/locked/f"), p_folder = at("p/folder/f");

  std::string failure = test_support::run_unprivileged([&]() -> std::string {
    if (resolve(p_open).tab_width != 2)
      return "a readable file was not applied";
    if (resolve(p_locked) != Properties{})
      return "an unreadable file did not switch .editorconfig off";
    if (resolve(p_folder) != Properties{})
      return "a folder in place of the file did not switch .editorconfig off";
    return "";
  });
  EXPECT_EQ(failure, "");
}

TEST(Apply_Properties, IntoDocumentSettings) {
  struct Case {
    const char *name;
    Properties props;
    bool spaces;
    int64_t tab_size;
  } cases[] = {
      {"nothing", {}, true, 4},
      {"tabs at 8", {Indent_Style::Tab, Indent_Size{false, 8}, 8}, false, 8},
      {"two spaces", {Indent_Style::Space, Indent_Size{false, 2}, 2}, true, 2},
      {"spaces keep indent size over tab width", {Indent_Style::Space, Indent_Size{false, 2}, 8}, true, 2},
      {"tabs take the tab width", {Indent_Style::Tab, Indent_Size{false, 2}, 8}, false, 8},
      {"size tab changes nothing", {std::nullopt, Indent_Size{true, 0}}, true, 4},
  };
  for (const Case &c : cases) {
    editor::Doc_Settings s;
    editorconfig::apply_properties(c.props, s);
    EXPECT_EQ(s.insert_spaces, c.spaces) << c.name;
    EXPECT_EQ(s.tab_size, c.tab_size) << c.name;
    EXPECT_FALSE(s.trim_trailing_whitespace) << c.name;
  }
  editor::Doc_Settings s;
  s.trim_trailing_whitespace = true;
  Properties p;
  p.trim_trailing_whitespace = false;
  p.insert_final_newline = true;
  editorconfig::apply_properties(p, s);
  EXPECT_FALSE(s.trim_trailing_whitespace);
  EXPECT_TRUE(s.insert_final_newline);
}

}  // namespace
