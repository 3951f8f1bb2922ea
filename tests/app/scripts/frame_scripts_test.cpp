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

TEST(Frame_Scripts, WorkspaceAndQuickOpenCaptureTheirSteps) {
  Fixture f;
  Script_Run r = capture(f, "workspace");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"workspace", "split"});
  EXPECT_TRUE(told(r).empty()) << r.out;

  Fixture g;
  r = capture(g, "quickopen");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"recent", "files", "commands", "palette", "symbols", "symbolquery", "line"});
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
  EXPECT_TRUE(matches(lines[1], (R"(typed "return": )" + std::to_string(typed_hits) + " hits in " + std::to_string(typed_files) +
                                 R"( files \(limit false\), slowest search_update \d+\.\d\d ms)")
                                    .c_str()))
      << lines[1];
}

TEST(Frame_Scripts, TheDefaultSequenceRunsForAnyOtherName) {
  Fixture f;
  Script_Run r = capture(f, "anything-else", "", "'" + f.project + "/src/app/history.c'");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"multi", "wrap", "picker", "font"});
  EXPECT_NE(test_support::read_all(fs::path(f.config) / "settings.json").find("\"editor.fontFamily\": \"DejaVu Sans Mono\""),
            std::string::npos);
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
  ASSERT_TRUE(std::regex_search(edit, m, std::regex(R"(before: (\d+) tabs, cursor (\d+), dirty true\nready\n)"))) << edit;
  const std::string tabs = m[1], cursor = m[2];
  // README.md in the first group and its copy made by the split beside history.c in the second.
  EXPECT_EQ(tabs, "3");

  Script_Run r = capture(f, "session", "ORVEX_SESSION_PHASE=check");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_saved(r, {"restored"});
  EXPECT_EQ(told(r), (std::vector<std::string>{"restored: " + tabs + " tabs in 2 panes, active history.c, cursor " + cursor +
                                                   ", dirty true, unsaved lines true, terminals 1",
                                               "after undo: unsaved lines false"}))
      << r.out;

  // No session at all: nothing restored, the script quits at frame 60.
  Fixture none;
  r = capture(none, "session", "ORVEX_SESSION_PHASE=check");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.lines, std::vector<std::string>{"restored: nothing"});
}

}
