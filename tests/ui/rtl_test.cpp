// Right-to-left boxes of a row, their geometry (left edge, selection spans, hit testing) and the
// classification of single clusters, with a stand-in shaper that gives every cluster one glyph
// of one cell, laid out right to left.
#include "ui/rtl.h"

#include "editor/clusters.h"
#include "editor/columns.h"
#include "text/buffer.h"
#include "ui/view_frame.h"
#include "view_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>

namespace {

fonts::Fitted fake_fit(const ui::View &view, std::string_view text, int64_t cells, float) {
  auto line = std::make_shared<fonts::Line>();
  std::vector<int64_t> starts;
  for (int64_t at = 0; at < int64_t(text.size());) {
    starts.push_back(at);
    at += std::max<int64_t>(editor::cluster_at(text, at).len, 1);
  }
  // Visual order: the last cluster leftmost.
  for (size_t i = starts.size(); i-- > 0;)
    line->glyphs.push_back({nullptr, 1, uint32_t(starts[i]), double(view.cell_width) * double(starts.size() - 1 - i), 0,
                            double(view.cell_width), true});
  line->width = double(view.cell_width) * double(starts.size());
  fonts::Fitted f;
  f.line = line;
  f.slack = double(view.cell_width) * double(cells) - line->width;
  return f;
}

struct Rtl_Test : view_fixture::View_Fixture {
  ui::Rtl_Fit saved = ui::rtl_fit;

  void open(const std::string &text, int64_t wrap = 0) {
    ui::rtl_fit = fake_fit;
    open_view(text, 100, 2000, 400);
    view.wrap_column = wrap;
    ui::view_layout(view, 1);
  }
  void TearDown() override {
    ui::rtl_fit = saved;
    close_view();
  }
  const std::vector<ui::Rtl_Box> &boxes(size_t row = 0) { return ui::rtl_boxes_of(view, view.rows.at(row)); }
};

const std::string HEB = "\u05E9\u05DC\u05D5\u05DD";  // four letters, two bytes each

TEST_F(Rtl_Test, LeftToRightRowsHaveNoBoxes) {
  open("plain text here\nnaïve café — 漢字 😀");
  EXPECT_TRUE(boxes(0).empty());
  EXPECT_TRUE(boxes(1).empty());
}

TEST_F(Rtl_Test, AHebrewWordIsOneBoxOnItsOwnCells) {
  open("ab " + HEB + " cd");
  ASSERT_EQ(boxes().size(), 1u);
  const ui::Rtl_Box &b = boxes()[0];
  EXPECT_EQ(b.start, 3);
  EXPECT_EQ(b.end, 11);
  EXPECT_EQ(b.cells, 4) << "the cells of its clusters on the grid";
  ASSERT_EQ(b.items.size(), 4u);
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(b.items[i].start, 3 + 2 * int64_t(i));
    EXPECT_EQ(b.items[i].end, 5 + 2 * int64_t(i));
    EXPECT_TRUE(b.items[i].rtl);
    // The first letter in reading order is the rightmost.
    EXPECT_FLOAT_EQ(b.items[i].x0, 10.0f * float(3 - i));
    EXPECT_FLOAT_EQ(b.items[i].x1, 10.0f * float(4 - i));
  }
  const ui::View_Row &row = view.rows[0];
  EXPECT_FLOAT_EQ(ui::box_left(view, row, b), ui::column_x(view, 3));
  // Text after the box stays on its columns.
  EXPECT_FLOAT_EQ(ui::view_offset_pos(view, 12).x, ui::column_x(view, 8));
}

TEST_F(Rtl_Test, DigitsAfterRightToLeftLettersJoinTheirBox) {
  open("ab " + HEB + " 123 cd");
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].start, 3);
  EXPECT_EQ(boxes()[0].end, 15);
}

TEST_F(Rtl_Test, MarksAndNeutralisedControlsGoThroughTheAlgorithm) {
  open("ab\u200Fcd\nab\u202E" + HEB + "\u202Ccd");
  EXPECT_FALSE(boxes(0).empty()) << "a right-to-left mark alone";
  // An override does not reverse the text around it: only the Hebrew letters form a box.
  ASSERT_EQ(boxes(1).size(), 1u);
  const int64_t line1 = editor::line_start(ed, 1);
  EXPECT_LE(boxes(1)[0].start, line1 + 5);
  EXPECT_GE(boxes(1)[0].start, line1 + 2);
  EXPECT_GE(boxes(1)[0].end, line1 + 13);
  EXPECT_LE(boxes(1)[0].end, line1 + 16);
}

TEST_F(Rtl_Test, VeryLongLinesHaveNoBoxes) {
  const std::string head = "\u05D0";
  open(head + std::string(65536 - head.size(), 'a') + "\n" + head + std::string(65535 - head.size(), 'a'));
  ASSERT_GE(view.rows.size(), 2u);
  EXPECT_TRUE(boxes(0).empty()) << "65,536 bytes";
  EXPECT_EQ(boxes(1).size(), 1u) << "65,535 bytes";
}

