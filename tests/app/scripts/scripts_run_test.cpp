// The UI-script runner and the performance replay in the running program, on the virtual screen:
// which window runs the steps and when, what a script that cannot start says, the exit statuses,
// and the replay's workload and report. The program is the test build's probe program, which adds
// the script "probe" to the runner's own.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

struct Result {
  int status = -1;
  std::string out, err;
};

// Runs the probe program with `env` in a settings folder of its own (unless the environment says
// otherwise), HOME a temporary folder too, `args` after it. The outer time limit only ends a run
// that hangs; nothing is timed.
Result run(const std::string &env, const std::string &args = "", bool config = true) {
  test_support::Temp_Dir dir;
  std::string err = dir / "stderr";
  std::string command = "HOME='" + dir.path.string() + "' XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_STATE_HOME= ";
  if (config)
    command += "ORVEX_CONFIG_DIR='" + dir / "config" + "' ";
  else
    command += "ORVEX_CONFIG_DIR= ";
  command += env + " timeout -s KILL 600 " + std::string(PROBE_BINARY) + " " + args + " 2>'" + err + "'";
  Result r;
  FILE *p = popen(command.c_str(), "r");
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = test_support::read_all(err);
  return r;
}

std::vector<std::string> lines_of(const std::string &out, const std::string &prefix) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0)
      lines.push_back(line);
  return lines;
}

bool has_line(const std::string &out, const std::string &line) {
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

TEST(Script_Runner, AScriptThatCannotStartSaysWhyAndExits2BeforeAnyStep) {
  struct Case {
    std::string env;
    bool config;
    int status;
    std::string err;
  };
  const Case cases[] = {
      // Scripts rewrite settings files: never in the user's own folders.
      {"ORVEX_UI_SCRIPT=probe", false, 2, "orvex: UI scripts need ORVEX_CONFIG_DIR\n"},
      // An empty name is no script at all: the program runs as usual.
      {"ORVEX_UI_SCRIPT= ORVEX_EXIT_AFTER_FRAMES=3", true, 0, ""},
  };
  for (const Case &c : cases) {
    Result r = run(c.env, "", c.config);
    EXPECT_EQ(r.status, c.status) << c.env << "\n" << r.out << r.err;
    EXPECT_EQ(r.err, c.err) << c.env;
    EXPECT_TRUE(lines_of(r.out, "step ").empty()) << c.env << "\n" << r.out;
  }
}

TEST(Script_Runner, NamesAreMatchedByteForByteAndAnyOtherRunsTheDefaultSequence) {
  for (const char *name : {"Probe", "' probe'"}) {
    Result r = run(std::string("ORVEX_UI_SCRIPT=") + name);
    EXPECT_EQ(r.status, 0) << name << "\n" << r.out << r.err;
    EXPECT_TRUE(lines_of(r.out, "step ").empty()) << name << "\n" << r.out;
    EXPECT_EQ(lines_of(r.out, "capture: "),
              (std::vector<std::string>{"capture: multi", "capture: wrap", "capture: picker", "capture: font"}))
        << name;
  }
}

TEST(Script_Runner, StepsRunInTheFirstWindowsFramesFromFrameZero) {
  Result r = run("PROBE_MODE=timing ORVEX_UI_SCRIPT=probe");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> steps = lines_of(r.out, "step ");
  ASSERT_GE(steps.size(), 41u) << r.out;
  for (int i = 0; i <= 40; i++)
    EXPECT_EQ(steps[size_t(i)], "step " + std::to_string(i) + " window A of 1, window frame " + std::to_string(i + 1) +
                                    ", replay frame 0");
  // The search poll is timed in every frame a script runs; the frame maximum from the 31st step.
  EXPECT_TRUE(has_line(r.out, "search max set 1")) << r.out;
  size_t at30 = r.out.find("step 30 "), at31 = r.out.find("step 31 "), at32 = r.out.find("step 32 ");
  EXPECT_NE(r.out.find("frame max set 0", at30), std::string::npos);
  EXPECT_LT(r.out.find("frame max set 0", at30), at31);
  EXPECT_LT(r.out.find("frame max set 1", at31), at32) << r.out;
  // The step that asked to quit was counted too.
  EXPECT_TRUE(has_line(r.out, "steps run " + std::to_string(steps.size()))) << r.out;
}

TEST(Script_Runner, AStepThatAsksToQuitIsCountedAndTheLoopEndsAsOnAnyQuit) {
  Result r = run("PROBE_MODE=quit ORVEX_UI_SCRIPT=probe");
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> steps = lines_of(r.out, "step ");
  ASSERT_GE(steps.size(), 6u) << r.out;
  EXPECT_TRUE(has_line(r.out, "steps run " + std::to_string(steps.size()))) << r.out;
}

TEST(Script_Runner, OnlyTheFirstWindowRunsStepsAndTheNextFirstCarriesOn) {
  Result r = run("PROBE_MODE=windows ORVEX_UI_SCRIPT=probe");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> steps = lines_of(r.out, "step ");
  ASSERT_GE(steps.size(), 21u) << r.out;
  std::regex shape(R"(step (\d+) window ([A-Z]) of (\d+),.*)");
  for (int i = 0; i <= 20; i++) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(steps[size_t(i)], m, shape)) << steps[size_t(i)];
    EXPECT_EQ(std::stoi(m[1]), i) << "one step per frame of the first window, none from the second";
    // The window opened at step 3 stands second until the first closes after step 12.
    EXPECT_EQ(m[2], i <= 12 ? "A" : "B") << steps[size_t(i)];
    EXPECT_EQ(m[3], i <= 3 || i >= 13 ? "1" : "2") << steps[size_t(i)];
  }
}

