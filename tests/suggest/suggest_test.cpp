// Names the user types: suggestions for a misspelt name and the edit distance behind them.
#include "suggest/suggest.h"

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(Suggest, Rules) {
  const std::string_view keys[] = {"editor.fontFamily", "editor.fontSize", "terminal.integrated.fontSize", "abc",
                                   "abd"};
  // Both fontSize keys end with the typed text, but this one is 7 insertions away and the terminal
  // one 20.
  EXPECT_EQ(suggest::suggest("fontSize", keys), "editor.fontSize");
  EXPECT_EQ(suggest::suggest("FONTSIZE", keys), "editor.fontSize");
  EXPECT_EQ(suggest::suggest("editor.fontsise", keys), "editor.fontSize");
  EXPECT_EQ(suggest::suggest("abe", keys), "abc");  // equally close: the earlier wins
  EXPECT_EQ(suggest::suggest("xyz", keys), std::nullopt);
  // The literal is split because D is a hex digit, which the \x89 escape would otherwise take in.
  EXPECT_EQ(suggest::suggest("\xC3\x89"
                             "DITOR.FONTSIZE",
                             keys),
            "editor.fontSize");  // Unicode lower case
  EXPECT_EQ(suggest::suggest("x", {}), std::nullopt);
}

// The length runs from 0 to max_len inclusive, so empty texts come up too.
std::u32string random_text(std::mt19937 &rng, size_t max_len) {
  std::u32string s(rng() % (max_len + 1), U'a');
  for (char32_t &c : s) c = U"abcé😀"[rng() % 5];
  return s;
}

TEST(Suggest, DistanceMatchesTheTable) {
  // d[i][j] is the fewest edits turning the first i characters of a into the first j of b; for
  // "ab" and "b", d[2][1] = d[1][0] + 0 = 1.
  auto reference = [](const std::u32string &a, const std::u32string &b) {
    std::vector<std::vector<int64_t>> d(a.size() + 1, std::vector<int64_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); i++) d[i][0] = int64_t(i);
    for (size_t j = 0; j <= b.size(); j++) d[0][j] = int64_t(j);
    for (size_t i = 1; i <= a.size(); i++)
      for (size_t j = 1; j <= b.size(); j++)
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    return d[a.size()][b.size()];
  };
  auto utf8 = [](const std::u32string &s) {
    std::string out;
    // The cast to char holds only because the other letters random_text draws are ASCII.
    for (char32_t c : s) out += c == U'é' ? "\xC3\xA9" : c == U'😀' ? "\xF0\x9F\x98\x80" : std::string(1, char(c));
    return out;
  };
  // The fixed seed repeats the same texts each run, so a failing pair comes back.
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; i++) {
    // Both longer limits apply together on every 15th round.
    std::u32string a = random_text(rng, i % 3 == 0 ? 90 : 20), b = random_text(rng, i % 5 == 0 ? 80 : 64);
    ASSERT_EQ(suggest::edit_distance(utf8(a), utf8(b)), reference(a, b)) << utf8(a) << " / " << utf8(b);
  }
  EXPECT_EQ(suggest::edit_distance("\xFF", "\xFE"), 0);  // both are U+FFFD
}

}
