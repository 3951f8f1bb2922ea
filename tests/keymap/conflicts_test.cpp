// The conflicts of a binding: the other bindings of its chord, less those whose clause provably
// excludes its own; computed one binding at a time and for the whole key map at once.
#include "keymap/conflicts.h"

#include <gtest/gtest.h>

namespace {

TEST(Conflicts, OnlyClausesThatProvablyExcludeEachOtherKeepBindingsOfAChordApart) {
  struct Case {
    const char *a, *b;
    bool exclude;
  } cases[] = {
      {"activeEditorIsPinned", "!activeEditorIsPinned", true},
      {"!(a && b)", "a && b", true},
      {"x == 1", "x != 1", true},
      {"x in list", "x not in list", true},
      {"true", "false", true},
      {"x == 1", "x != 2", false},
      {"a", "!b", false},
      {"a && b", "!a", false},  // cannot both hold, but not provably by these rules
      {"", "!a", false},
  };
  for (const Case &c : cases) {
    keymap::Keymap map;
    ASSERT_TRUE(keymap::bind(map, "ctrl+t", "one", c.a));
    ASSERT_TRUE(keymap::bind(map, "ctrl+t", "two", c.b));
    ASSERT_TRUE(keymap::bind(map, "ctrl+k ctrl+t", "three", ""));
    ASSERT_TRUE(keymap::bind(map, "ctrl+t", "four", ""));
    EXPECT_EQ(keymap::clauses_exclude(map.bindings[0], map.bindings[1]), c.exclude) << c.a << " / " << c.b;
    std::vector<int64_t> expected = c.exclude ? std::vector<int64_t>{3} : std::vector<int64_t>{1, 3};
    EXPECT_EQ(keymap::conflicts(map, 0), expected) << c.a << " / " << c.b;
    EXPECT_EQ(keymap::conflicts(map, 3), (std::vector<int64_t>{0, 1})) << "no clause: every binding of the chord";
    std::vector<std::vector<int64_t>> all = keymap::all_conflicts(map);
    for (size_t k = 0; k < map.bindings.size(); k++) EXPECT_EQ(all[k], keymap::conflicts(map, k)) << k;
    EXPECT_TRUE(keymap::conflicts(map, 2).empty()) << "another chord";
    const uint64_t version = map.version;
    ASSERT_TRUE(keymap::bind(map, "ctrl+t", "five", ""));
    EXPECT_GT(map.version, version) << "a change gives the key map a new version";
  }
}

}