TEST(Script_Runner, ATimeOutIsPrintedAndExits3) {
  Result r = run("PROBE_MODE=timeout ORVEX_UI_SCRIPT=probe");
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_TRUE(has_line(r.out, "probe script: timed out at step 7")) << r.out;
  EXPECT_EQ(r.out.find("no time-out"), std::string::npos);
}

// A dialog or a menu that nobody answers holds the window (no step runs while it is on screen):
// the script's time-out fires all the same, says what the script waited for and what was on
// screen, ends the dialog and exits 3.
TEST(Script_Runner, ATimeOutFiresUnderADialogOrAMenuAndSaysWhatItWaitedFor) {
  const std::pair<const char *, const char *> cases[] = {
      {"alert",
       "probe script: timed out at step 3 waiting for the answer to the question; on screen: the alert "
       "\"Commit failed Author identity unknown\""},
      {"menu", "probe script: timed out at step 3 waiting for the answer to the question; on screen: a dialog or menu"},
  };
  for (const auto &[mode, line] : cases) {
    Result r = run(std::string("PROBE_MODE=") + mode + " ORVEX_UI_SCRIPT=probe");
    EXPECT_EQ(r.status, 3) << mode << "\n" << r.out << r.err;
    EXPECT_TRUE(has_line(r.out, line)) << r.out;
    EXPECT_EQ(lines_of(r.out, "probe script: ").size(), 1u) << "told once: " << r.out;
    EXPECT_TRUE(has_line(r.out, "dialog ended")) << "the dialog was ended: " << r.out;
  }
}

TEST(Script_Runner, WhatAScriptSawOtherThanItExpectedIsPrintedAndExits1) {
  Result r = run("PROBE_MODE=expect ORVEX_UI_SCRIPT=probe");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(has_line(r.out, "equal")) << r.out;
  EXPECT_TRUE(has_line(r.out, "probe script: rows: expected [a b], saw [a c]")) << r.out;
  EXPECT_TRUE(has_line(r.out, "not equal")) << r.out;
}

TEST(Script_Runner, ScriptsThatChangeTheFolderRunOnlyInAFixture) {
  test_support::Temp_Dir folder;
  folder.write("README.md", "not a fixture\n");
  Result r = run("PROBE_MODE=fixture ORVEX_UI_SCRIPT=probe", "'" + folder.path.string() + "'");
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_TRUE(has_line(r.out, "probe script: not a fixture folder")) << r.out;

  test_support::Temp_Dir made;
  std::string fixture = made / "project";
  ASSERT_EQ(
      std::system(
          ("'" + std::string(ORVEX_SOURCE_DIR) + "/tools/make-fixture' probe '" + fixture + "' >/dev/null").c_str()),
      0);
  r = run("PROBE_MODE=fixture ORVEX_UI_SCRIPT=probe", "'" + fixture + "'");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has_line(r.out, "fixture ok")) << r.out;
}

