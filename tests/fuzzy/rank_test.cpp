#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fuzzy/rank.h"
#include "fuzzy/score.h"
#include "fixture.h"

using namespace fuzzy;

namespace {

std::vector<int32_t> indices(const std::vector<Result> &results) {
  std::vector<int32_t> out;
  for (const Result &r : results) out.push_back(r.index);
  return out;
}

TEST(Fuzzy_Top, KeepsTheBestByScoreThenLengthThenIndex) {
  const std::vector<std::string_view> texts = {"aaaa", "aa", "aaa", "aa", "a", "aaaaa"};
  const Result offered[] = {{0, 5}, {1, 5}, {2, 9}, {3, 5}, {4, 1}, {5, 9}};
  Top none{0, texts, {}};
  for (Result r : offered) top_push(none, r);
  EXPECT_TRUE(top_sorted(none).empty());

  Top three{3, texts, {}};
  for (Result r : offered) top_push(three, r);
  // 9s first (shorter text first), then the 5 with the shortest text and lowest index.
  EXPECT_EQ(indices(top_sorted(three)), (std::vector<int32_t>{2, 5, 1}));

  // Every limit and offering order keeps the first `limit` of the full order.
  std::mt19937 rng(5);
  std::vector<std::string_view> many;
  std::vector<Result> all;
  for (int32_t i = 0; i < 200; ++i) {
    many.push_back(texts[rng() % texts.size()]);
    all.push_back({i, int32_t(rng() % 7)});
  }
  std::vector<Result> sorted = all;
  std::sort(sorted.begin(), sorted.end(), [&](const Result &a, const Result &b) { return better(a, b, many); });
  for (int64_t limit : {1, 2, 7, 64, 199, 200, 500}) {
    std::shuffle(all.begin(), all.end(), rng);
    Top top{limit, many, {}};
    for (Result r : all) top_push(top, r);
    const std::vector<Result> got = top_sorted(top);
    ASSERT_EQ(indices(got),
              indices(std::vector<Result>(sorted.begin(), sorted.begin() + std::min<int64_t>(limit, 200))))
        << "limit " << limit;
  }
}

TEST(Fuzzy_Rank, EmptyQueryOrdersByValueThenLength) {
  const std::vector<std::string_view> texts = {"longer", "mid", "x", "yy"};
  const std::vector<int32_t> values = {0, 16, 0, 16};
  const std::vector<Result> got = rank(pattern_make(""), texts, values);
  EXPECT_EQ(indices(got), (std::vector<int32_t>{3, 1, 2, 0}));
  EXPECT_EQ(got[0].score, 16);
}

TEST(Fuzzy_Rank, SumsTermsWithoutTheFileNameBonus) {
  const std::vector<std::string_view> texts = {"Open File", "Close Editor", "Open Recent File", "File: Save"};
  const Pattern p = pattern_make("op fi");
  const std::vector<Result> got = rank(p, texts);
  ASSERT_EQ(indices(got).size(), 2u);
  for (const Result &r : got) {
    int32_t sum = 0;
    for (const Term &t : p.terms) sum += score_term(t, texts[size_t(r.index)]).score;
    EXPECT_EQ(r.score, sum);
  }
  EXPECT_EQ(got[0].index, 0);  // "Open File": both terms at word starts, shorter
}

// The top results for typical quick-open queries over a small tree.
TEST(Fuzzy_Rank, QuickOpenExamples) {
  const std::vector<std::string_view> paths = {
      "src/main.c",         "src/domain/x.c",   "tests/main_test.c",   "src/fuzzy/rank.cpp",
      "src/fuzzy/ranker.h", "docs/ranking.md",  "src/search/glob.cpp", "src/editorconfig/glob.cpp",
      "README.md",          "src/app/main.cpp", "tools/readme-gen.sh"};
  const struct {
    const char *query;
    std::vector<int32_t> top;
  } cases[] = {
      {"main", {0, 9, 2}},  // file names first; the shorter path wins the tie
      {"rank", {5, 3, 4}},  // equal scores: the shorter path first, then the lower index
      {"sea glob", {6}},    // the folder term scores on the whole path
      {"readme", {8, 10}},  // smart case: lower-case query matches README
      {"README", {8}},     {"s/g", {6, 7}},
  };
  for (const auto &c : cases) {
    const Pattern p = pattern_make(c.query);
    std::vector<Result> results;
    for (size_t i = 0; i < paths.size(); ++i)
      if (Score s = score(p, paths[i], true); s.ok)
        results.push_back({int32_t(i), s.score});
    std::sort(results.begin(), results.end(), [&](const Result &a, const Result &b) { return better(a, b, paths); });
    std::vector<int32_t> got = indices(results);
    got.resize(std::min(got.size(), c.top.size()));
    EXPECT_EQ(got, c.top) << c.query;
  }
}

// Holds the query's bytes, in order, with ASCII case folded unless the term is case-sensitive.
bool holds_in_order(const Term &t, std::string_view text) {
  size_t i = 0;
  for (char c : text)
    if (i < t.text.size() && byte_equal(t, uint8_t(c), uint8_t(t.text[i])))
      ++i;
  return i == t.text.size();
}

TEST(Fuzzy_Rank, RankedPathsHoldTheQueryAndScoresIgnoreInputOrder) {
  const std::vector<std::string> paths = fuzzy_test::make_paths(3000, 9);
  std::vector<std::string_view> list = fuzzy_test::views(paths);
  std::mt19937 rng(21);
  for (const char *query : {"s", "rk", "src", "bUf", "fzy rnk", "a/b", "test main", "cpp", "x"}) {
    const Pattern p = pattern_make(query);
    std::map<std::string_view, int32_t> first;
    for (int shuffle = 0; shuffle < 3; ++shuffle) {
      std::shuffle(list.begin(), list.end(), rng);
      std::map<std::string_view, int32_t> scores;
      for (const Result &r : rank(p, list)) {
        const std::string_view text = list[size_t(r.index)];
        for (const Term &t : p.terms) ASSERT_TRUE(holds_in_order(t, text)) << query << " ranked " << text;
        scores[text] = r.score;  // equal texts have equal scores, so duplicates agree
      }
      if (shuffle == 0)
        first = scores;
      else
        ASSERT_EQ(scores, first) << query;
      // Every candidate that holds the query is ranked.
      std::map<std::string_view, int> distinct;
      for (std::string_view text : list)
        if (std::all_of(p.terms.begin(), p.terms.end(), [&](const Term &t) { return holds_in_order(t, text); }))
          distinct[text] = 1;
      ASSERT_EQ(scores.size(), distinct.size()) << query;
    }
  }
}

}
