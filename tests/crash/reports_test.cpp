// The reports' time stamps against GNU date, the logs folder, the rotation's size rule and the
// one-time offer of the newest report.
#include "crash/log.h"
#include "crash/reports.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

// The stamp YYYYMMDD-HHMMSS has 15 characters, so with its terminating zero it fills the 16 bytes
// exactly. The conversion to std::string reads up to that zero, hence a year must have four
// digits.
std::string time_text(int64_t seconds) {
  char out[16] = {};
  crash::format_time(seconds, out);
  return out;
}

TEST(FormatTime, AgreesWithGnuDate) {
  struct Case {
    int64_t seconds;
    const char *text;
  } cases[] = {
      {0, "19700101-000000"},          {59, "19700101-000059"},         {86399, "19700101-235959"},
      {951868799, "20000229-235959"},   // the last second of a 29 February (a 400-year leap year)
      {1709251199, "20240229-235959"},  // and of an ordinary leap year
      {1709251200, "20240301-000000"}, {4102444800, "21000101-000000"},  // 2100 is no leap year
      {4107542399, "21000228-235959"},
  };
  for (const Case &c : cases) EXPECT_EQ(time_text(c.seconds), c.text) << c.seconds;

  // The fixed seed makes each run draw the same samples, so a failure can be repeated.
  std::mt19937_64 random(20261218);
  std::vector<int64_t> samples;
  for (const Case &c : cases) samples.push_back(c.seconds);
  // 2^35 seconds is 34359738368, which falls in the year 3058: the samples stay within four-digit
  // years.
  for (int i = 0; i < 400; i++) samples.push_back(int64_t(random() % (uint64_t(1) << 35)));
  test_support::Temp_Dir tmp;
  std::string input;
  // GNU date reads "@N" as N seconds since 1970. It answers each input line with one output line
  // in the same order, which the loop below relies on.
  for (int64_t s : samples) input += "@" + std::to_string(s) + "\n";
  std::string list = tmp.write("seconds", input);
  FILE *p = popen(("date -u -f '" + list + "' +%Y%m%d-%H%M%S").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // pclose gives the exit status of date, which is not zero when it could not read one of the
  // lines.
  ASSERT_EQ(pclose(p), 0);
  size_t at = 0;
  // Walks the samples and the output in step: `at` is the start of the current line, and moves
  // past its line end after each comparison.
  for (int64_t s : samples) {
    size_t end = out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(time_text(s), out.substr(at, end - at)) << s;
    at = end + 1;
  }
}

// Puts an environment variable back when the scope ends, also when an assertion leaves the test
// early. The value is copied because a later setenv may overwrite what getenv pointed to.
struct Saved_Variable {
  const char *name;
  bool was_set;
  std::string value;
  explicit Saved_Variable(const char *n) : name(n), was_set(std::getenv(n)), value(was_set ? std::getenv(n) : "") {}
  // A variable that was not set is removed again, since an empty one is not the same as none.
  ~Saved_Variable() { was_set ? setenv(name, value.c_str(), 1) : unsetenv(name); }
};

// Sets all three variables, then removes them one at a time, so each expectation shows which one
// comes next in precedence.
TEST(DefaultDir, TheLogsFolderOfTheStateFolder) {
  Saved_Variable config("ORVEX_CONFIG_DIR"), state("XDG_STATE_HOME"), home("HOME");
  setenv("HOME", "/home/someone", 1);
  setenv("ORVEX_CONFIG_DIR", "/tmp/orvex-config", 1);
  setenv("XDG_STATE_HOME", "/var/state", 1);
  EXPECT_EQ(crash::default_dir(), "/tmp/orvex-config/logs");
  unsetenv("ORVEX_CONFIG_DIR");
  EXPECT_EQ(crash::default_dir(), "/var/state/orvex/logs");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(crash::default_dir(), "/home/someone/.local/state/orvex/logs");
}

TEST(Rotate, ALogOfTwoMebibytesMovesAsideOneByteLessStays) {
  struct Case {
    const char *what;
    int64_t size;  // -1: no log
    bool moved;
  } cases[] = {
      {"exactly 2 MiB", crash::ROTATE_AT, true},
      {"larger", crash::ROTATE_AT + 10, true},
      {"one byte less", crash::ROTATE_AT - 1, false},
      {"no log", -1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    test_support::Temp_Dir logs;
    // These 12 bytes are the size expected further down when nothing moves.
    logs.write("orvex.1.log", "an older log");
    if (c.size >= 0)
      std::filesystem::resize_file(logs.write("orvex.log", ""), uintmax_t(c.size));
    EXPECT_EQ(crash::rotate(logs.path.string()), c.moved);
    EXPECT_EQ(std::filesystem::exists(logs / "orvex.log"), c.size >= 0 && !c.moved);
    // After a move the older log has been replaced, so the size is that of the moved log;
    // otherwise it is still the 12 bytes written above.
    EXPECT_EQ(std::filesystem::file_size(logs / "orvex.1.log"), c.moved ? uintmax_t(c.size) : 12u);
  }
}

// In the last case the acknowledged name ends in "-1.log" and the newer one in "-12.log". '.'
// sorts before '2', so the longer name is the later one in byte order.
TEST(Unacknowledged, TheNewestReportIsOfferedOnce) {
  struct Case {
    const char *what;
    std::vector<const char *> files;
    const char *acknowledged;  // null: no such file
    const char *offered;       // null: nothing
  } cases[] = {
      {"two reports, the older acknowledged",
       {"crash-20261201-101010-11.log", "crash-20261205-090000-12.log", "orvex.log"},
       "crash-20261201-101010-11.log",
       "crash-20261205-090000-12.log"},
      {"white space around the acknowledged name",
       {"crash-20261201-101010-11.log", "crash-20261205-090000-12.log"},
       "  crash-20261201-101010-11.log\n",
       "crash-20261205-090000-12.log"},
      {"nothing acknowledged yet",
       {"crash-20261201-101010-11.log", "crash-20261205-090000-12.log"},
       nullptr,
       "crash-20261205-090000-12.log"},
      {"the newest acknowledged",
       {"crash-20261201-101010-11.log", "crash-20261205-090000-12.log"},
       "crash-20261205-090000-12.log",
       nullptr},
      {"only other files",
       {"orvex.log", "orvex.1.log", "crash-20261201.txt", "crash.log", "acrash-1.log"},
       nullptr,
       nullptr},
      {"a longer name after its prefix",
       {"crash-20261205-090000-1.log", "crash-20261205-090000-12.log"},
       "crash-20261205-090000-1.log",
       "crash-20261205-090000-12.log"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    test_support::Temp_Dir logs;
    for (const char *f : c.files) logs.write(f, "report");
    if (c.acknowledged)
      logs.write("acknowledged", c.acknowledged);
    // This call also records what it offers, so the checks below depend on it having run first.
    std::string offered = crash::unacknowledged(logs.path.string());
    if (!c.offered) {
      EXPECT_EQ(offered, "");
      continue;
    }
    EXPECT_EQ(offered, logs / c.offered);
    EXPECT_EQ(test_support::read_all(logs / "acknowledged"), c.offered) << "recorded, without a line end";
    EXPECT_EQ(crash::unacknowledged(logs.path.string()), "") << "offered once";
  }
  // A folder that does not exist and an empty path both give no offer rather than an error.
  EXPECT_EQ(crash::unacknowledged("/nonexistent/orvex-logs"), "");
  EXPECT_EQ(crash::unacknowledged(""), "");
}

}  // namespace
