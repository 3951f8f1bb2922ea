#include "editor/columns.h"

#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

using base::Line;
using base::Visual_Column;
using editor_test::Doc;

namespace {

TEST(Columns, ContentEndAndCarriageReturns) {
  Doc d("a\r\nb\rc\n\nlast");
  EXPECT_EQ(editor::content_end(d.ed, 0), 1);
  EXPECT_EQ(editor::content_end(d.ed, 1), 6);  // "b\rc": a lone carriage return is content
  EXPECT_EQ(editor::content_end(d.ed, 2), 7);  // empty line
  EXPECT_EQ(editor::content_end(d.ed, 3), 12);
  EXPECT_EQ(editor::grapheme_floor(d.ed, 2), 1);  // between the carriage return and the line feed
  EXPECT_EQ(editor::grapheme_floor(d.ed, 99), 12);
  Doc cr("\r\n");
  EXPECT_EQ(editor::content_end(cr.ed, 0), 0);
}

TEST(Columns, SteppingOverClusters) {
  // e + U+0301, then a flag pair, then x.
  Doc d("e\xCC\x81\xF0\x9F\x87\xA9\xF0\x9F\x87\xAAx\n");
  EXPECT_EQ(editor::next_grapheme(d.ed, 0), 3);
  EXPECT_EQ(editor::prev_grapheme(d.ed, 3), 0);
  EXPECT_EQ(editor::grapheme_floor(d.ed, 1), 0);
  EXPECT_EQ(editor::grapheme_floor(d.ed, 2), 0);
  EXPECT_EQ(editor::next_grapheme(d.ed, 3), 11);
  EXPECT_EQ(editor::grapheme_floor(d.ed, 7), 3);  // between the two regional indicators
  EXPECT_EQ(editor::prev_grapheme(d.ed, 11), 3);
  EXPECT_EQ(editor::next_grapheme(d.ed, 12), 12);  // at the content end: unchanged
  EXPECT_EQ(editor::prev_grapheme(d.ed, 13), 13);  // at a line start: unchanged
}

TEST(Columns, LongClustersAndLookBack) {
  // A base with 300 combining marks (601 bytes) steps as one cluster in both directions.
  std::string marks = "a";
  for (int i = 0; i < 300; i++) marks += "\xCC\x81";
  Doc d("x" + marks + "y");
  EXPECT_EQ(editor::next_grapheme(d.ed, 1), 602);
  EXPECT_EQ(editor::prev_grapheme(d.ed, 602), 1);
  EXPECT_EQ(editor::grapheme_floor(d.ed, 400), 1);

  // Many regional indicators without ASCII: the look-back doubles up to 4 KiB and pairs stay whole.
  std::string flags;
  for (int i = 0; i < 600; i++) flags += "\xF0\x9F\x87\xA9";
  Doc f("ab" + flags);
  int64_t at = 2 + 4 * 400;  // a pair boundary: 400 indicators before it
  EXPECT_EQ(editor::prev_grapheme(f.ed, at), at - 8);
  EXPECT_EQ(editor::grapheme_floor(f.ed, at + 5), at);
}

TEST(Columns, PrependBeforeAsciiIsNotASegmentationStart) {
  // U+0600 (a Prepend character) joins the digit after it; 100 bytes of Arabic letters before it
  // push the look-back window past the line start.
  std::string arabic;
  for (int i = 0; i < 50; i++) arabic += "\xD8\xA8";  // U+0628
  std::string text = arabic +
                     "\xD8\x80"
                     "1"
                     "\xCC\x81"
                     "2";
  Doc d(text);
  int64_t sign = int64_t(arabic.size());
  EXPECT_EQ(editor::grapheme_floor(d.ed, sign + 4), sign);
  EXPECT_EQ(editor::prev_grapheme(d.ed, sign + 5), sign);
}

// Stepping back one cluster where the byte before is ASCII: alone after ASCII or the line's start,
// joined to a Prepend character before it, and a whole cluster of marks or a pair before it.
TEST(Columns, SteppingBackOverAsciiAndWhatPrecedesIt) {
  struct Case {
    const char *what;
    std::string text;
    int64_t from, want;
  } cases[] = {
      {"after an ASCII letter", "ab", 2, 1},
      {"the line's first byte", "x\nab", 3, 2},
      {"a tab", "a\tb", 2, 1},
      {"a lone carriage return is content", "a\rb", 2, 1},
      {"a digit joined to U+0600 before it",
       "\xD8\x80"
       "1x",
       3, 0},
      {"the letter after that cluster",
       "\xD8\x80"
       "1x",
       4, 3},
      {"a letter after a mark", "e\xCC\x81x", 4, 3},
      {"a letter with its mark", "e\xCC\x81x", 3, 0},
      {"a letter after a flag pair", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAAx", 9, 8},
  };
  for (const Case &c : cases) {
    Doc d(c.text);
    EXPECT_EQ(editor::prev_grapheme(d.ed, c.from), c.want) << c.what;
  }
}

TEST(Columns, VisualColumnsAndBack) {
  editor::Doc_Settings s;
  s.tab_size = 4;
  Doc d(
      "\tx\nab\tx\nabcd\tx\na\xC2\xA0"
      "b\nabcd\xE4\xB8\x80x",
      s);
  auto col = [&](int64_t line, int64_t in) {
    return editor::visual_column(d.ed, text::line_start(d.buffer->root, line) + in).value;
  };
  EXPECT_EQ(col(0, 1), 4);
  EXPECT_EQ(col(1, 3), 4);
  EXPECT_EQ(col(2, 5), 8);
  EXPECT_EQ(col(3, 3), 9);  // after the 8-cell label of U+00A0
  EXPECT_EQ(col(3, 4), 10);
  int64_t l4 = text::line_start(d.buffer->root, 4);
  EXPECT_EQ(editor::offset_at_visual_column(d.ed, Line(4), Visual_Column(5)), l4 + 4);  // the wide character's tie
  EXPECT_EQ(editor::offset_at_visual_column(d.ed, Line(4), Visual_Column(6)), l4 + 7);
  EXPECT_EQ(editor::offset_at_visual_column(d.ed, Line(4), Visual_Column(-2)), l4);
  EXPECT_EQ(editor::offset_at_visual_column(d.ed, Line(4), Visual_Column(1000)), l4 + 8);
  EXPECT_EQ(editor::offset_at_visual_column(d.ed, Line(1), Visual_Column(3)), text::line_start(d.buffer->root, 1) + 2);
}

class LongLine : public ::testing::Test {
 protected:
  // Line 0 is short, line 1 holds 100,000 letters, line 2 is short.
  Doc d{"head\n" + std::string(100000, 'q') + "\ntail"};
  int64_t l1 = 5;

  std::vector<editor::Column_Mark> marks(int64_t line) {
    const auto &m = editor::line_marks(d.ed, line);
    return {m.begin(), m.end()};
  }
  const std::pmr::vector<editor::Column_Mark> *cached(int64_t line) {
    auto it = d.ed.marks.lines.find(line);
    return it == d.ed.marks.lines.end() ? nullptr : &it->second;
  }
};

TEST_F(LongLine, MarksEvery4096Bytes) {
  std::vector<editor::Column_Mark> m = marks(1);
  ASSERT_EQ(m.size(), 25u);  // 0, 4096, ..., 98,304
  for (size_t i = 0; i < m.size(); i++)
    EXPECT_EQ(m[i], (editor::Column_Mark{l1 + int64_t(i) * 4096, Visual_Column(int64_t(i) * 4096)}));
  EXPECT_EQ(editor::visual_column(d.ed, l1 + 99999).value, 99999);
  EXPECT_EQ(editor::offset_at_visual_column(d.ed, Line(1), Visual_Column(77777)), l1 + 77777);
}

TEST_F(LongLine, ConversionsStartAtTheNearestMark) {
  marks(1);
  // Moving one mark's column shows which mark a conversion counts from: only offsets and columns
  // between that mark and the next change.
  auto &m = d.ed.marks.lines.at(1);
  m[10].column += Visual_Column(1000);
  EXPECT_EQ(editor::visual_column(d.ed, l1 + 10 * 4096 + 5).value, 10 * 4096 + 5 + 1000);
  EXPECT_EQ(editor::visual_column(d.ed, l1 + 10 * 4096 - 1).value, 10 * 4096 - 1);
  EXPECT_EQ(editor::visual_column(d.ed, l1 + 11 * 4096).value, 11 * 4096);
  EXPECT_EQ(editor::offset_at_visual_column(d.ed, Line(1), Visual_Column(10 * 4096 + 1003)), l1 + 10 * 4096 + 3);
}

TEST_F(LongLine, MarksFallOnClusterBoundaries) {
  // Wide characters of three bytes: 4096 is not a multiple of 3, so marks fall just after it.
  std::string wide;
  for (int i = 0; i < 30000; i++) wide += "\xE4\xB8\x80";
  Doc w(wide);
  const auto &m = editor::line_marks(w.ed, 0);
  ASSERT_GE(m.size(), 3u);
  EXPECT_EQ(m[1], (editor::Column_Mark{4098, Visual_Column(2732)}));
  EXPECT_EQ(m[2], (editor::Column_Mark{4098 + 4098, Visual_Column(2 * 2732)}));
  EXPECT_EQ(editor::visual_column(w.ed, 89997).value, 59998);
  EXPECT_EQ(editor::offset_at_visual_column(w.ed, Line(0), Visual_Column(59999)), 89997);  // tie: the start
}

// Control characters are clusters of their own, measured inline by the marks' walk: its columns
// agree with the cluster-by-cluster measure of the same text, across tabs, labels of NUL and
// DEL, a lone CR, combining marks after letters and after controls, and wide characters.
TEST_F(LongLine, MarksOfControlsAndLettersAgreeWithTheClusterMeasure) {
  const std::string pattern =
      std::string("ab\0\x01\x7F\tc\xCC\x81\0\xCC\x81\r x\xE4\xB8\x80", 18) + std::string(3, '\0');
  std::string line;
  while (line.size() < 100000) line += pattern;
  Doc w(line);
  for (int64_t at = 0; at < int64_t(line.size()); at += 997) {
    int64_t boundary = editor::grapheme_floor(w.ed, at);
    EXPECT_EQ(editor::visual_column(w.ed, boundary).value,
              editor::columns_of(std::string_view(line).substr(0, size_t(boundary)), 4, Visual_Column(0)).value)
        << "offset " << boundary;
  }
  std::string nul(100000, '\0');
  Doc n(nul);
  EXPECT_EQ(editor::visual_column(n.ed, 99999).value, 99999 * editor::LABEL_CELLS);
}

TEST_F(LongLine, EditsShiftRenumberOrDropMarks) {
  marks(1);
  // Typing on an earlier line keeps them, every offset one further.
  editor::set_single(d.ed, 1, 1);
  editor::commit(d.ed, {{1, 1, "x"}}, nullptr, text::Edit_Kind::Typing);
  ASSERT_NE(cached(1), nullptr);
  EXPECT_EQ((*cached(1))[3], (editor::Column_Mark{l1 + 1 + 3 * 4096, Visual_Column(3 * 4096)}));
  EXPECT_EQ(d.ed.marks.version, d.buffer->version);
  // A line break before it keeps them under the next line number.
  d.replace(2, 2, "\n");
  EXPECT_EQ(cached(1), nullptr);
  ASSERT_NE(cached(2), nullptr);
  EXPECT_EQ((*cached(2))[3], (editor::Column_Mark{l1 + 2 + 3 * 4096, Visual_Column(3 * 4096)}));
  // Inserting whole lines at the long line's own start leaves its content alone.
  int64_t start = text::line_start(d.buffer->root, 2);
  d.replace(start, start, "new\n");
  ASSERT_NE(cached(3), nullptr);
  EXPECT_EQ((*cached(3))[0], (editor::Column_Mark{start + 4, Visual_Column(0)}));
  // An edit after it leaves it as it was.
  d.replace(text::length(d.buffer), text::length(d.buffer), "!");
  ASSERT_NE(cached(3), nullptr);
  // Typing into the line keeps its marks for a repair at the next query: those before the edit
  // stay, those after it move with the text.
  const editor::Column_Mark first = (*cached(3))[0], after = (*cached(3))[20];
  d.replace(start + 4 + 100, start + 4 + 100, "y");
  ASSERT_NE(cached(3), nullptr);
  EXPECT_EQ(d.ed.marks.repairs.count(3), 1u);
  EXPECT_EQ(editor::visual_column(d.ed, start + 4 + 100001).value, 100001);
  EXPECT_EQ(d.ed.marks.repairs.count(3), 0u);
  ASSERT_NE(cached(3), nullptr);
  EXPECT_EQ((*cached(3))[0], first);
  EXPECT_NE(std::find(cached(3)->begin(), cached(3)->end(),
                      editor::Column_Mark{after.offset + 1, Visual_Column(after.column.value + 1)}),
            cached(3)->end());
  // Changing the tab size drops them at the next query.
  d.ed.settings.tab_size = 8;
  editor::line_marks(d.ed, 0);
  EXPECT_EQ(cached(3), nullptr);
}

TEST_F(LongLine, UndoIsFollowedToo) {
  marks(1);
  editor::set_single(d.ed, 0, 0);
  editor::commit(d.ed, {{0, 0, "ab\n"}}, nullptr, text::Edit_Kind::Typing);
  ASSERT_NE(cached(2), nullptr);
  editor::undo(d.ed);
  ASSERT_NE(cached(1), nullptr);
  EXPECT_EQ((*cached(1))[1], (editor::Column_Mark{l1 + 4096, Visual_Column(4096)}));
}

// A line break typed into a long line, or one deleted after it, keeps the line's start: its marks
// before the change stay (a line of megabytes is not measured again from its start), and the next
// query measures the rest, to the same marks as a line measured afresh.
TEST_F(LongLine, BreakingOrJoiningTheLineKeepsTheMarksBeforeTheChange) {
  struct Case {
    const char *what;
    int64_t start, end;  // in line 1, from its start
    const char *text;
  } cases[] = {
      {"Return at its end", 100000, 100000, "\n"},
      {"Return in its middle", 60000, 60000, "\n"},
      {"Return and an indentation", 99000, 99000, "\n    "},
      {"its line feed deleted: joined to the next line", 100000, 100001, ""},
      {"a range across its end replaced by two lines", 90000, 100003, "ab\ncd\n"},
  };
  for (const Case &c : cases) {
    Doc w{"head\n" + std::string(100000, 'q') + "\ntail"};
    editor::line_marks(w.ed, 1);
    const editor::Column_Mark before = w.ed.marks.lines.at(1)[3];
    w.replace(l1 + c.start, l1 + c.end, c.text);
    auto kept = w.ed.marks.lines.find(1);
    ASSERT_NE(kept, w.ed.marks.lines.end()) << c.what;
    EXPECT_EQ(kept->second[3], before) << c.what;
    EXPECT_EQ(w.ed.marks.repairs.count(1), 1u) << c.what;
    const std::vector<editor::Column_Mark> repaired(editor::line_marks(w.ed, 1).begin(),
                                                    editor::line_marks(w.ed, 1).end());
    Doc fresh(w.text());
    const auto &built = editor::line_marks(fresh.ed, 1);
    EXPECT_EQ(repaired, std::vector<editor::Column_Mark>(built.begin(), built.end())) << c.what;
  }
}

TEST(Columns, CacheLeftAloneWhenItMissedABatch) {
  Doc d(std::string(70000, 'a'));
  editor::line_marks(d.ed, 0);
  d.ed.marks.version--;  // as if it had been built before an earlier batch
  d.replace(0, 0, "\n");
  EXPECT_EQ(d.ed.marks.lines.count(1), 0u);  // not followed
  EXPECT_EQ(d.ed.marks.lines.count(0), 1u);  // and emptied by the next query
  editor::line_marks(d.ed, 1);
  EXPECT_EQ(d.ed.marks.lines.count(0), 0u);
}

}
