// tools/run-watched, which ctest entries that run a whole program go through, run for real on a
// copy of this program that runs one case with a limit of one second.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

namespace {

bool in_child() { return std::getenv("ORVEX_WATCHDOG_CHILD") != nullptr; }

// The cases the copies run; skipped when this program runs by itself.
TEST(Watched, Hangs) {
  if (!in_child())
    GTEST_SKIP() << "run by a copy of this program";
  for (;;) pause();  // a hang: no signal comes
}

TEST(Watched, EndsInTime) {
  if (!in_child())
    GTEST_SKIP() << "run by a copy of this program";
  SUCCEED();
}

TEST(Watched, Fails) {
  if (!in_child())
    GTEST_SKIP() << "run by a copy of this program";
  ADD_FAILURE() << "as it should, in a copy of this program";
}

struct Copy_Run {
  int status = -1;  // exit status; 128 + the signal when killed by one; -1 when not started
  std::string output;
};

// Runs this program's case FILTER under tools/run-watched with the given limit, both streams read
// to their end (the watcher's last lines too). A copy that it fails to end is killed after two
// minutes.
Copy_Run run_copy(const std::string &filter, const std::string &limit) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  Copy_Run r;
  if (n <= 0)
    return r;
  self[n] = '\0';
  const std::string command = "ORVEX_WATCHDOG_CHILD=1 timeout -s KILL 120 '" + std::string(ORVEX_SOURCE_DIR) +
                              "/tools/run-watched' " + limit + " '" + std::string(self) + "' --gtest_filter=" + filter +
                              " 2>&1";
  FILE *out = popen(command.c_str(), "r");
  if (!out)
    return r;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, out)) > 0) r.output.append(buffer, got);
  int status = pclose(out);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(Run_Watched, AHungCaseEndsItsProgramWithTheStacksOfItsThreads) {
  Copy_Run r = run_copy("Watched.Hangs", "1");
  EXPECT_EQ(r.status, 128 + SIGKILL) << r.output;
  EXPECT_TRUE(std::regex_search(
      r.output, std::regex(R"(Watched.Hangs has run for \d+ s, past the 1 s a case may take: it hangs\.)")))
      << r.output;
  // gdb's backtrace of the main thread: the case's body, in this file, where it waits.
  EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(in TestBody \(\) at \S*tests/support/run_watched_test\.cpp:)")))
      << r.output;
  EXPECT_NE(r.output.find("Watched.Hangs: killed by its case's time limit"), std::string::npos) << r.output;
}

// The program's output comes through whole and in order, and its exit status is the wrapper's.
TEST(Run_Watched, AProgramWithinTheLimitEndsAsUsual) {
  struct Case {
    std::string filter;
    int status;
  } cases[] = {{"Watched.EndsInTime", 0}, {"Watched.Fails", 1}};
  for (const Case &c : cases) {
    Copy_Run r = run_copy(c.filter, "100");
    EXPECT_EQ(r.status, c.status) << c.filter << ": " << r.output;
    EXPECT_EQ(r.output.find("a case may take"), std::string::npos) << r.output;
    const std::string run = "[ RUN      ] " + c.filter + "\n";
    const size_t at = r.output.find(run);
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.filter, at + run.size()), std::string::npos) << "the case's end: " << r.output;
    EXPECT_NE(r.output.find("[==========] 1 test from 1 test suite ran."), std::string::npos) << r.output;
  }
}

}  // namespace
