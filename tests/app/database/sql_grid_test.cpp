// The results panel's grid without a window: widths from sampled rows, the cursor and selection,
// the copied text of a selection, closing result tabs, the strip's status, durations and the
// divider's split of the pane.
#include "app/database/sql_grid.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/database/sql_tab.h"
#include "db/result.h"
#include "db/result_builder.h"
#include "db/row_order.h"

namespace {

using db_test::make_result;
using db_test::Value;

// Every byte is 7 pixels wide.
float seven(std::string_view t) { return 7.0f * float(t.size()); }

db::Statement_Result statement(std::unique_ptr<db::Result> r, bool select = true) {
  db::Statement_Result s;
  s.result = std::move(r);
  s.is_select = select;
  s.text = "SELECT 1";
  return s;
}

TEST(Sql_Grid, FormatElapsed) {
  struct Case {
    int64_t ns;
    const char *text;
  };
  const Case cases[] = {{500'000, "0.50 ms"},      {5'000'000, "5.0 ms"},          {250'000'000, "250 ms"},
                        {2'500'000'000, "2.50 s"}, {125'000'000'000, "2 min 5 s"}, {0, "0.00 ms"},
                        {999'000, "1.00 ms"},      {59'999'000'000, "60.00 s"},    {60'000'000'000, "1 min 0 s"}};
  for (const Case &c : cases) EXPECT_EQ(app::format_elapsed(c.ns), c.text) << c.ns;
}

TEST(Sql_Grid, WidthsComeFromTheNameAndSampledRowsWithinLimits) {
  // 1,000 rows: every fifth row is sampled, and the last.
  std::vector<std::vector<Value>> rows(1000, std::vector<Value>{"a", "x", std::nullopt, "1"});
  rows[5][1] = std::string(20, 'w');                                           // sampled: 140 + 16
  rows[7][0] = std::string(30, 'w');                                           // not sampled
  rows[999][2] = "long line\nsecond line that is much longer than the first";  // the last row; first line only
  rows[10][3] = std::string(600, 'n');                                         // wider than the limit
  auto r = make_result({{"id"}, {"name"}, {"nothing"}, {"n", db::Value_Kind::Number}}, rows);
  db::Statement_Result run = statement(std::move(r));
  app::Sql_Grid g = app::grid_make(run, 1, seven);
  ASSERT_EQ(g.widths.size(), 4u);
  EXPECT_EQ(g.widths[0], 34 + 16);   // "id" + 20; row 7's long cell is not sampled
  EXPECT_EQ(g.widths[1], 140 + 16);  // row 5's cell
  EXPECT_EQ(g.widths[2], 69 + 16);   // "nothing" + 20 beats "NULL" and the last row's first line (63)
  EXPECT_EQ(g.widths[3], 360);       // at most 360
}

TEST(Sql_Grid, AHeaderKeepsItsWholeNameBesideTheSortMark) {
  // The header's font is wider than the cells' (bold): its name fits within the header's 8 on the
  // left and the sort mark's 24 on the right.
  auto r = make_result({{"weight"}, {"n"}}, {{"1", std::string(20, 'w')}});
  db::Statement_Result run = statement(std::move(r));
  app::Sql_Grid g = app::grid_make(run, 1, nullptr);
  app::grid_measure(g, seven, [](std::string_view t) { return 9.0f * float(t.size()); });
  ASSERT_EQ(g.widths.size(), 2u);
  EXPECT_EQ(g.widths[0], 54 + 8 + 24);  // "weight" in the header's font
  EXPECT_EQ(g.widths[1], 140 + 16);     // a wider cell still decides
}

TEST(Sql_Grid, MovingTheCursorAndSelecting) {
  auto r = make_result({{"a"}, {"b"}, {"c"}}, {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}});
  db::Statement_Result run = statement(std::move(r));
  app::Sql_Grid g = app::grid_make(run, 1, seven);
  // Down without a selection selects the first cell and does not move.
  app::grid_move(g, 1, 0, false);
  EXPECT_TRUE(g.selecting);
  EXPECT_EQ(g.cursor_row, 0);
  EXPECT_EQ(g.cursor_column, 0);
  app::grid_move(g, 1, 1, false);
  EXPECT_EQ(g.cursor_row, 1);
  EXPECT_EQ(g.anchor_row, 1);
  app::grid_move(g, 5, 5, true);  // clamped; the anchor stays
  EXPECT_EQ(g.cursor_row, 2);
  EXPECT_EQ(g.cursor_column, 2);
  EXPECT_EQ(g.anchor_column, 1);
  EXPECT_EQ(app::grid_selection_text(g, true), "b\tc\n5\t6\n8\t9");
  EXPECT_TRUE(app::cell_selected(g, 1, 1));
  EXPECT_FALSE(app::cell_selected(g, 0, 1));
  EXPECT_FALSE(app::cell_selected(g, 1, 0));
  app::grid_select_all(g);
  EXPECT_EQ(app::grid_selection_text(g, false), "1\t2\t3\n4\t5\t6\n7\t8\t9");
  // A filter that hides rows: selections are of display rows.
  std::strcpy(g.filter, "5");
  app::grid_reorder(g);
  EXPECT_FALSE(g.selecting);
  EXPECT_EQ(app::grid_selection_text(g, false), "");
  app::grid_select_all(g);
  EXPECT_EQ(app::grid_selection_text(g, true), "a\tb\tc\n4\t5\t6");
  std::strcpy(g.filter, "zzz");
  app::grid_reorder(g);
  app::grid_move(g, 1, 0, false);
  EXPECT_FALSE(g.selecting);  // no visible row
}

TEST(Sql_Grid, ClosingResultTabs) {
  struct Case {
    int64_t grids, active, close;
    int64_t grids_after, active_after;
  };
  const Case cases[] = {
      {1, 0, 0, 0, 0},  // the only grid: MESSAGES
      {3, 2, 0, 2, 1},  // active after it moves back
      {3, 1, 1, 2, 1},  // the active one: the same position
      {3, 2, 2, 2, 1},  // the active last one: the new last
      {3, 0, 2, 2, 0},  // before it: unchanged
      {2, 2, 0, 1, 1},  // MESSAGES stays MESSAGES
      {2, 2, 2, 2, 2},  // MESSAGES cannot be closed
      {2, 0, -1, 2, 0},
  };
  for (const Case &c : cases) {
    app::Sql_State s;
    for (int64_t i = 0; i < c.grids; i++) {
      s.grids.emplace_back();
      s.grids.back().number = i + 1;
    }
    s.active = c.active;
    app::sql_close_result(s, c.close);
    EXPECT_EQ(int64_t(s.grids.size()), c.grids_after) << c.grids << " " << c.active << " " << c.close;
    EXPECT_EQ(s.active, c.active_after) << c.grids << " " << c.active << " " << c.close;
  }
}

TEST(Sql_Grid, StatusOfTheActiveGrid) {
  std::vector<std::vector<Value>> many(42, std::vector<Value>{"v"});
  auto r42 = make_result({{"a"}}, many);
  auto r1 = make_result({{"a"}}, {{"only"}});
  auto capped = make_result({{"a"}}, many);
  capped->truncated = true;
  app::Sql_State s;
  db::Statement_Result a = statement(std::move(r42)), b = statement(std::move(r1)), c = statement(std::move(capped));
  s.grids.push_back(app::grid_make(a, 1, seven));
  s.grids.push_back(app::grid_make(b, 2, seven));
  s.grids.push_back(app::grid_make(c, 3, seven));
  s.active = 0;
  EXPECT_EQ(app::results_status(s, 0), "42 rows");
  std::strcpy(s.grids[0].filter, "nothing");
  app::grid_reorder(s.grids[0]);
  EXPECT_EQ(app::results_status(s, 0), "0 of 42 rows");
  s.active = 1;
  EXPECT_EQ(app::results_status(s, 0), "1 row");
  s.active = 2;
  EXPECT_EQ(app::results_status(s, 0), "42+ rows");
  s.active = 3;
  EXPECT_EQ(app::results_status(s, 0), "");
}

// A result cut at the cap says that a sort or a filter worked on the rows held only; a whole
// result says nothing more.
TEST(Sql_Grid, StatusSaysASortOrFilterOfACutResultTookTheRowsHeld) {
  std::vector<std::vector<Value>> rows;
  for (int i = 0; i < 12345; i++) rows.push_back({std::to_string(i % 100)});
  struct Case {
    bool truncated;
    int64_t sort_column;
    uint8_t direction;
    const char *filter;
    const char *status;
  };
  const Case cases[] = {
      {true, -1, db::SORT_NONE, "", "12345+ rows"},
      {true, 0, db::SORT_DESCENDING, "", "12345+ rows \u00b7 sorted the 12,345 rows held"},
      {true, 0, db::SORT_NONE, "", "12345+ rows"},
      {true, -1, db::SORT_NONE, "99", "123 of 12345+ rows \u00b7 filtered the 12,345 rows held"},
      {true, 0, db::SORT_ASCENDING, "99", "123 of 12345+ rows \u00b7 sorted and filtered the 12,345 rows held"},
      {false, 0, db::SORT_ASCENDING, "99", "123 of 12345 rows"},
      {false, 0, db::SORT_ASCENDING, "", "12345 rows"},
  };
  for (const Case &c : cases) {
    auto r = make_result({{"n", db::Value_Kind::Number}}, rows);
    r->truncated = c.truncated;
    db::Statement_Result sr = statement(std::move(r));
    app::Sql_State s;
    s.grids.push_back(app::grid_make(sr, 1, seven));
    s.grids[0].sort_column = c.sort_column;
    s.grids[0].sort_direction = c.direction;
    std::strcpy(s.grids[0].filter, c.filter);
    app::grid_reorder(s.grids[0]);
    EXPECT_EQ(app::results_status(s, 0), c.status) << c.filter << " " << int(c.direction);
  }
}

TEST(Sql_Grid, ShownTextAndTooltip) {
  db::Cell null{{}, true};
  EXPECT_EQ(app::shown_text(null), "NULL");
  const std::string two_lines = "first\r\nsecond";
  EXPECT_EQ(app::shown_text({two_lines, false}), "first");
  const std::string long_cell(5000, 'q');
  EXPECT_EQ(app::shown_text({long_cell, false}).size(), 512u);
  const std::string tip = app::cell_tip(long_cell);
  EXPECT_EQ(tip, std::string(2000, 'q') + "\u2026");
  EXPECT_EQ(app::cell_tip(std::string(2000, 'q')), std::string(2000, 'q'));
  // A cut never splits a character: 511 ASCII bytes then "é" keeps 511.
  const std::string accent = std::string(511, 'a') + "\u00e9\u00e9";
  EXPECT_EQ(app::shown_text({accent, false}).size(), 511u);
}

TEST(Sql_Split, PanelHeightAndRatio) {
  struct Case {
    float height, ratio, panel;
  };
  const Case cases[] = {{1000, 0.45f, 450}, {1000, 0.05f, 74},  {100, 0.45f, 40}, {50, 0.9f, 30},
                        {1000, 0.9f, 900},  {1001, 0.45f, 450}, {134, 0.1f, 74}};
  for (const Case &c : cases)
    EXPECT_EQ(ui::results_panel_height(c.height, c.ratio), c.panel) << c.height << " " << c.ratio;
  EXPECT_FLOAT_EQ(ui::results_split_ratio(100, 1000, 600), 0.5f);
  EXPECT_FLOAT_EQ(ui::results_split_ratio(100, 1000, 1090), 0.1f);
  EXPECT_FLOAT_EQ(ui::results_split_ratio(100, 1000, 50), 0.9f);
}

}  // namespace
