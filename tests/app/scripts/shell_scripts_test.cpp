// The shell's UI scripts of the real program under tools/capture, each on a fresh fixture with a
// fresh settings folder, a private HOME and TMPDIR: windows and routing, the menu bar and its
// chords, the explorer's menus and file operations checked on disk and against git, and the
// terminal with real vim, htop, tig and less in the user's shell.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script_run.h"
#include "support/temp_dir.h"

namespace {

using namespace script_test;
namespace fs = std::filesystem;

// A private HOME and TMPDIR inside the fixture's folder (the shell's start files, the Trash, the
// programs' own files, the windows script's second folder), as the environment of a run.
std::string private_home(Fixture &f) {
  const std::string home = f.dir / "home", tmp = f.dir / "tmp";
  fs::create_directories(home);
  fs::create_directories(tmp);
  return "HOME='" + home + "' TMPDIR='" + tmp + "'";
}

// What the command prints, its errors left out.
std::string run_out(const std::string &command) { return output_of(command + " 2>/dev/null"); }

// The lines from the first that begins with `first`, `count` of them.
std::vector<std::string> lines_from(const std::vector<std::string> &lines, const std::string &first, size_t count) {
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i].rfind(first, 0) == 0)
      return std::vector<std::string>(lines.begin() + long(i), lines.begin() + long(std::min(lines.size(), i + count)));
  return {};
}

TEST(Shell_Scripts, WindowsOpensRoutesClosesAndQuitsThroughTheMenuKeepingTheList) {
  Fixture f("windows");
  Script_Run r = capture(f, "windows", private_home(f));
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string other = (f.dir / "tmp") + "/orvex-windows-other";
  const std::vector<std::string> expected = {
      "start: 1 windows [project]",
      "after New Window twice: 3 windows [project Orvex Orvex]",
      "new window before its first frame: visible false, drawn false",
      "new window before its first frame: visible false, drawn false",
      "new window after frames: visible true, drawn true",
      "new window after frames: visible true, drawn true",
      "front is the last new window: true",
  };
  ASSERT_GE(r.lines.size(), expected.size()) << r.out;
  EXPECT_EQ(std::vector<std::string>(r.lines.begin(), r.lines.begin() + long(expected.size())), expected) << r.out;
  // The Window menu alone: its title, its rows, up to the Help menu.
  std::vector<std::string> menu = lines_from(r.lines, "# ", 1);
  ASSERT_EQ(menu, std::vector<std::string>{"# Window"}) << r.out;
  EXPECT_EQ(count_of(r.out, "\n# "), 1) << r.out;
  EXPECT_NE(r.out.find("\n  Minimize\n"), std::string::npos) << r.out;
  const std::vector<std::string> routed = {
      // The window's own folder goes to it; another folder gets a window of its own.
      "same folder: 3 windows [project Orvex Orvex]",
      "another folder: 4 windows [project Orvex Orvex orvex-windows-other]",
      "file alone went to the front window: true",
      // The first window without a folder closed; the README opened in the fixture's window.
      "after closing one: 3 windows [README.md — project Orvex orvex-windows-other]",
  };
  EXPECT_EQ(lines_from(r.lines, "same folder:", routed.size()), routed) << r.out;
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back(), "quitting: 3 windows [README.md — project Orvex orvex-windows-other]");
  // The list printed after the close is what the quit leaves on disk: the three windows, the
  // folders of two of them.
  const std::string list = test_support::read_all(f.config + "/windows.json");
  const size_t printed = r.out.find("windows.json: ");
  ASSERT_NE(printed, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(printed + 14, list.size()), list);
  EXPECT_EQ(count_of(list, "\"project\""), 3) << list;
  EXPECT_NE(list.find("\"" + f.project + "\""), std::string::npos) << list;
  EXPECT_NE(list.find("\"" + other + "\""), std::string::npos) << list;
  EXPECT_TRUE(fs::is_directory(other));
}