TEST_F(Rtl_Test, WrappedRowsGetTheirOwnBoxes) {
  std::string text;
  for (int i = 0; i < 30; i++) text += "\u05D0";
  open(text, 20);
  ASSERT_GE(view.rows.size(), 2u);
  ASSERT_EQ(boxes(0).size(), 1u);
  ASSERT_EQ(boxes(1).size(), 1u);
  EXPECT_EQ(boxes(0)[0].end, view.rows[0].end) << "a box never crosses a row boundary";
  EXPECT_EQ(boxes(1)[0].start, view.rows[1].start);
  EXPECT_EQ(boxes(1)[0].cells, 10);
}

TEST_F(Rtl_Test, HitTestingInsideABox) {
  open("ab " + HEB + " cd");
  const float left = ui::column_x(view, 3);
  // On the boundary between the first two letters: the end of the first, trailing_hit cleared.
  ui::Hit h = ui::hit_test(view, left + 30, 5);
  EXPECT_EQ(h.offset, 5);
  EXPECT_FALSE(view.trailing_hit);
  // Nearer the start edge of the first letter (the box's right edge): its start, trailing_hit set.
  h = ui::hit_test(view, left + 39, 5);
  EXPECT_EQ(h.offset, 3);
  EXPECT_TRUE(view.trailing_hit);
  // Outside the box, column arithmetic.
  h = ui::hit_test(view, ui::column_x(view, 8), 5);
  EXPECT_EQ(h.offset, 12);
  EXPECT_FALSE(view.trailing_hit);
}

TEST_F(Rtl_Test, SelectionSpansCoverAWholeBoxEdgeToEdge) {
  open("ab " + HEB + " cd");
  const ui::View_Row &row = view.rows[0];
  std::vector<ui::Span_X> all = ui::range_x(view, row, 0, 13);
  ASSERT_EQ(all.size(), 1u) << "merged with the left-to-right spans that touch it";
  EXPECT_FLOAT_EQ(all[0].x0, ui::column_x(view, 0));
  EXPECT_FLOAT_EQ(all[0].x1, ui::column_x(view, 9));
  // The first letter alone: the rightmost cell of the box.
  std::vector<ui::Span_X> one = ui::range_x(view, row, 3, 5);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_FLOAT_EQ(one[0].x0, ui::column_x(view, 6));
  EXPECT_FLOAT_EQ(one[0].x1, ui::column_x(view, 7));
  // The caret after the first letter sits at its trailing (left) edge.
  EXPECT_FLOAT_EQ(ui::caret_x(view, row, 5), ui::column_x(view, 6));
}

TEST_F(Rtl_Test, StyleSpansOfABox) {
  open("ab " + HEB + " cd");
  const ui::Rtl_Box &b = boxes()[0];
  const uint32_t c[] = {1, 1, 2, 1};
  std::vector<ui::Style_Span> s = ui::box_styles(b, c);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].lo, 0);
  EXPECT_EQ(s[0].hi, 4);
  EXPECT_EQ(s[1].colour, 2u);
  EXPECT_EQ(s[2].hi, int64_t(b.text.size()));
}

TEST(Cluster_Paint, Kinds) {
  struct Case {
    const char *what;
    std::string text;
    ui::Cluster_Kind kind;
    int64_t cells;
  } cases[] = {
      {"a tab", "\t", ui::Cluster_Kind::Tab, 0},
      {"a letter", "a", ui::Cluster_Kind::Text, 1},
      {"a wide character", "\u6F22", ui::Cluster_Kind::Text, 2},
      {"a control character", "\x01", ui::Cluster_Kind::Label, -1},
      {"a letter with a combining mark", "e\u0301", ui::Cluster_Kind::Shaped, 1},
      {"an emoji with a skin tone", "\U0001F44D\U0001F3FD", ui::Cluster_Kind::Shaped, 2},
  };
  for (const Case &c : cases) {
    ui::Cluster_Paint p = ui::cluster_paint(c.text, 0);
    EXPECT_EQ(p.kind, c.kind) << c.what;
    EXPECT_EQ(p.size, int64_t(c.text.size())) << c.what;
    if (c.cells >= 0) {
      EXPECT_EQ(p.cells, c.cells) << c.what;
    }
  }
}

TEST(Shaped_Text, LabelsAndDottedCircles) {
  std::string display;
  std::vector<std::pair<int64_t, int64_t>> clusters;
  EXPECT_TRUE(ui::shaped_text("abc", &clusters, display).empty());
  EXPECT_EQ(display, "abc");
  EXPECT_EQ(clusters.size(), 3u);
  clusters.clear();
  auto labels = ui::shaped_text("\u0301x", &clusters, display);
  EXPECT_TRUE(labels.empty());
  EXPECT_EQ(display.rfind("\u25CC", 0), 0u) << "a lone mark is shown on a dotted circle";
  clusters.clear();
  labels = ui::shaped_text("a\x01z", &clusters, display);
  ASSERT_EQ(labels.size(), 1u);
  const std::string label = editor::label_text(1).text;
  EXPECT_EQ(display, "a\u2066" + label + "\u2069z");
  EXPECT_EQ(display.substr(size_t(labels[0].first), size_t(labels[0].second - labels[0].first)), label);
  ASSERT_EQ(clusters.size(), 3u);
  EXPECT_EQ(clusters[2].first, 2);
  EXPECT_EQ(clusters[2].second, int64_t(display.size()) - 1);
}

}
