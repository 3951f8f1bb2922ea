// The replay's report over its samples and the runner's small rules: percentiles, slow frames, the
// report's lines, which remotes a script may push to, durations as the scripts print them.
#include <gtest/gtest.h>

#include "app/scripts/replay.h"
#include "app/scripts/runner.h"

namespace {

TEST(Replay_Report, PercentilesAreTakenAtTheirIndexAndMaximumIsTheLast) {
  std::vector<double> sorted;
  // Each sample equals its own index, so an expected value below is also the index that was read.
  for (int i = 0; i < 960; i++) sorted.push_back(i);
  EXPECT_EQ(app::replay_percentile(sorted, 50), 480);
  // 960 * 99 / 100 is 950.4, cut to 950.
  EXPECT_EQ(app::replay_percentile(sorted, 99), 950);
  // Here n * p / 100 gives 960, one past the end, and the limit n - 1 brings it back to 959.
  EXPECT_EQ(app::replay_percentile(sorted, 100), 959);
  struct Case {
    size_t n;
    int p;
    double value;
  };
  // index min(n - 1, n * p / 100)
  for (const Case &c : {Case{1, 50, 0}, Case{1, 99, 0}, Case{2, 50, 1}, Case{3, 99, 2}, Case{100, 99, 99},
                        Case{101, 99, 99}, Case{7, 50, 3}}) {
    std::vector<double> v;
    for (size_t i = 0; i < c.n; i++) v.push_back(double(i));
    EXPECT_EQ(app::replay_percentile(v, c.p), c.value) << c.n << " p" << c.p;
  }
  // With no samples there is no index to clamp to, so the answer is a plain 0.
  EXPECT_EQ(app::replay_percentile({}, 50), 0);
}

TEST(Replay_Report, SortsCountsSlowFramesAndPrintsTheLineForAGrammarOnly) {
  app::Replay r;
  // Out of order, with one interval of exactly 12.5 ms (not slow) and two above it.
  r.intervals = {8.0, 12.5, 12.51, 4.0, 30.0, 8.25};
  // Three samples against six intervals: each list is indexed by its own size. Sorted, this one is
  // 0.25, 1.5, 2.0, so p50 reads index 1 and p99 index 2.
  r.cpu = {1.5, 0.25, 2.0};
  r.unhighlighted = 7;
  r.longest = 3;
  r.edited_unhighlighted = 2;
  r.edited_longest = 1;
  EXPECT_EQ(app::replay_report(r, 42, true),
            "replay: 6 frames over 42 lines\n"
            "  interval ms: p50 12.50 p99 30.00 max 30.00, frames > 12.5 ms: 2\n"
            "  main-thread cpu ms/frame: p50 1.500 p99 2.000 max 2.000\n"
            "  frames with unhighlighted visible text: 7 (longest run 3), after the first edit: 2 (longest run 1)\n");
  // The report reorders the caller's intervals, so the next call starts from sorted samples and
  // must print the same figures.
  EXPECT_EQ(r.intervals.front(), 4.0) << "sorted in place";
  // The flag alone drops the last line: the unhighlighted counts are still 7 and 2.
  EXPECT_EQ(app::replay_report(r, 1, false),
            "replay: 6 frames over 1 lines\n"
            "  interval ms: p50 12.50 p99 30.00 max 30.00, frames > 12.5 ms: 2\n"
            "  main-thread cpu ms/frame: p50 1.500 p99 2.000 max 2.000\n");
}

TEST(Script_Rules, PushesGoOnlyToRemotesOnThisMachine) {
  struct Case {
    const char *url;
    bool allowed;
  };
  // A colon marks a host only when no slash comes before it: "host:a.git" is refused,
  // "dir/with:colon.git" is a path. A file URL passes with an empty host, and an empty string is
  // refused.
  for (const Case &c :
       {Case{"/tmp/project.upstream.git", true}, Case{"../upstream.git", true}, Case{"./up.git", true},
        Case{"upstream.git", true}, Case{"file:///tmp/up.git", true}, Case{"dir/with:colon.git", true},
        Case{"https://example.com/a.git", false}, Case{"ssh://host/a.git", false}, Case{"git@example.com:a.git", false},
        Case{"host:a.git", false}, Case{"git://host/a", false}, Case{"file://host/a.git", false}, Case{"", false}})
    EXPECT_EQ(app::script_push_allowed(c.url), c.allowed) << c.url;
}

TEST(Script_Rules, DurationsInMilliseconds) {
  // The input is in nanoseconds, and the fraction is kept: 1'500'000 gives 1.5, not 1.
  EXPECT_DOUBLE_EQ(app::script_ms(0), 0);
  EXPECT_DOUBLE_EQ(app::script_ms(1'500'000), 1.5);
  EXPECT_DOUBLE_EQ(app::script_ms(2'250'000'000), 2250);
}

}
