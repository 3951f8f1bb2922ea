// The frame-numbered UI scripts, each run under tools/capture on a fresh fixture project with a
// fresh settings folder: the lines they print match their formats, and every picture they name was
// saved.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script_run.h"
#include "support/temp_dir.h"

extern char **environ;

namespace {

using namespace script_test;

TEST(Frame_Scripts, AppearancePreviewsCancelsSavesAndSeesTheOutsideEdit) {
  Fixture f;
  Script_Run r = capture(f, "appearance");
  ASSERT_EQ(r.status, 0) << r.out;
  // The picker lists dark themes first: the last row is the light one.
  expect_saved(r, {"preview (shown Catppuccin Latte)", "latte", "frappe"});
  std::vector<std::string> lines = told(r);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "cancelled: back to Catppuccin Mocha");
  EXPECT_TRUE(matches(lines[1], R"(saved in orvex: Catppuccin Latte applied in \d+\.\d\d ms, same frame)")) << lines[1];
  // Seen through the settings folder's watcher, once.
  EXPECT_TRUE(matches(lines[2], R"(outside edit: applied after \d+\.\d ms \(\d+ frames\), font size 16)")) << lines[2];
  EXPECT_EQ(test_support::read_all(fs::path(f.config) / "settings.json"),
            "{\"workbench.colorTheme\": \"Catppuccin Frapp\xc3\xa9\", \"editor.fontSize\": 16}");
}

// The entries of a folder on disk in the explorer's order (folders first, then by name with ASCII
// case folded; the fixture's names have no digits), each indented by `depth` and a folder's name
// ending in "/"; `expand` names the folders whose entries follow them.
void explorer_order(const fs::path &folder, int depth, const std::vector<std::string> &expand, const fs::path &root,
                    std::vector<std::string> &out) {
  std::vector<fs::directory_entry> entries;
  for (const fs::directory_entry &e : fs::directory_iterator(folder))
    if (e.path().filename() != ".git")
      entries.push_back(e);
  auto folded = [](std::string name) {
    for (char &c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
  };
  std::sort(entries.begin(), entries.end(), [&](const fs::directory_entry &a, const fs::directory_entry &b) {
    if (a.is_directory() != b.is_directory())
      return a.is_directory();
    return folded(a.path().filename()) < folded(b.path().filename());
  });
  for (const fs::directory_entry &e : entries) {
    out.push_back(std::string(size_t(2 * depth), ' ') + e.path().filename().string() + (e.is_directory() ? "/" : ""));
    const std::string rel = e.path().lexically_relative(root).string();
    if (e.is_directory() && std::find(expand.begin(), expand.end(), rel) != expand.end())
      explorer_order(e.path(), depth + 1, expand, root, out);
  }
}

TEST(Frame_Scripts, WorkspacePrintsTheRowsAndTabsItPictures) {
  Fixture f;
  Script_Run r = capture(f, "workspace");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"workspace", "split"});
  // The explorer's rows with .claude and src expanded are the folder as it is on disk.
  std::vector<std::string> rows;
  explorer_order(f.project, 1, {".claude", "src"}, f.project, rows);
  std::vector<std::string> expected = {"explorer: " + std::to_string(rows.size()) + " rows"};
  for (const std::string &row : rows) expected.push_back("  " + row);
  // The preview tab alone, then the split: the preview stays in the first group, the second has
  // a regular copy and the pinned file at its front.
  expected.push_back("tabs: [.editorconfig (preview, active)]");
  expected.push_back("split: [.editorconfig (preview)] [main.c (pinned, active), .editorconfig]");
  EXPECT_EQ(told(r), expected) << r.out;
}

// Whether `letters` occur in `text` in order, ASCII case folded.
bool in_order(const std::string &text, const std::string &letters) {
  size_t at = 0;
  for (char c : text)
    if (at < letters.size() &&
        std::tolower(static_cast<unsigned char>(c)) == std::tolower(static_cast<unsigned char>(letters[at])))
      at++;
  return at == letters.size();
}

