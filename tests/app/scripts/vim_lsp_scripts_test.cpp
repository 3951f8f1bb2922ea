// The modal-editing and language-server UI scripts of the real program, each under tools/capture
// on a fresh fixture: "vim" changes the text as real Vim does with the same keys, and "lsp" walks
// real clangd's features in order, renames every use and leaves the file as clang-format-14
// formats it; without clangd it times out at its first wait, and outside a fixture it changes
// nothing.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script_run.h"
#include "support/temp_dir.h"

namespace {

using namespace script_test;

TEST(Vim_Lsp_Scripts, VimChangesTheTextAsVimDoes) {
  Fixture f("vim");
  const std::string history = f.project + "/src/app/history.c";
  const std::string original = test_support::read_all(history);
  Script_Run r = capture(f, "vim");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"normal", "visual", "prompt", "search", "changed"});
  std::vector<std::string> lines = told(r);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0], R"(normal: "-- NORMAL --", cursor shape Block)");
  EXPECT_EQ(lines[1], R"(visual: "-- VISUAL LINE --")");
  EXPECT_EQ(lines[2], R"(prompt: "/entries")");
  // The matches in the shown lines: at least the two that "ciw" and "." change, at most every one.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[3], m, std::regex(R"(search highlights: (\d+))"))) << lines[3];
  EXPECT_GE(std::stoi(m[1]), 2);
  EXPECT_LE(std::stoi(m[1]), count_of(original, "entries"));

  // Real Vim, the same keys on a copy of the file.
  test_support::Temp_Dir vim;
  const std::string copy = vim.write("history.c", original);
  ASSERT_EQ(std::system(("vim -u NONE -es -c 'exe \"normal 12GVj\\<Esc>/entries\\<CR>ciwitems\\<Esc>n.\"' -c wq '" +
                         copy + "' </dev/null >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string by_vim = test_support::read_all(copy);
  ASSERT_NE(by_vim, original) << "vim changed nothing";
  EXPECT_EQ(lines[4], "after ciw and n.: " + std::to_string(count_of(by_vim, "items")) + " uses of items");
  // The script saves nothing.
  EXPECT_EQ(test_support::read_all(history), original);
}

// Without modal editing turned on (the plain fixture has no vim setting) the first line is wrong:
// the script says what it expected against what it saw and exits 1 before its first picture.
TEST(Vim_Lsp_Scripts, VimFailsSayingWhatItExpectedWithoutModalEditing) {
  Fixture f;
  Script_Run r = capture(f, "vim");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(told(r), (std::vector<std::string>{
                         R"(normal: "", cursor shape Bar)",
                         R"(vim script: Normal mode's status and caret: expected "-- NORMAL --" Block, saw "" Bar)"}))
      << r.out;
  EXPECT_TRUE(captures(r).empty()) << r.out;
}

TEST(Vim_Lsp_Scripts, LspWalksClangdsFeaturesInOrder) {
  Fixture f("lsp");
  const std::string history = f.project + "/src/app/history.c";
  const int uses = count_of(test_support::read_all(history), "history_push");
  Script_Run r = capture(f, "lsp");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"diagnostics", "completion", "filtered", "signature", "hover", "references", "renamebox",
                   "renamepreview", "workspacesymbols", "formatted"});
  const std::vector<const char *> formats = {
      R"(clangd running after \d+ ms)",
      R"(diagnostics after \d+ ms:)",
      R"(completion: 4 items, shown \d+\.\d ms after the keystroke \(server \d+\.\d ms\))",
      R"(filtered: 1 shown, first " ?undo")",
      R"(signature after \d+ ms: .*struct history \*.*)",
      R"(hover after \d+ ms)",
      R"(definition: line 19 after \d+ ms)",
      // The definition, the table of operations and the call in history_copy; with clangd's index
      // of the project ready, the declaration and the call in app.c too.
      R"(references after \d+ ms: [35] references of 'history_push')",
      R"(inlay hints shown: \d+)",
      R"(rename box after \d+ ms: "history_push")",
      R"(rename preview after \d+ ms: Rename: [35] changes)",
      R"(after rename: \d+ uses of history_add)",
      R"(workspace symbols after \d+ ms: [1-9]\d*)",
      R"|(saved after \d+ ms; on disk: "lsp_fmt\(\) \{\}\\n")|",
      R"(slowest frame \d+\.\d\d ms)",
  };
  // The diagnostics clangd published first, one line each, among them an error (for the type
  // error; a loaded machine may see one of an earlier parse beside it).
  std::vector<std::string> lines, diagnostics;
  for (const std::string &l : told(r)) (l.rfind("  ", 0) == 0 ? diagnostics : lines).push_back(l);
  bool error = false;
  for (const std::string &d : diagnostics) {
    EXPECT_TRUE(matches(d, R"(  (Error|Warning|Information|Hint): .+)")) << d;
    error = error || d.rfind("  Error: ", 0) == 0;
  }
  EXPECT_TRUE(error) << r.out;
  ASSERT_EQ(lines.size(), formats.size()) << r.out;
  for (size_t i = 0; i < formats.size(); i++) EXPECT_TRUE(matches(lines[i], formats[i])) << lines[i];
  // The new name where the old one was, in the tab as in the file.
  EXPECT_EQ(lines[11], "after rename: " + std::to_string(uses) + " uses of history_add");
  const std::string saved = test_support::read_all(history);
  EXPECT_EQ(count_of(saved, "history_add"), uses);
  EXPECT_EQ(count_of(saved, "history_push"), 0);
  // The other files change when the index had them by the time of the rename.
  const bool indexed = lines[10].find(": Rename: 5 changes") != std::string::npos;
  EXPECT_EQ(count_of(test_support::read_all(f.project + "/src/app/app.c"), "history_add"), indexed ? 1 : 0);
  EXPECT_EQ(count_of(test_support::read_all(f.project + "/src/app/history.h"), "history_add"), indexed ? 1 : 0);
  // The file as clang-format-14 formats it with the fixture's style.
  EXPECT_EQ(output_of("cd '" + f.project + "' && clang-format-14 --style=file src/app/history.c"), saved);
  EXPECT_NE(saved.find("\nvoid lsp_fmt() {}\n"), std::string::npos) << saved;
}

