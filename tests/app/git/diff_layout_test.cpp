// The side-by-side layout of a diff: line tables, padding and bands from hunks, the changed words
// of paired lines at word boundaries, and the walk between display rows and lines.
#include <gtest/gtest.h>

#include <string>

#include "app/git/diff_layout.h"
#include "ui/widgets.h"

namespace diff_layout_test {

// A mark's start and end are byte offsets into the whole text, with end exclusive, so s must be
// the text of the mark's own side: old_text for left spans, new_text for right ones.
std::string_view text_of(std::string_view s, const ui::Range_Mark &m) {
  return s.substr(size_t(m.start), size_t(m.end - m.start));
}

// An offset is where a line starts, while a span also leaves out the line's ending. "a\r\nb\r\n"
// gives offsets 0 and 3, spans 0 to 1 and 3 to 4, then the empty span at 6.
TEST(Diff_Layout, LineTables) {
  struct Case {
    const char *what;
    std::string text;
    std::vector<int64_t> offsets;
    std::vector<std::pair<int64_t, int64_t>> spans;  // of lines 0 … offsets.size() (one beyond)
  } cases[] = {
      {"empty text has no lines", "", {}, {{0, 0}}},
      {"one line without a final feed", "ab", {0}, {{0, 2}, {2, 2}}},
      {"a final feed starts no line", "ab\n", {0}, {{0, 2}, {3, 3}}},
      {"a lone feed is one empty line", "\n", {0}, {{0, 0}, {1, 1}}},
      {"carriage return before the feed is left out", "a\r\nb\r\n", {0, 3}, {{0, 1}, {3, 4}, {6, 6}}},
      {"a lone carriage return at the end stays out too", "a\nb\r", {0, 2}, {{0, 1}, {2, 3}, {4, 4}}},
      {"blank lines", "\n\nx", {0, 1, 2}, {{0, 0}, {1, 1}, {2, 3}, {3, 3}}},
  };
  for (const Case &c : cases) {
    std::vector<int64_t> got = app::line_offsets(c.text);
    EXPECT_EQ(got, c.offsets) << c.what;
    // Walks spans rather than offsets, because spans has one entry more: the line past the last
    // must give an empty span at the text's size instead of reading beyond the table.
    for (size_t i = 0; i < c.spans.size(); i++) {
      app::Byte_Span s = app::line_span(c.text, got, int64_t(i));
      EXPECT_EQ(std::make_pair(s.start, s.end), c.spans[i]) << c.what << ", line " << i;
    }
  }
}

// The shared bytes of foo(bar) and foo(baz) run to "foo(ba", but the prefix must retreat to 4 so
// that the whole word is marked. With the suffix ")" of 1 byte, 8 - 5 leaves the 3 bytes of "bar".
TEST(Diff_Layout, ChangedWordsAtWordBoundaries) {
  struct Case {
    const char *what;
    std::string old_line, new_line;
    std::string old_middle, new_middle;
  } cases[] = {
      {"a word changed at its end is highlighted whole", "foo(bar)", "foo(baz)", "bar", "baz"},
      {"only the digits", "a = 1", "a = 2", "1", "2"},
      {"a non-ASCII letter takes its whole word", "x = caf\xc3\xa9;", "x = caf\xc3\xa8;", "caf\xc3\xa9", "caf\xc3\xa8"},
      {"a shared non-ASCII suffix inside a word is no boundary", "a\xc3\xa9", "b\xc3\xa9", "a\xc3\xa9", "b\xc3\xa9"},
      {"a word grown at its end", "call(foo)", "call(foobar)", "foo", "foobar"},
      {"an inserted word leaves the old side empty", "f(a)", "f(a, b)", "", ", b"},
      {"the first word changed", "alpha beta", "gamma beta", "alpha", "gamma"},
      {"a change between two words", "x.y", "x->y", ".", "->"},
      {"identical middles of differing lengths", "ab ab", "ab ab ab", "", " ab"},
  };
  for (const Case &c : cases) {
    app::Changed_Middle m = app::changed_middle(c.old_line, c.new_line);
    // Prefix and suffix may not overlap in the shorter line. "ab ab" against "ab ab ab" needs them
    // to sum to 5, leaving 0 old bytes and 3 new ones; a larger sum would wrap the unsigned
    // length.
    std::string a = c.old_line.substr(size_t(m.prefix), c.old_line.size() - size_t(m.prefix + m.suffix));
    std::string b = c.new_line.substr(size_t(m.prefix), c.new_line.size() - size_t(m.prefix + m.suffix));
    EXPECT_EQ(a, c.old_middle) << c.what;
    EXPECT_EQ(b, c.new_middle) << c.what;
  }
}

// Hunks from the program's own diff of two small texts, as the tab builds them.
struct Built {
  // Both texts are kept beside the layout because its spans are offsets that mean nothing without
  // them.
  std::string old_text, new_text;
  app::Diff_Layout layout;
  // The diff reads the members, since the parameters are already moved from by the time the body
  // runs.
  Built(std::string a, std::string b) : old_text(std::move(a)), new_text(std::move(b)) {
    std::pmr::vector<git::Hunk> hunks = git::diff_lines(old_text, new_text);
    app::diff_layout_build(layout, hunks, old_text, new_text);
  }
};

TEST(Diff_Layout, PadsBandsAndSpans) {
  // Expected colours come from the current look, so the checks depend on the opacities alone: 0.15
  // for a line's band, 0.35 for the changed words on it.
  const uint32_t deleted = ui::gui_rgba(ui::look().editor.git_deleted);
  const uint32_t added = ui::gui_rgba(ui::look().editor.git_added);
  {
    // Three lines added after line 1: the left side waits three rows before its line 2.
    Built b("a\nb\nc\n", "a\nb\nx\ny\nz\nc\n");
    ASSERT_EQ(b.layout.hunks.size(), 1u);
    EXPECT_TRUE(b.layout.left_bands.empty());
    ASSERT_EQ(b.layout.left_pads.size(), 1u);
    EXPECT_EQ(b.layout.left_pads[0].line, 2);
    EXPECT_EQ(b.layout.left_pads[0].count, 3);
    EXPECT_TRUE(b.layout.right_pads.empty());
    ASSERT_EQ(b.layout.right_bands.size(), 1u);
    // Lines count from 0 and last_line is inclusive, so x, y and z are 2 to 4.
    EXPECT_EQ(b.layout.right_bands[0].first_line, 2);
    EXPECT_EQ(b.layout.right_bands[0].last_line, 4);
    EXPECT_EQ(b.layout.right_bands[0].colour, ui::scale_alpha(added, 0.15f));
    EXPECT_TRUE(b.layout.left_spans.empty() && b.layout.right_spans.empty());
    // Both sides must be equally tall or the panes would drift apart: 3 lines plus 3 pads on the
    // left, 6 lines on the right.
    EXPECT_EQ(app::display_rows(b.layout.left_pads, 3), app::display_rows(b.layout.right_pads, 6));
  }
  {
    // Two lines changed into one: paired first lines get word spans, the right side one pad.
    Built b("k\nfoo(bar)\nextra\nk\n", "k\nfoo(baz)\nk\n");
    ASSERT_EQ(b.layout.left_bands.size(), 1u);
    EXPECT_EQ(b.layout.left_bands[0].first_line, 1);
    EXPECT_EQ(b.layout.left_bands[0].last_line, 2);
    EXPECT_EQ(b.layout.left_bands[0].colour, ui::scale_alpha(deleted, 0.15f));
    ASSERT_EQ(b.layout.right_pads.size(), 1u);
    EXPECT_EQ(b.layout.right_pads[0].line, 2);
    EXPECT_EQ(b.layout.right_pads[0].count, 1);
    // "extra" has no partner on the right, so it gets the band but no word span.
    ASSERT_EQ(b.layout.left_spans.size(), 1u);
    ASSERT_EQ(b.layout.right_spans.size(), 1u);
    EXPECT_EQ(text_of(b.old_text, b.layout.left_spans[0]), "bar");
    EXPECT_EQ(text_of(b.new_text, b.layout.right_spans[0]), "baz");
    EXPECT_EQ(b.layout.left_spans[0].colour, ui::scale_alpha(deleted, 0.35f));
    EXPECT_EQ(b.layout.right_spans[0].colour, ui::scale_alpha(added, 0.35f));
  }
  {
    // A file added from nothing: the whole left side is padding before its end.
    Built b("", "one\ntwo\n");
    ASSERT_EQ(b.layout.left_pads.size(), 1u);
    EXPECT_EQ(b.layout.left_pads[0].line, 0);
    EXPECT_EQ(b.layout.left_pads[0].count, 2);
    EXPECT_TRUE(b.layout.left_bands.empty());
  }
  {
    // A rebuild starts afresh.
    Built b("a\nb\n", "a\nc\n");
    std::pmr::vector<git::Hunk> none;
    app::diff_layout_build(b.layout, none, b.old_text, b.old_text);
    EXPECT_TRUE(b.layout.hunks.empty() && b.layout.left_bands.empty() && b.layout.right_bands.empty() &&
                b.layout.left_spans.empty() && b.layout.right_spans.empty());
  }
}

TEST(Diff_Layout, RowsThroughPadding) {
  // Two pad blocks: 2 rows before line 0, 3 rows before line 4; 6 lines.
  const std::vector<ui::Filler> pads = {{0, 2}, {4, 3}};
  struct Case {
    int64_t row, line, above;
  } cases[] = {
      {0, 0, 2}, {1, 0, 1}, {2, 0, 0}, {3, 1, 0}, {5, 3, 0}, {6, 4, 3}, {8, 4, 1}, {9, 4, 0}, {10, 5, 0},
  };
  for (const Case &c : cases) {
    app::Row_Place p = app::row_place(pads, c.row);
    EXPECT_EQ(p.line, c.line) << "row " << c.row;
    EXPECT_EQ(p.pads_above, c.above) << "row " << c.row;
  }
  for (int64_t line = 0; line < 6; line++) {
    app::Row_Place p = app::row_place(pads, app::display_row(pads, line));
    EXPECT_EQ(p.line, line);
    EXPECT_EQ(p.pads_above, 0);
  }
  EXPECT_EQ(app::display_rows(pads, 6), 11);
}

}