// The rows of a "quickopen" line ("NAME "QUERY": N rows: A | B | ..."), and N.
std::pair<int, std::vector<std::string>> quick_rows(const std::vector<std::string> &lines, const std::string &head) {
  for (const std::string &l : lines) {
    if (l.rfind(head + ": ", 0) != 0)
      continue;
    std::string rest = l.substr(head.size() + 2);
    const int count = std::stoi(rest);
    std::vector<std::string> rows;
    const size_t colon = rest.find(": ");
    for (size_t at = colon == std::string::npos ? rest.size() : colon + 2; at < rest.size();) {
      size_t bar = rest.find(" | ", at);
      rows.push_back(rest.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
      at = bar == std::string::npos ? rest.size() : bar + 3;
    }
    return {count, rows};
  }
  return {-1, {}};
}

TEST(Frame_Scripts, QuickOpenPrintsTheRowsOfEachModeItPictures) {
  Fixture f;
  Script_Run r = capture(f, "quickopen");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"recent", "files", "commands", "palette", "symbols", "symbolquery", "line"});
  const std::vector<std::string> lines = told(r);
  ASSERT_EQ(lines.size(), 7u) << r.out;
  // Nothing typed: the one file opened.
  EXPECT_EQ(lines[0], "recent \"\": 1 rows: app.c (src/app)");
  // "hist": every file of the fixture whose path holds the letters in order, none other.
  std::set<std::string> matching;
  for (const std::string &path : split_lines(output_of("git -C '" + f.project + "' ls-files")))
    if (in_order(path, "hist")) {
      const size_t slash = path.rfind('/');
      matching.insert(slash == std::string::npos ? path : path.substr(slash + 1) + " (" + path.substr(0, slash) + ")");
    }
  auto [files, file_rows] = quick_rows(lines, "files \"hist\"");
  EXPECT_EQ(std::set<std::string>(file_rows.begin(), file_rows.end()), matching) << lines[1];
  EXPECT_EQ(files, int(matching.size())) << lines[1];
  // ">split": commands whose titles hold the letters; ">": every command, by title.
  auto [commands, command_rows] = quick_rows(lines, "commands \">split\"");
  EXPECT_GE(commands, 1) << lines[2];
  for (const std::string &row : command_rows) EXPECT_TRUE(in_order(row, "split")) << row;
  auto [palette, palette_rows] = quick_rows(lines, "palette \">\"");
  EXPECT_GT(palette, commands) << lines[3];
  EXPECT_EQ(palette_rows.size(), 12u) << lines[3];
  EXPECT_TRUE(std::is_sorted(palette_rows.begin(), palette_rows.end())) << lines[3];
  // "@": the functions app.c defines, in the file's order; "@draw" those whose names hold the letters.
  std::vector<std::string> functions;
  const std::regex definition(R"(^[A-Za-z].*[ *]([A-Za-z_]\w*)\(.*\) \{$)");
  for (const std::string &line : split_lines(test_support::read_all(f.project + "/src/app/app.c"))) {
    std::smatch m;
    if (std::regex_match(line, m, definition))
      functions.push_back(m[1]);
  }
  ASSERT_GE(functions.size(), 2u);
  auto [symbols, symbol_rows] = quick_rows(lines, "symbols \"@\"");
  EXPECT_EQ(symbol_rows, functions) << lines[4];
  EXPECT_EQ(symbols, int(functions.size())) << lines[4];
  std::set<std::string> drawing;
  for (const std::string &name : functions)
    if (in_order(name, "draw"))
      drawing.insert(name);
  auto [queried, queried_rows] = quick_rows(lines, "symbolquery \"@draw\"");
  EXPECT_EQ(std::set<std::string>(queried_rows.begin(), queried_rows.end()), drawing) << lines[5];
  EXPECT_EQ(queried, int(drawing.size())) << lines[5];
  // ":120" past the end: the last line.
  const std::string app_c = test_support::read_all(f.project + "/src/app/app.c");
  const int last = int(std::count(app_c.begin(), app_c.end(), '\n')) + 1;
  EXPECT_EQ(lines[6], "line \":120\": 1 rows: Go to line " + std::to_string(std::min(120, last)));
}

TEST(Frame_Scripts, ConfigShowsTheBadFileReloadsAndRecordsAChord) {
  Fixture f;
  Script_Run r = capture(f, "config");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"settings", "shortcuts", "filtered", "record"});
  EXPECT_EQ(told(r), std::vector<std::string>{"reloaded: tab size 2"}) << r.out;
  // Only the settings folder the script was given was written.
  EXPECT_EQ(test_support::read_all(fs::path(f.config) / "settings.json").rfind("{\"editor.tabSize\": 2}", 0), 0u);
}

