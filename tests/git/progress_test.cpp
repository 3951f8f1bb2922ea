/*
 * Checks how git's progress output becomes a job's phase and counts, and how finished output and
 * exit codes become text for the user. Single lines are fed to a job and its progress is read
 * back, so a refused line shows as progress left unchanged. The job's done callback doubles as the
 * wake-up for a changed display, which is why a plain counter can stand in for the window.
 */
#include <gtest/gtest.h>

#include "git/job.h"

namespace {

struct Progress_Case {
  const char *line;
  // When false, the line must leave the job as it was, and the fields below are not compared.
  bool taken;
  const char *phase;
  int64_t percent, current, total;
};

TEST(Progress_Line, GitsOwnLines) {
  // A line needs a phase, the separator and then a number. A leading "remote: " and outer blanks
  // are dropped. Without a percent sign the percent is -1 and the number becomes current; a pair
  // that does not parse, as "(x/4)", leaves both counts 0 but keeps the percent.
  const Progress_Case cases[] = {
      {"Receiving objects:  45% (123/456), 1.20 MiB | 2.00 MiB/s", true, "Receiving objects", 45, 123, 456},
      {"remote: Counting objects: 100% (5/5), done.", true, "Counting objects", 100, 5, 5},
      {"Enumerating objects: 7, done.", true, "Enumerating objects", -1, 7, 0},
      {"error: 50% wrong", true, "error", 50, 0, 0},
      {"  Resolving deltas:  10% (1/10)  ", true, "Resolving deltas", 10, 1, 10},
      {"Compressing objects: 50% (x/4)", true, "Compressing objects", 50, 0, 0},
      {"no separator here", false, "", 0, 0, 0},
      {": starts with the separator", false, "", 0, 0, 0},
      {"hint: see the manual", false, "", 0, 0, 0},
      {"phase: ab% (1/2)", false, "", 0, 0, 0},
      {"phase: % alone", false, "", 0, 0, 0},
  };
  for (const Progress_Case &c : cases) {
    git::Job job;
    // A mark that no line in the table contains, to tell a refused line from one that cleared the
    // phase.
    job.progress.phase = "before";
    git::job_progress_line(&job, c.line);
    git::Job_Progress p = git::job_progress(&job);
    if (!c.taken) {
      EXPECT_EQ(p.phase, "before") << c.line;
      continue;
    }
    EXPECT_EQ(p.phase, c.phase) << c.line;
    EXPECT_EQ(p.percent, c.percent) << c.line;
    EXPECT_EQ(p.current, c.current) << c.line;
    EXPECT_EQ(p.total, c.total) << c.line;
  }
}

TEST(Progress_Line, PhaseCutTo48Bytes) {
  git::Job job;
  std::string phase(60, 'p');
  git::job_progress_line(&job, phase + ": 3% (1/9)");
  EXPECT_EQ(git::job_progress(&job).phase, std::string(48, 'p'));
}

// The window is woken only when what it shows changed: phase, percent or current.
TEST(Progress_Line, WakesOnlyOnChange) {
  git::Job job;
  int wakes = 0;
  job.done_callback = [](void *data) { ++*static_cast<int *>(data); };
  job.done_data = &wakes;
  const char *lines[] = {"Receiving objects: 10% (1/10)", "Receiving objects: 10% (1/10)",
                         "Receiving objects: 10% (1/11)",  // total alone
                         "Receiving objects: 10% (2/11)", "Receiving objects: 20% (2/11)",
                         "Resolving deltas: 20% (2/11)"};
  for (const char *l : lines) git::job_progress_line(&job, l);
  // The first line wakes, its repeat and the new total do not, then current, percent and phase
  // wake once each: 1 + 3 = 4.
  EXPECT_EQ(wakes, 4);
}

struct Clean_Case {
  const char *what, *text, *cleaned;
};

TEST(Clean_Progress, KeepsFinalStateOfRedrawnLines) {
  // Within a line, the last non-empty piece between carriage returns is kept. That is why "\r\n"
  // does not wipe its line and "x 1%\rx 2%\r" leaves "x 2%". Each kept line ends in one line feed,
  // even if the input had none.
  const Clean_Case cases[] = {
      {"redrawn line", "Receiving objects:  10% (1/10)\rReceiving objects: 100% (10/10), done.\n",
       "Receiving objects: 100% (10/10), done.\n"},
      {"CR LF", "fatal: bad\r\n", "fatal: bad\n"},
      {"last piece without end", "a\nb", "a\nb\n"},
      {"empty pieces dropped", "\n\na\n\r\n", "a\n"},
      {"trailing CR after redraws", "x 1%\rx 2%\r", "x 2%\n"},
      {"nothing", "", ""},
  };
  for (const Clean_Case &c : cases) EXPECT_EQ(git::clean_progress(c.text), c.cleaned) << c.what;
}

TEST(Fmt_Exit, VerbIsFirstNonOption) {
  EXPECT_EQ(git::fmt_exit({"--no-pager", "diff", "--quiet"}, 1), "git diff exited with code 1");
  EXPECT_EQ(git::fmt_exit({"--version"}, 2), "git  exited with code 2");
  // An empty argument does not begin with a dash, so it counts as the verb and "log" is not
  // reached; the two blanks in the result enclose that empty verb.
  EXPECT_EQ(git::fmt_exit({"-x", "", "log"}, -1), "git  exited with code -1");
}

}