TEST(Shell_Scripts, MenuFindsEachChordsRowOrTheKeyMapAndSeesTheRebindInTheNextDump) {
  Fixture f("menu");
  Script_Run r = capture(f, "menu", private_home(f));
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"panel"});
  // Every menu of the bar, in order, once.
  std::vector<std::string> titles;
  for (const std::string &l : r.lines)
    if (l.rfind("# ", 0) == 0)
      titles.push_back(l.substr(2));
  EXPECT_EQ(titles,
            (std::vector<std::string>{"File", "Edit", "Selection", "View", "Go", "Terminal", "Window", "Help"}));
  // Command is Ctrl; the rows of the application's menu are in File. A row prints its action, a
  // chord no row holds the key map.
  const std::vector<std::string> keys = {
      R"(key {0 q 1} "Ctrl+Q" in File -> terminate:)",
      R"(key {0 h 1} "Ctrl+H" in File -> keymap)",
      R"(key {0 h 5} "Ctrl+Alt+H" in File -> keymap)",
      R"(key {0 , 1} "Ctrl+," in File -> workbench.action.openSettings)",
      R"(key {1 s 1} "Ctrl+S" in File -> workbench.action.files.save)",
      R"(key {2   3} "Ctrl+Space" in Edit -> keymap)",
      R"(key {7 m 1} "Ctrl+M" in Window -> keymap)",
  };
  EXPECT_EQ(lines_from(r.lines, "key ", keys.size()), keys) << r.out;
  // The selection (13 bytes from the start of the tenth line) is what it was: no Services here.
  std::ifstream in(f.project + "/src/app/history.c");
  std::string line;
  for (int i = 0; i < 10; i++) std::getline(in, line);
  const std::vector<std::string> after = {"services: none on Linux",
                                          "after the service: \"" + line.substr(0, 13) + "\""};
  EXPECT_EQ(lines_from(r.lines, "services:", 2), after) << r.out;
  // The key-bindings file as written; the Save row shows its new chord in the next dump.
  EXPECT_EQ(test_support::read_all(f.config + "/keybindings.json"),
            "[{\"key\": \"shift+f7\", \"command\": \"workbench.action.files.save\"}]");
  std::vector<std::string> rebound = lines_from(r.lines, "after rebind: ", 3);
  ASSERT_EQ(rebound.size(), 3u) << r.out;
  EXPECT_TRUE(matches(rebound[0], R"(after rebind: Save  \[Shift\+F7\].*)")) << rebound[0];
  EXPECT_TRUE(matches(rebound[1], R"(after rebind: Save As….*)")) << rebound[1];
  EXPECT_TRUE(matches(rebound[2], R"(after rebind: Save All.*)")) << rebound[2];
  EXPECT_EQ(lines_from(r.lines, "View > Panel", 1),
            std::vector<std::string>{"View > Panel chosen: true, panel false -> true"});
  // git ran at least once for the fixture's repository (its status).
  std::vector<std::string> log = lines_from(r.lines, "git log: ", 1);
  ASSERT_EQ(log.size(), 1u) << r.out;
  int entries = 0;
  ASSERT_EQ(std::sscanf(log[0].c_str(), "git log: %d entries", &entries), 1) << log[0];
  EXPECT_GE(entries, 1);
}

// The hunks git finds between two files (zero lines of context).
int git_hunks(const std::string &folder, const std::string &args) {
  const std::string diff = run_out("git -C '" + folder + "' " + args);
  return count_of(diff, "\n@@ ") + (diff.rfind("@@ ", 0) == 0);
}