// ripgrep's count of a fixed string over the fixture: matches and files.
std::pair<int, int> rg_count(const std::string &folder, const std::string &needle) {
  FILE *p = popen(("cd '" + folder + "' && rg --no-config --count-matches -F '" + needle + "'").c_str(), "r");
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  int hits = 0, files = 0;
  for (const std::string &line : split_lines(out)) {
    hits += std::stoi(line.substr(line.rfind(':') + 1));
    files++;
  }
  return {hits, files};
}

TEST(Frame_Scripts, SearchCountsAsRipgrepDoes) {
  Fixture f;
  Script_Run r = capture(f, "search");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"results", "replace", "details"});
  std::vector<std::string> lines = told(r);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  auto [hits, files] = rg_count(f.project, "draw_string");
  EXPECT_EQ(lines[0], "search: " + std::to_string(hits) + " hits in " + std::to_string(files) + " files, done true");
  auto [typed_hits, typed_files] = rg_count(f.project, "return");
  EXPECT_TRUE(
      matches(lines[1], (R"(typed "return": )" + std::to_string(typed_hits) + " hits in " +
                         std::to_string(typed_files) + R"( files \(limit false\), slowest search_update \d+\.\d\d ms)")
                            .c_str()))
      << lines[1];
}

TEST(Frame_Scripts, TheDefaultSequenceRunsForAnyOtherName) {
  Fixture f;
  Script_Run r = capture(f, "anything-else", "", "'" + f.project + "/src/app/history.c'");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"multi", "wrap", "picker", "font"});
  EXPECT_NE(
      test_support::read_all(fs::path(f.config) / "settings.json").find("\"editor.fontFamily\": \"DejaVu Sans Mono\""),
      std::string::npos);
}

// Without the family it chooses among the fonts the system has, the sequence says so and exits 1
// before its last picture.
TEST(Frame_Scripts, TheDefaultSequenceFailsSayingWhatItExpectedWithoutTheFontItChooses) {
  Fixture f;
  const std::string fonts = f.dir.write("fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
  Script_Run r =
      capture(f, "anything-else", "FONTCONFIG_FILE='" + fonts + "'", "'" + f.project + "/src/app/history.c'");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(
      told(r),
      std::vector<std::string>{"default script: the font list's row \"DejaVu Sans Mono\": expected shown, saw missing"})
      << r.out;
  EXPECT_EQ(captures(r), (std::vector<std::string>{"multi", "wrap", "picker"})) << r.out;
}

// The edit run of the session script: started on the fixture, stopped with SIGTERM once it printed
// "ready" (the program saves its session on the way out). Its output.
std::string session_edit(Fixture &f) {
  std::vector<std::string> env;
  for (char **e = environ; *e; e++) env.push_back(*e);
  env.push_back("ORVEX_CONFIG_DIR=" + f.config);
  env.push_back("ORVEX_UI_SCRIPT=session");
  env.push_back("ORVEX_SESSION_PHASE=edit");
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string project = f.project;
  char *argv[] = {const_cast<char *>(ORVEX_BINARY), project.data(), nullptr};
  int out[2];
  if (pipe(out) != 0)
    return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, ORVEX_BINARY, &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  std::string text;
  if (spawned == 0) {
    char buf[4096];
    for (ssize_t n; text.find("\nready\n") == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0;)
      text.append(buf, size_t(n));
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
  }
  close(out[0]);
  return text;
}

TEST(Frame_Scripts, SessionRestoresTabsCursorUnsavedLinesAndTheTerminal) {
  Fixture f;
  std::string edit = session_edit(f);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(edit, m, std::regex(R"(before: (\d+) tabs, cursor (\d+), dirty true\nready\n)")))
      << edit;
  const std::string tabs = m[1], cursor = m[2];
  // README.md in the first group and its copy made by the split beside history.c in the second.
  EXPECT_EQ(tabs, "3");

  Script_Run r = capture(f, "session", "ORVEX_SESSION_PHASE=check");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"restored"});
  EXPECT_EQ(told(r), (std::vector<std::string>{"restored: " + tabs + " tabs in 2 panes, active history.c, cursor " +
                                                   cursor + ", dirty true, unsaved lines true, terminals 1",
                                               "after undo: unsaved lines false"}))
      << r.out;

  // No session at all: nothing restored, the script quits at frame 60.
  Fixture none;
  r = capture(none, "session", "ORVEX_SESSION_PHASE=check");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.lines, std::vector<std::string>{"restored: nothing"});
}

}
