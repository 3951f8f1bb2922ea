// Which statements a run of an SQL tab takes: the statement at a bare cursor, a selection's
// statements at document offsets, or the whole script.
#include <gtest/gtest.h>

#include "app/database/sql_tab.h"

namespace {

// Each case cuts the text with the spans sql_pick returns and compares the pieces, so an
// expectation reads as SQL instead of offsets. A bare cursor is passed as an anchor equal to its
// head. The spans' own numbers are checked once, in the selection test.
std::vector<std::string> picked(std::string_view text, int64_t anchor, int64_t head, bool whole = false) {
  std::vector<std::string> out;
  for (const db::Span &s : app::sql_pick(text, anchor, head, whole))
    out.emplace_back(text.substr(size_t(s.start), size_t(s.end - s.start)));
  return out;
}

TEST(SqlPick, StatementAtTheCursor) {
  const std::string two = "select 1;\nselect 2;\n";
  struct Row {
    const char *what;
    std::string text;
    int64_t cursor;
    std::vector<std::string> want;
  };
  const Row rows[] = {
      {"end of line 1", two, 9, {"select 1"}},
      {"start of line 2", two, 10, {"select 2"}},
      {"empty line 3: the last statement", two, 20, {"select 2"}},
      {"inside the first", two, 3, {"select 1"}},
      {"after the semicolon and spaces on the same line", "select 1;   \nselect 2;", 12, {"select 1"}},
      {"a blank line between: the statement below", "select 1;\n\n\nselect 2;", 10, {"select 2"}},
      {"before everything", "\n\n  select 3;", 0, {"select 3"}},
      {"comments only", "-- nothing\n/* here */", 3, {}},
      {"empty", "", 0, {}},
  };
  for (const Row &r : rows) EXPECT_EQ(picked(r.text, r.cursor, r.cursor), r.want) << r.what;
}

TEST(SqlPick, SelectionAndWholeScript) {
  const std::string script = "select 1; select 2; select 3;";
  auto spans = app::sql_pick(script, 10, 19, false);  // "select 2;" selected
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].start, 10);
  EXPECT_EQ(spans[0].end, 18);
  // The end is exclusive and stops before the semicolon at 18; next lies just past it.
  EXPECT_EQ(spans[0].next, 19);
  EXPECT_EQ(picked(script, 19, 10), std::vector<std::string>{"select 2"}) << "a selection made backwards";
  EXPECT_EQ(picked(script, 0, 19), (std::vector<std::string>{"select 1", "select 2"}));
  // The cursor at 12 is inside "select 2", which alone would be taken without the whole flag.
  EXPECT_EQ(picked(script, 12, 12, true), (std::vector<std::string>{"select 1", "select 2", "select 3"}));
  EXPECT_EQ(picked(script, 0, 5, true).size(), 3u) << "the whole script ignores the selection";
}

}  // namespace
