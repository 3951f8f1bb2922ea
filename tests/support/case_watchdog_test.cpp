// The watchdog every test program carries, run for real: a copy of this program runs one case
// with a limit of one second.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace {

bool in_child() { return std::getenv("ORVEX_WATCHDOG_CHILD") != nullptr; }

// The cases the copies run; skipped when this program runs by itself.
TEST(Watched, Hangs) {
  if (!in_child())
    GTEST_SKIP() << "run by a copy of this program";
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

TEST(Watched, EndsInTime) {
  if (!in_child())
    GTEST_SKIP() << "run by a copy of this program";
  SUCCEED();
}

struct Copy_Run {
  int status = -1;  // exit status, -1 when killed or not started
  std::string output;
};

// Runs this program's case FILTER with the given limit, both streams kept. A copy that the
// watchdog fails to end is killed after two minutes.
Copy_Run run_copy(const std::string &filter, const std::string &limit) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  Copy_Run r;
  if (n <= 0)
    return r;
  self[n] = '\0';
  const std::string out = testing::TempDir() + "watchdog-" + std::to_string(getpid()) + ".txt";
  const std::string command = "ORVEX_WATCHDOG_CHILD=1 ORVEX_CASE_LIMIT_S=" + limit + " timeout -s KILL 120 '" +
                              std::string(self) + "' --gtest_filter=" + filter + " > '" + out + "' 2>&1";
  int status = std::system(command.c_str());
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  r.output = text.str();
  std::remove(out.c_str());
  return r;
}

TEST(Case_Watchdog, AHungCaseEndsItsProgramWithTheStacksOfItsThreads) {
  Copy_Run r = run_copy("Watched.Hangs", "1");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Watched.Hangs has run for 1 s, past the 1 s a case may take: it hangs."), std::string::npos)
      << r.output;
  // gdb's backtrace of the main thread: the case's body, in this file, where it waits.
  EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(in TestBody \(\) at \S*tests/support/case_watchdog_test\.cpp:)")))
      << r.output;
  EXPECT_NE(r.output.find("Watched.Hangs: ended by its case's time limit"), std::string::npos) << r.output;
}

TEST(Case_Watchdog, CasesWithinTheLimitEndTheProgramAsUsual) {
  struct Case {
    std::string filter, limit;
  } cases[] = {{"Watched.EndsInTime", "1"}, {"Watched.EndsInTime", "0"}, {"Watched.EndsInTime", ""}};
  for (const Case &c : cases) {
    Copy_Run r = run_copy(c.filter, c.limit);
    EXPECT_EQ(r.status, 0) << "limit \"" << c.limit << "\": " << r.output;
    EXPECT_EQ(r.output.find("a case may take"), std::string::npos) << r.output;
  }
}

}  // namespace
