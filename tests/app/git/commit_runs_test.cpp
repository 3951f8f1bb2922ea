// The shown and folded stretches of a commit tab's section, from the hunks of the program's own
// line diff over small generated texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/git/commit_runs.h"

namespace {

// Lines "1" … "n", each ending in a line feed.
std::vector<std::string> numbered(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; i++) lines.push_back(std::to_string(i) + "\n");
  return lines;
}

std::string joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &l : lines) text += l;
  return text;
}

struct Run_Case {
  const char *what;
  int lines;                  // of the old text, numbered
  std::vector<int> changed;   // zero-based lines rewritten in the new text
  std::vector<int> inserted;  // three lines inserted before each of these
  std::vector<int64_t> expanded;
  std::vector<app::Diff_Run> want;
};

std::string shown(const std::vector<app::Diff_Run> &runs) {
  std::string s;
  for (const app::Diff_Run &r : runs)
    s += "{" + std::to_string(r.start) + "," + std::to_string(r.count) + (r.folded ? ",folded} " : "} ");
  return s;
}

TEST(Diff_Runs, ContextFoldsAndOpenedStretches) {
  const Run_Case cases[] = {
      {"a change at line 0 has no context above; the rest of 20 lines is 16 hidden rows",
       20,
       {0},
       {},
       {},
       {{0, 4, false}, {4, 16, true}}},
      {"changes 4 lines apart share one shown run", 20, {5, 9}, {}, {}, {{0, 2, true}, {2, 11, false}, {13, 7, true}}},
      {"7 unchanged rows between two changes leave one row, not folded",
       20,
       {5, 13},
       {},
       {},
       {{0, 2, true}, {2, 7, false}, {9, 1, false}, {10, 7, false}, {17, 3, true}}},
      {"8 unchanged rows leave two, folded",
       20,
       {5, 14},
       {},
       {},
       {{0, 2, true}, {2, 7, false}, {9, 2, true}, {11, 7, false}, {18, 2, true}}},
      {"opening one stretch leaves the others folded",
       20,
       {5, 14},
       {},
       {9},
       {{0, 2, true}, {2, 7, false}, {9, 2, false}, {11, 7, false}, {18, 2, true}}},
      {"inserted lines add display rows", 20, {}, {10}, {}, {{0, 7, true}, {7, 9, false}, {16, 7, true}}},
      {"a change on the last line of a text ending in a line feed", 10, {9}, {}, {}, {{0, 6, true}, {6, 4, false}}},
  };
  for (const Run_Case &c : cases) {
    std::vector<std::string> old_lines = numbered(c.lines), new_lines = old_lines;
    for (int k : c.changed) new_lines[size_t(k)] = "changed\n";
    for (auto it = c.inserted.rbegin(); it != c.inserted.rend(); ++it)
      new_lines.insert(new_lines.begin() + *it, {"new a\n", "new b\n", "new c\n"});
    const std::string old_text = joined(old_lines), new_text = joined(new_lines);
    std::pmr::vector<git::Hunk> hunks = git::diff_lines(old_text, new_text);
    std::vector<app::Diff_Run> runs;
    app::diff_runs(hunks, int64_t(git::line_starts(old_text).size()) - 1, c.expanded, runs);
    EXPECT_EQ(runs, c.want) << c.what << ": " << shown(runs);
  }
}

TEST(Diff_Runs, AddedAndDeletedFilesHaveNoStrayRow) {
  const std::string text = "x\ny\n";
  struct Case {
    const char *what;
    std::string old_text, new_text;
    std::vector<app::Diff_Run> want;
  };
  const Case cases[] = {
      {"added", "", text, {{0, 2, false}}},
      {"deleted", text, "", {{0, 2, false}}},
      {"added without a final line feed", "", "x\ny", {{0, 2, false}}},
  };
  for (const Case &c : cases) {
    std::pmr::vector<git::Hunk> hunks = git::diff_lines(c.old_text, c.new_text);
    std::vector<app::Diff_Run> runs;
    app::diff_runs(hunks, int64_t(git::line_starts(c.old_text).size()) - 1, {}, runs);
    EXPECT_EQ(runs, c.want) << c.what << ": " << shown(runs);
  }
}

}