TEST(Shell_Scripts, ExplorerMenusAndFileOperationsAgreeWithTheDiskAndGit) {
  Fixture f("explorer");
  const std::string history = test_support::read_all(f.project + "/src/app/history.c");
  const std::string png = test_support::read_all(f.project + "/assets/app-icon/icon-1024.png");
  // The user's clipboard holds a text when the program starts; what the clipboard holds is
  // sampled while it runs.
  const std::string samples = f.dir / "clipboard.txt";
  const std::string wrapper =
      f.dir.write("orvex-with-clipboard",
                  "#!/bin/bash\n"
                  "printf 'the user text' | xclip -selection clipboard >/dev/null 2>&1\n"
                  "'" +
                      std::string(ORVEX_BINARY) +
                      "' \"$@\" &\n"
                      "pid=$!\n"
                      "while kill -0 $pid 2>/dev/null; do\n"
                      "  printf '%s\\n' \"$(timeout 2 xclip -o -selection clipboard 2>/dev/null)\" >> '" +
                      samples +
                      "'\n"
                      "  sleep 0.1\n"
                      "done\n"
                      "wait $pid\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  Script_Run r = capture(f, "explorer", private_home(f) + " ORVEX_BIN='" + wrapper + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"compare", "timeline", "cut", "openwith", "hex", "hex-text", "header", "newfile", "newfolder"});
  // The three menus: a file's rows with their chords, a folder's with Paste disabled (nothing on
  // the clipboard), the root's without the rows that need a selected item.
  std::vector<std::string> menus = lines_from(r.lines, "menu File:", 3);
  ASSERT_EQ(menus.size(), 3u) << r.out;
  EXPECT_TRUE(matches(
      menus[0],
      R"(menu File: Open to the Side \[Ctrl\+Enter "explorer\.openToSide"\] Open With… .* \| Select for Compare \| Open Timeline \| Cut \[Ctrl\+X "filesExplorer\.cut"\] Copy \[Ctrl\+C "filesExplorer\.copy"\] \| .*Delete Permanently \[Shift\+Delete "deleteFilePermanently"\])"))
      << menus[0];
  EXPECT_TRUE(matches(
      menus[1], R"(menu Folder: New File… New Folder… .* Paste \[Ctrl\+V "filesExplorer\.paste"\] \(disabled\) \| .*)"))
      << menus[1];
  EXPECT_TRUE(matches(menus[2], R"(menu Root: New File… New Folder… .*)")) << menus[2];
  EXPECT_EQ(menus[2].find("Cut"), std::string::npos) << menus[2];
  EXPECT_EQ(menus[2].find("Rename"), std::string::npos) << menus[2];
  // The compare tab and the revision diff have git's hunks; the timeline git's history.
  const int compare = git_hunks(f.project, "diff --no-index -U0 src/app/history.c src/app/recent.c");
  const int revision = git_hunks(f.project, "diff -U0 HEAD~1 HEAD -- src/app/sidebar.c");
  const std::string subjects = run_out("git -C '" + f.project + "' log --format=%s -- src/app/sidebar.c");
  const std::string newest = subjects.substr(0, subjects.find('\n'));
  const std::string hash = run_out("git -C '" + f.project + "' rev-parse --short=7 HEAD").substr(0, 7);
  char bytes[64];
  std::snprintf(bytes, sizeof bytes, "%02X %02X %02X %02X %02X %02X %02X %02X", png[0] & 0xff, png[1] & 0xff,
                png[2] & 0xff, png[3] & 0xff, png[4] & 0xff, png[5] & 0xff, png[6] & 0xff, png[7] & 0xff);
  const std::vector<std::string> expected = {
      "open to side: 1 panes, active history.c",
      "again: 2 panes",
      "compare item shown",
      "compare: history.c ↔ recent.c, " + std::to_string(compare) + " hunks, right editable true",
      "timeline: src/app/sidebar.c, " + std::to_string(count_of(subjects, "\n")) + " commits, newest \"" + newest +
          "\"",
      "revision: sidebar.c (" + hash + "), " + std::to_string(revision) + " hunks",
      "copy: docs/history.c true, docs/history copy.c true, selected docs/history copy.c",
      "cut pending: true",
      "cut: moved true, left behind false, pasteboard files 0",
      "copy path: true",
      "copy relative path: src/app/history.c",
      "binary opens in hex: true (" + std::to_string(png.size()) + " bytes)",
      "hex copy: " + std::string(bytes),
      "terminal: 0 -> 1, focus true",
      "menu: opening",
      "menu: closed",
      "new file: typing \"abc\"",
      "escape: cancelled true, created false",
      "delete: opening the menu",
      "delete: survived, file still there true",
  };
  EXPECT_EQ(told(r).size(), expected.size() + 3) << r.out;
  EXPECT_EQ(lines_from(told(r), "open to side:", expected.size()), expected) << r.out;
  // On disk: the copy and the moved copy hold the file's bytes; nothing was made by the cancelled
  // field; the cancelled delete left the Trash empty.
  EXPECT_EQ(test_support::read_all(f.project + "/docs/history.c"), history);
  EXPECT_EQ(test_support::read_all(f.project + "/tools/history copy.c"), history);
  EXPECT_FALSE(fs::exists(f.project + "/docs/history copy.c"));
  EXPECT_FALSE(fs::exists(f.project + "/src/app/abc"));
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(f.dir / "home/.local/share/Trash/files", ec) || ec) << "trashed";
  // The copies (the hex copy held longest) replaced the user's text for a while; it was put back
  // before the end.
  std::vector<std::string> seen = split_lines(test_support::read_all(samples));
  while (!seen.empty() && seen.back().empty()) seen.pop_back();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "the user text");
  EXPECT_NE(std::find(seen.begin(), seen.end(), std::string(bytes)), seen.end());
}