// With formatting on save turned off the file is saved as typed: the script says what it expected
// on disk against what it saw there and exits 1 before its last picture.
TEST(Vim_Lsp_Scripts, LspFailsSayingWhatItExpectedWhenTheSaveIsNotFormatted) {
  Fixture f("lsp");
  f.dir.write("project/.orvex/settings.json", "{\n  \"editor.formatOnSave\": false\n}\n");
  Script_Run r = capture(f, "lsp");
  EXPECT_EQ(r.status, 1) << r.out;
  const std::vector<std::string> lines = told(r);
  ASSERT_FALSE(lines.empty()) << r.out;
  EXPECT_EQ(
      lines.back(),
      R"(lsp script: the function formatted on save in the fixture's style: expected "lsp_fmt() {}\n", saw "lsp_fmt(  ){\n}\n")")
      << r.out;
  const std::vector<std::string> pictures = captures(r);
  ASSERT_FALSE(pictures.empty()) << r.out;
  EXPECT_EQ(pictures.back(), "workspacesymbols") << r.out;
}

// A folder of links to every program on PATH but clangd.
std::string path_without_clangd(const test_support::Temp_Dir &dir) {
  namespace fs = std::filesystem;
  const std::string bin = dir / "bin";
  fs::create_directories(bin);
  for (const char *folder : {"/usr/local/bin", "/usr/bin"}) {
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(folder, ec)) {
      const std::string name = e.path().filename();
      if (name.rfind("clangd", 0) != 0 && !fs::exists(fs::path(bin) / name))
        symlink(e.path().c_str(), (fs::path(bin) / name).c_str());
    }
  }
  return bin;
}

// Without clangd there is no server to wait for: the script says so at once and cannot run.
TEST(Vim_Lsp_Scripts, LspWithoutClangdSaysSoAndCannotRun) {
  Fixture f("lsp");
  test_support::Temp_Dir bin;
  Script_Run r = capture(f, "lsp", "PATH='" + path_without_clangd(bin) + "'");
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_EQ(told(r), std::vector<std::string>{"lsp script: no language server for C: clangd is not on PATH"}) << r.out;
}

TEST(Vim_Lsp_Scripts, LspChangesNothingOutsideAFixture) {
  Fixture f("lsp");
  std::filesystem::remove(f.project + "/.orvex-fixture");
  const std::string history = f.project + "/src/app/history.c";
  const std::string original = test_support::read_all(history);
  Script_Run r = capture(f, "lsp");
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_EQ(r.lines, std::vector<std::string>{"lsp script: not a fixture folder"});
  EXPECT_EQ(test_support::read_all(history), original);
}

}
