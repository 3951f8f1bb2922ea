/*
 * Checks the threaded ranker against the plain scorer: what its workers publish must equal, index
 * by index and score by score, what one thread computes over the same texts. A test typically sets
 * candidates, sends a query, then blocks on the waker until results carrying that query's text can
 * be taken. Some tests also read the ranker's own state under its mutex, to see which job is
 * current and whether it runs over a subset. The texts are views, so their strings have to outlive
 * the ranker's work on them.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/processors.h"
#include "fuzzy/ranker.h"
#include "fuzzy/score.h"
#include "fixture.h"

using namespace fuzzy;

namespace {

// The results a single thread gives for the same query: every match in path mode, best first.
std::vector<Result> expected(const std::vector<std::string_view> &texts, std::string_view query, int64_t limit,
                             const std::vector<int32_t> &values = {}) {
  const Pattern p = pattern_make(query);
  Top top{limit, texts, {}};
  // The index is the position in `texts`. A value raises the score of a text that matches, but
  // cannot make a text match.
  for (size_t i = 0; i < texts.size(); ++i)
    if (Score s = score(p, texts[i], true); s.ok)
      top_push(top, {int32_t(i), s.score + (values.empty() ? 0 : values[i])});
  return top_sorted(top);
}

struct Ranked {
  std::vector<Result> results;
  std::string query;
};

// Waits until results for `query` are taken; results of older queries met on the way are dropped,
// as quick open drops them.
Ranked take_for(Ranker *r, fuzzy_test::Waker &w, std::string_view query) {
  for (;;) {
    // The wake count is read before the take. A publication that lands between the take and the
    // wait then already differs from `seen`, so the wait returns at once instead of sleeping
    // through it. There is no timeout: a query that is never published hangs the test.
    int seen;
    {
      std::lock_guard lock(w.mutex);
      seen = w.wakes;
    }
    Taken t = ranker_take(r);
    if (t.ok && t.query == query)
      return {std::vector<Result>(t.results.begin(), t.results.end()), std::string(t.query)};
    std::unique_lock lock(w.mutex);
    w.changed.wait(lock, [&] { return w.wakes != seen; });
  }
}

bool same(const std::vector<Result> &a, const std::vector<Result> &b) {
  // Passing both ends also compares the lengths, so a list that is only the beginning of the other
  // is not the same.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Result &x, const Result &y) { return x.index == y.index && x.score == y.score; });
}

// Member order matters: the waker exists before the ranker that gets its address, and `paths`
// before the views into it. TearDown destroys the ranker while all of them are still alive.
struct Ranker_Fixture : ::testing::Test {
  fuzzy_test::Waker waker;
  Ranker *ranker = ranker_create(&fuzzy_test::Waker::wake, &waker);
  std::vector<std::string> paths = fuzzy_test::make_paths(20000, 4);
  std::vector<std::string_view> texts = fuzzy_test::views(paths);
  void TearDown() override { ranker_destroy(ranker); }
};

TEST(Fuzzy_Ranker, PoolSize) {
  // The rows fit half of what is left after two processors, rounded down and held between 1 and 8:
  // 11 gives 9 / 2 = 4, 3 gives 0 and so 1, 128 gives 63 and so 8.
  const int table[][2] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {6, 2}, {11, 4}, {15, 6}, {18, 8}, {128, 8}};
  for (auto [cpus, workers] : table) EXPECT_EQ(worker_count(cpus), workers) << cpus;
}

TEST_F(Ranker_Fixture, RanksLikeOneThreadWithValuesAndLimits) {
  std::vector<int32_t> values(texts.size());
  for (size_t i = 0; i < values.size(); ++i) values[i] = i % 17 == 0 ? 32 : 0;
  ranker_set_candidates(ranker, texts, true, values);
  // "src" extends "s", "ZZZZ" matches nothing because no generated path has a capital Z, and the
  // empty query matches every path, leaving the values and the tie-breaks to order them.
  for (const char *query : {"s", "src", "fuzzy rank", "cfg/set", "ZZZZ", ""}) {
    ranker_query(ranker, query, 100);
    const Ranked got = take_for(ranker, waker, query);
    EXPECT_TRUE(same(got.results, expected(texts, query, 100, values))) << query;
    for (const Result &r : got.results)
      for (const Term &t : pattern_make(query).terms) EXPECT_TRUE(score_term(t, texts[size_t(r.index)]).ok) << query;
  }
  // A limit of 0 must still publish, or the wait below would never end.
  ranker_query(ranker, "s", 0);
  EXPECT_TRUE(take_for(ranker, waker, "s").results.empty());
}

TEST_F(Ranker_Fixture, AnExtendingQueryScoresOnlyThePreviousMatches) {
  ranker_set_candidates(ranker, texts, true);
  ranker_query(ranker, "a", 100);
  take_for(ranker, waker, "a");
  ranker_query(ranker, "ab", 100);
  {
    // Narrowing loses nothing, since a path holding "ab" in order also holds "a". The sizes are
    // compared with the full match list, not with the 100 results shown: a subset cut at the limit
    // would miss paths.
    std::lock_guard lock(ranker->mutex);
    ASSERT_TRUE(ranker->current->has_subset);
    EXPECT_EQ(ranker->current->subset.size(), ranker->shown->matched.size());
  }
  EXPECT_TRUE(same(take_for(ranker, waker, "ab").results, expected(texts, "ab", 100)));
  // Deleting back to "a" is no extension of "ab": every candidate again.
  ranker_query(ranker, "a", 100);
  {
    std::lock_guard lock(ranker->mutex);
    EXPECT_FALSE(ranker->current->has_subset);
  }
  EXPECT_TRUE(same(take_for(ranker, waker, "a").results, expected(texts, "a", 100)));
}

TEST_F(Ranker_Fixture, ANewerQueryWinsAndOldJobsAreFreed) {
  ranker_set_candidates(ranker, texts, true);
  // Repeated rounds vary how far the workers get with "s" and "te" before "x" replaces them.
  for (int round = 0; round < 20; ++round) {
    ranker_query(ranker, "s", 100);
    ranker_query(ranker, "te", 100);
    ranker_query(ranker, "x", 100);
    const Ranked got = take_for(ranker, waker, "x");
    EXPECT_TRUE(same(got.results, expected(texts, "x", 100)));
    std::lock_guard lock(ranker->mutex);
    EXPECT_EQ(ranker->published, nullptr);  // nothing newer than "x" can be published
  }
}

TEST_F(Ranker_Fixture, ZeroCandidatesPublishEmptyResults) {
  ranker_query(ranker, "abc", 100);
  EXPECT_TRUE(take_for(ranker, waker, "abc").results.empty());
}

TEST_F(Ranker_Fixture, NewCandidatesDropRunningJobs) {
  ranker_set_candidates(ranker, texts, true);
  ranker_query(ranker, "s", 100);
  const std::vector<std::string_view> few = {"one/s.c", "two/x.c"};
  ranker_set_candidates(ranker, few, true);
  {
    // Checked right after the call returns, with no wait: the old job must be gone by then, not
    // merely told to stop.
    std::lock_guard lock(ranker->mutex);
    EXPECT_EQ(ranker->current, nullptr);
    EXPECT_EQ(ranker->busy, 0);
  }
  ranker_query(ranker, "s", 100);
  const Ranked got = take_for(ranker, waker, "s");
  // "two/x.c" has no "s", so one result is left, and its index counts in the new list.
  ASSERT_EQ(got.results.size(), 1u);
  EXPECT_EQ(got.results[0].index, 0);
}

// Workers rank below the threads that draw: quick open's list stays drawn while they work. The
// thread that made the ranker keeps its own nice value.
TEST(Fuzzy_Ranker, WorkersRunBelowTheDrawingThreads) {
  // Static, so that the hook, a lambda without captures, can reach it. It starts above 19, the
  // highest nice value, so the first worker's value replaces it.
  static std::atomic<int> lowest{100};
  const int own = getpriority(PRIO_PROCESS, id_t(gettid()));
  fuzzy_test::Waker waker;
  Ranker *ranker = ranker_create(&fuzzy_test::Waker::wake, &waker);
  const std::vector<std::string> paths = fuzzy_test::make_paths(20000, 4);
  const std::vector<std::string_view> texts = fuzzy_test::views(paths);
  ranker_job_hook = [](std::string_view) {
    const int nice = getpriority(PRIO_PROCESS, id_t(gettid()));
    // A failed exchange reloads `seen`, so the loop ends once this value is stored or another
    // worker has stored one as low.
    for (int seen = lowest.load(); nice < seen && !lowest.compare_exchange_weak(seen, nice);) {}
  };
  // The hook is in place before any job can start.
  ranker_set_candidates(ranker, texts, true);
  ranker_query(ranker, "src", 100);
  take_for(ranker, waker, "src");
  ranker_job_hook = nullptr;
  ranker_destroy(ranker);
  // The minimum is enough to check every recorded worker, as a larger nice value means a lower
  // priority.
  EXPECT_GE(lowest.load(), base::WORKER_NICE) << "a worker ranked at the nice value " << lowest.load();
  EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(gettid())), own);
}

TEST(Fuzzy_Ranker, DestroyWhileAJobRuns) {
  const std::vector<std::string> paths = fuzzy_test::make_paths(200000, 8);
  const std::vector<std::string_view> texts = fuzzy_test::views(paths);
  for (int round = 0; round < 5; ++round) {
    // No wake procedure and no take: the ranker is destroyed with two queries sent and neither
    // result collected.
    Ranker *r = ranker_create(nullptr, nullptr);
    ranker_set_candidates(r, texts, true);
    ranker_query(r, "a", 100);
    ranker_query(r, "ab", 100);
    ranker_destroy(r);  // must stop within a chunk and free every job once
  }
}

}