// A docs/history.c of other bytes already there: the first paste makes "history copy.c", not the
// copy the script asked for, and the script says so and exits 1 before it cuts anything.
TEST(Shell_Scripts, ExplorerFailsSayingWhatItExpectedWhenThePasteDoesNotMakeTheCopy) {
  Fixture f("explorer");
  f.dir.write("project/docs/history.c", "not the history\n");
  Script_Run r = capture(f, "explorer", private_home(f));
  EXPECT_EQ(r.status, 1) << r.out;
  const std::vector<std::string> lines = told(r);
  ASSERT_GE(lines.size(), 2u) << r.out;
  EXPECT_EQ(
      std::vector<std::string>(lines.end() - 2, lines.end()),
      (std::vector<std::string>{
          "copy: docs/history.c true, docs/history copy.c true, selected docs/history copy 2.c",
          "explorer script: the two pastes into docs: expected docs/history.c true, docs/history copy.c true, selected "
          "docs/history copy.c, saw docs/history.c true, docs/history copy.c true, selected docs/history copy 2.c"}))
      << r.out;
  EXPECT_EQ(captures(r), (std::vector<std::string>{"compare", "timeline"})) << r.out;
  EXPECT_EQ(test_support::read_all(f.project + "/docs/history.c"), "not the history\n");
}

TEST(Shell_Scripts, ExplorerChangesNothingOutsideAFixture) {
  test_support::Temp_Dir plain;
  plain.write("src/app/history.c", "int x;\n");
  plain.write("docs/guide.md", "# Guide\n");
  Fixture f;
  std::string command = "HOME='" + (f.dir / "home") + "' ORVEX_CONFIG_DIR='" + f.config +
                        "' ORVEX_UI_SCRIPT=explorer timeout -s KILL 300 '" + std::string(ORVEX_SOURCE_DIR) +
                        "/tools/run-xvfb' '" + std::string(ORVEX_BINARY) + "' '" + plain.path.string() +
                        "'; echo \"status $?\"";
  fs::create_directories(f.dir / "home");
  EXPECT_EQ(run_out(command), "explorer script: not a fixture folder\nstatus 2\n");
  std::vector<std::string> files;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(plain.path))
    files.push_back(e.path().lexically_relative(plain.path).string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"docs", "docs/guide.md", "src", "src/app", "src/app/history.c"}));
}