std::string output_of(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(Script_Runner, AFixtureMadeFromARelativeFolderHasItsUpstreamBesideItAndAnAbsoluteOrigin) {
  test_support::Temp_Dir cwd;
  const std::string base = std::filesystem::canonical(cwd.path).string();
  ASSERT_EQ(std::system(("cd '" + base + "' && '" + std::string(ORVEX_SOURCE_DIR) +
                         "/tools/make-fixture' probe project >/dev/null")
                            .c_str()),
            0);
  EXPECT_TRUE(std::filesystem::is_regular_file(base + "/project.upstream.git/HEAD"));
  EXPECT_FALSE(std::filesystem::exists(base + "/project/project.upstream.git"));
  EXPECT_EQ(output_of("git -C '" + base + "/project' remote get-url origin"), base + "/project.upstream.git\n");
  // The upstream holds the pushed main.
  EXPECT_EQ(output_of("git -C '" + base + "/project' rev-parse main"),
            output_of("git -C '" + base + "/project.upstream.git' rev-parse main"));
}

// The replay's document: lines without indentation, so that a new line adds only itself.
std::string replay_source(int lines) {
  std::string s;
  for (int i = 0; i < lines; i++) s += "int value_" + std::to_string(i) + " = " + std::to_string(i * 7) + ";\n";
  return s;
}

// A first replay of 3000 lines, with a script as well, in a home and settings folder of their own
// (as a user's first run): made once, for the tests that look at its report and its typing and for
// the second replay in the same folders.
struct First_Replay {
  test_support::Temp_Dir dir;
  const std::string source = replay_source(3000);
  const std::string file = dir.write("replay.c", source);
  const std::string typed = dir / "typed.c";
  const std::string folders = "HOME='" + dir.path.string() + "' ORVEX_CONFIG_DIR='" + dir / "config" + "' ";
  Result r;
};

const First_Replay &first_replay() {
  static const First_Replay *made = [] {
    auto *f = new First_Replay;
    f->r = run(f->folders + "PROBE_MODE=replay ORVEX_UI_SCRIPT=probe ORVEX_PERF_REPLAY=1 PROBE_OUT='" + f->typed + "'",
               "'" + f->file + "'");
    return f;
  }();
  return *made;
}

TEST(Performance_Replay, TheWorkloadTypesAtTheMiddleLinesEndAndTheReportHasItsFourLines) {
  const First_Replay &first = first_replay();
  const std::string &source = first.source, &file = first.file, &typed = first.typed;
  // With a script as well, the replay's step runs first in each frame.
  const Result &r = first.r;
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has_line(r.out, "step 0 window A of 1, window frame 1, replay frame 1")) << r.out.substr(0, 400);

  std::vector<std::string> report = lines_of(r.out, "replay: ");
  ASSERT_EQ(report.size(), 1u) << r.out;
  // 228 "x" and 11 new lines, at the end of the line that holds the middle byte.
  EXPECT_EQ(report[0], "replay: 960 frames over 3012 lines");
  size_t at = r.out.find(report[0]);
  std::istringstream rest(r.out.substr(at));
  std::string line;
  std::getline(rest, line);
  std::getline(rest, line);
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(  interval ms: p50 \d+\.\d\d p99 \d+\.\d\d max \d+\.\d\d, frames > 12\.5 ms: \d+)")))
      << line;
  std::getline(rest, line);
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(  main-thread cpu ms/frame: p50 \d+\.\d\d\d p99 \d+\.\d\d\d max \d+\.\d\d\d)")))
      << line;
  std::getline(rest, line);
  EXPECT_TRUE(std::regex_match(
      line,
      std::regex(
          R"(  frames with unhighlighted visible text: \d+ \(longest run \d+\), after the first edit: \d+ \(longest run \d+\))")))
      << line << " (C has a grammar)";

  size_t middle_end = source.find('\n', source.size() / 2);
  std::string inserted = std::string(19, 'x');
  for (int i = 0; i < 11; i++) inserted += "\n" + std::string(19, 'x');
  EXPECT_EQ(test_support::read_all(typed), source.substr(0, middle_end) + inserted + source.substr(middle_end));
  // diff agrees: the middle line got 19 "x" at its end, and 11 lines of 19 "x" follow it.
  FILE *p = popen(("diff '" + file + "' '" + typed + "'").c_str(), "r");
  std::string diff;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) diff.append(buf, n);
  pclose(p);
  int64_t at_line = std::count(source.begin(), source.begin() + int64_t(middle_end), '\n') + 1;
  size_t line_start = source.rfind('\n', middle_end - 1) + 1;
  std::string middle = source.substr(line_start, middle_end - line_start);
  std::string expected = std::to_string(at_line) + "c" + std::to_string(at_line) + "," + std::to_string(at_line + 11) +
                         "\n< " + middle + "\n---\n> " + middle + std::string(19, 'x') + "\n";
  for (int i = 0; i < 11; i++) expected += "> " + std::string(19, 'x') + "\n";
  EXPECT_EQ(diff, expected);
}

// The report's figure of a line "  NAME: p50 A p99 B max C...": {A, B, C}.
std::vector<double> figures(const std::string &out, const std::string &name) {
  std::vector<std::string> lines = lines_of(out, "  " + name + ": ");
  double p50 = -1, p99 = -1, max = -1;
  if (!lines.empty())
    std::sscanf(lines[0].c_str() + name.size() + 4, "p50 %lf p99 %lf max %lf", &p50, &p99, &max);
  return {p50, p99, max};
}

TEST(Performance_Replay, TypesThroughTheWindowsKeysAndCountsTheMainThreadsProcessorTimeNotItsWaits) {
  test_support::Temp_Dir dir;
  const std::string source = replay_source(3000);
  std::string file = dir.write("replay.c", source);
  std::string typed = dir / "typed.c";
  // A user's binding takes the Return key: a replay that types through the window's keys runs
  // its command (the caret goes to the line's start) instead of breaking the line.
  dir.write("config/keybindings.json", R"([{"key": "enter", "command": "cursorHome", "when": "editorTextFocus"}])");
  // Every tenth frame waits 40 ms without working: wall time, not processor time.
  Result r = run("PROBE_MODE=replay ORVEX_UI_SCRIPT=probe ORVEX_PERF_REPLAY=1 PROBE_SLEEP_MS=40 ORVEX_CONFIG_DIR='" +
                     dir / "config" + "' PROBE_OUT='" + typed + "'",
                 "'" + file + "'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // 12 runs of 19 "x": the first at the middle line's end, the 11 others each at its start.
  size_t middle_end = source.find('\n', source.size() / 2);
  size_t line_start = source.rfind('\n', middle_end - 1) + 1;
  std::string expected = source.substr(0, line_start) + std::string(11 * 19, 'x') +
                         source.substr(line_start, middle_end - line_start) + std::string(19, 'x') +
                         source.substr(middle_end);
  const std::string got = test_support::read_all(typed);
  EXPECT_TRUE(got == expected) << "typed " << got.size() << " bytes, " << expected.size() << " expected";
  std::vector<double> interval = figures(r.out, "interval ms"), cpu = figures(r.out, "main-thread cpu ms/frame");
  // 96 of the 960 frames waited: the 99th percentile is one of them in wall time only.
  EXPECT_GE(interval[1], 40.0) << r.out;
  EXPECT_GE(interval[2], 40.0) << r.out;
  EXPECT_GE(cpu[2], 0.0) << r.out;
  EXPECT_LT(cpu[1], 40.0) << r.out;
}

TEST(Performance_Replay, ASecondReplayStartsFromACleanSessionAsTheFirstDid) {
  // Both runs share one home folder and one settings folder, as a user's two runs would.
  const First_Replay &a_run = first_replay();
  const std::string &source = a_run.source, &file = a_run.file, &first = a_run.typed, &shared = a_run.folders;
  const std::string second = a_run.dir / "second.c";
  const Result &a = a_run.r;
  ASSERT_EQ(a.status, 0) << a.out << a.err;
  Result b = run(shared + "PROBE_MODE=replay ORVEX_UI_SCRIPT=probe ORVEX_PERF_REPLAY=1 PROBE_OUT='" + second + "'",
                 "'" + file + "'");
  ASSERT_EQ(b.status, 0) << b.out << b.err;
  EXPECT_TRUE(test_support::read_all(file) == source) << "the replay saves nothing";
  const std::string once = test_support::read_all(first), twice = test_support::read_all(second);
  EXPECT_EQ(once.size(), source.size() + 12 * 19 + 11);
  EXPECT_TRUE(twice == once) << "the second run typed into the first run's text: " << twice.size() << " bytes, "
                             << once.size() << " the first time";
  EXPECT_TRUE(lines_of(b.out, "replay: ").size() == 1 &&
              lines_of(b.out, "replay: ")[0] == "replay: 960 frames over 3012 lines")
      << b.out;
}

TEST(Performance_Replay, WithoutAGrammarThreeLinesAndWithoutATabAReportOfNothing) {
  test_support::Temp_Dir dir;
  std::string file = dir.write("notes.txt", "alpha\nbeta\n");
  Result r = run("ORVEX_PERF_REPLAY=1", "'" + file + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  // The replay may run outside a settings folder of its own; here it has one all the same.
  std::vector<std::string> lines = lines_of(r.out, "");
  ASSERT_EQ(lines.size(), 4u) << r.out;  // the report and the probe program's count of steps
  EXPECT_EQ(lines[0], "replay: 960 frames over 14 lines") << r.out;
  EXPECT_EQ(lines[1].rfind("  interval ms: ", 0), 0u);
  EXPECT_EQ(lines[2].rfind("  main-thread cpu ms/frame: ", 0), 0u);
  EXPECT_EQ(lines[3], "steps run -1");

  // No tab at all: the replay ends in its first frame.
  r = run("ORVEX_PERF_REPLAY=1 ORVEX_EXIT_AFTER_FRAMES=100");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "replay: 0 frames over 0 lines\n"
            "  interval ms: p50 0.00 p99 0.00 max 0.00, frames > 12.5 ms: 0\n"
            "  main-thread cpu ms/frame: p50 0.000 p99 0.000 max 0.000\n"
            "steps run -1\n");
}

}