TEST(Shell_Scripts, TerminalRunsEachFullScreenProgramOnTheAlternateScreenAndSwallowsTheFlood) {
  Fixture f("terminal");
  Script_Run r = capture(f, "terminal", private_home(f));
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"shell", "vim", "htop", "tig", "less", "flood"});
  std::vector<std::string> lines = told(r);
  ASSERT_EQ(lines.size(), 9u) << r.out;
  const char *programs[] = {"vim", "htop", "tig", "less"};
  for (int i = 0; i < 4; i++) {
    // The time it was first seen there, then the picture once the program had 1.5 s to draw.
    char name[16];
    double ms = 0, pictured = 0;
    ASSERT_EQ(
        std::sscanf(lines[2 * i].c_str(), "%15[a-z]: on the alternate screen after %lf ms (pictured after %lf ms)",
                    name, &ms, &pictured),
        3)
        << lines[2 * i];
    EXPECT_STREQ(name, programs[i]);
    EXPECT_GT(ms, 0) << lines[2 * i];
    EXPECT_LE(ms, pictured) << lines[2 * i];
    EXPECT_GE(pictured, 1500) << lines[2 * i];
    EXPECT_TRUE(matches(lines[2 * i + 1], (std::string(programs[i]) + R"(: quit after \d+ ms)").c_str()))
        << lines[2 * i + 1];
  }
  // The figures agree with one another: 100 MiB over the seconds, the frames over the seconds, no
  // more slow intervals than frames.
  double seconds, rate, fps, slowest;
  int frames, slow;
  ASSERT_EQ(std::sscanf(lines[8].c_str(),
                        "cat 100 MiB: %lf s, %lf MiB/s, %d frames (%lf fps), slowest interval %lf ms, %d over 12.5 ms",
                        &seconds, &rate, &frames, &fps, &slowest, &slow),
            6)
      << lines[8];
  // Each figure is printed rounded (the seconds and the frame rate to a tenth, the rate to a whole
  // MiB/s), so each must lie within what its rounding and that of the seconds allow: at 4.05 s a
  // tenth of a second is over 1 % of the time.
  ASSERT_GT(seconds, 0.05) << lines[8];
  const auto agrees = [&](double printed, double amount, double half_unit) {
    return printed >= amount / (seconds + 0.05) - half_unit - 1e-9 &&
           printed <= amount / (seconds - 0.05) + half_unit + 1e-9;
  };
  EXPECT_TRUE(agrees(rate, 100, 0.5)) << lines[8];
  EXPECT_TRUE(agrees(fps, frames, 0.05)) << lines[8];
  EXPECT_GT(frames, 0);
  EXPECT_LE(slow, frames);
  EXPECT_EQ(slowest > 12.5, slow > 0) << lines[8];
}

// A shell whose printf prints nothing: the styled line never shows, and the script says what it
// expected on the screen against the rows it saw and exits 1 before its first picture.
TEST(Shell_Scripts, TerminalFailsSayingWhatItExpectedWhenTheShellDoesNotPrintTheLine) {
  Fixture f("terminal");
  test_support::Temp_Dir bin;
  const std::string rc = bin.write("rc", "PS1='$ '\nprintf() { :; }\n");
  const std::string shell = bin.write("shell", "#!/bin/bash\nexec /bin/bash --noprofile --rcfile '" + rc + "' -i\n");
  fs::permissions(shell, fs::perms::owner_all);
  Script_Run r = capture(f, "terminal", private_home(f) + " SHELL='" + shell + "'");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(captures(r).empty()) << r.out;
  const std::vector<std::string> lines = told(r);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  // The screen once the shell cleared it: the listing, then the prompt.
  EXPECT_EQ(lines[0],
            "terminal script: the styled line: expected a row holding bold italic underline truecolor 中文 ┌─┬─┐ "
            "▁▂▃▅▇█, saw rows \"README.md  assets  docs  src | $\"");
}

TEST(Shell_Scripts, TerminalTimesOutAtTheProgramMissingFromPath) {
  Fixture f("terminal");
  // The shell finds only what it needs besides htop: its start files cannot put /usr/bin back.
  test_support::Temp_Dir bin;
  for (const char *tool : {"clear", "ls", "cat", "less", "tig", "git"})
    fs::create_symlink(fs::path("/usr/bin") / tool, bin.path / tool);
  const std::string shell = bin.write(
      "shell", "#!/bin/bash\nexport PATH='" + bin.path.string() + "'\nexec /bin/bash --noprofile --norc -i\n");
  fs::permissions(shell, fs::perms::owner_all);
  Script_Run r = capture(f, "terminal", private_home(f) + " SHELL='" + shell + "'");
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_EQ(captures(r), (std::vector<std::string>{"shell", "vim"})) << r.out;
  std::vector<std::string> lines = told(r);
  ASSERT_FALSE(lines.empty()) << r.out;
  // htop is the program of steps 7 to 10: it never reaches the alternate screen (step 8).
  EXPECT_EQ(lines.back(), "terminal script: timed out at step 8 waiting for htop on the alternate screen") << r.out;
}

}
