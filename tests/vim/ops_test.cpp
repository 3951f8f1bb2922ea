/*
 * Checks the steps between a motion and a finished edit: making a range, reading its text, sorting
 * ranges, mapping offsets through replacements, and placing cursors and marks. The range tests
 * need just a document, while the others that touch marks or commit use a fixture with Vim state
 * and an attached editor. Commit brings the steps together: it takes replacements and cursor
 * offsets for the old text, applies them as one undo step, maps the cursors to the new text and
 * then applies the cursor rule.
 */
#include "vim/ops.h"

#include "editor/editor.h"
#include "vim/motion.h"
#include "vim/register.h"
#include "vim_doc.h"
#include "vim_ranges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vim::Motion_Type;
using vim::Operator;
using vim::Range;
using vim::Range_Kind;
using vim_ranges::charwise;
using vim_ranges::lines;

TEST(Ranges, ToRangeRules) {
  struct Case {
    const char *what;
    const char *text;
    int64_t a, b;
    Motion_Type type;
    Operator op;
    Range expected;
  };
  const Case cases[] = {
      {"linewise over both lines, either order", "ab\ncd\nef\n", 7, 1, Motion_Type::Linewise, Operator::Yank,
       lines(0, 2, 1)},
      {"inclusive takes the last character", "abc\n", 0, 1, Motion_Type::Inclusive, Operator::Yank, charwise(0, 2)},
      {"inclusive takes a whole last cluster", "ae\xCC\x81\n", 0, 1, Motion_Type::Inclusive, Operator::Yank,
       charwise(0, 4)},
      {"inclusive ending on a later line's break takes it", "ab\ncd\nef\n", 1, 5, Motion_Type::Inclusive,
       Operator::Yank, charwise(1, 6)},
      {"inclusive ending on the break of a single line does not", "ab\ncd\n", 0, 2, Motion_Type::Inclusive,
       Operator::Yank, charwise(0, 2)},
      {"exclusive to a line start from the middle stops before the break", "ab\ncd\n", 1, 3, Motion_Type::Exclusive,
       Operator::Delete, charwise(1, 2)},
      {"exclusive to a line start from the first non-blank turns linewise", "  ab\ncd\n\nef\n", 2, 8,
       Motion_Type::Exclusive, Operator::Delete, lines(0, 1, 2)},
      {"exclusive to a line start from the line start, for a yank too", "ab\ncd\n", 0, 3, Motion_Type::Exclusive,
       Operator::Yank, lines(0, 0, 0)},
      {"d across lines with only blanks around turns linewise", "  ab\ncd  \n", 2, 7, Motion_Type::Exclusive,
       Operator::Delete, lines(0, 1, 2)},
      {"c across the same lines stays charwise", "  ab\ncd  \n", 2, 7, Motion_Type::Exclusive, Operator::Change,
       charwise(2, 7)},
      {"y across the same lines stays charwise", "  ab\ncd  \n", 2, 7, Motion_Type::Exclusive, Operator::Yank,
       charwise(2, 7)},
      {"d across lines with text after the end stays charwise", "  ab\ncd x\n", 2, 7, Motion_Type::Exclusive,
       Operator::Delete, charwise(2, 7)},
      {"d across lines with text before the start stays charwise", "x ab\ncd\n", 2, 7, Motion_Type::Exclusive,
       Operator::Delete, charwise(2, 7)},
      {"d within one line stays charwise", "  ab  \n", 2, 4, Motion_Type::Exclusive, Operator::Delete, charwise(2, 4)},
  };
  for (const Case &c : cases) {
    Vim_Doc doc(c.text);
    // The two offsets come in either order and the smaller becomes the origin: 7 and 1 give 1. An
    // inclusive end moves past the whole cluster under it: the e at 1 and its two-byte accent end
    // at 4, hence [0, 4).
    Range r = vim::to_range(doc.ed, c.a, c.b, c.type, c.op);
    EXPECT_EQ(int(r.kind), int(c.expected.kind)) << c.what;
    EXPECT_EQ(r.start, c.expected.start) << c.what;
    EXPECT_EQ(r.end, c.expected.end) << c.what;
    EXPECT_EQ(r.first_line, c.expected.first_line) << c.what;
    EXPECT_EQ(r.last_line, c.expected.last_line) << c.what;
    EXPECT_EQ(r.origin, c.expected.origin) << c.what;
  }
}

TEST(Ranges, Texts) {
  Vim_Doc crlf("ab\r\ncd\r\nef");
  EXPECT_EQ(vim::range_text(crlf.ed, charwise(0, 6)), "ab\ncd");
  EXPECT_EQ(vim::range_text(crlf.ed, lines(0, 1, 0)), "ab\ncd\n");
  EXPECT_EQ(vim::range_text(crlf.ed, lines(2, 2, 0)), "ef\n") << "a last line without a break gets one";
  EXPECT_EQ(vim::lines_text(crlf.ed, 1, 2), "cd\nef\n");

  // Tabs are 4 columns wide here, so the last line has its tab on columns 0 to 3 and the x on
  // column 4.
  Vim_Doc doc("abcd\nef\nghij\n\tx\n", 4);
  Range block;
  block.kind = Range_Kind::Blockwise;
  block.first_line = 0, block.last_line = 2, block.left_col = 1, block.right_col = 3;
  EXPECT_EQ(vim::range_text(doc.ed, block), "bc\nf\nhi") << "a short line gives what it has";
  block.right_col = vim::GOAL_LINE_END;
  EXPECT_EQ(vim::range_text(doc.ed, block), "bcd\nf\nhij") << "to every line's end";
  // Columns 2 to 4 hold the last two columns of the tab, given as two spaces, and then the x.
  block.first_line = block.last_line = 3, block.left_col = 2, block.right_col = 5;
  EXPECT_EQ(vim::range_text(doc.ed, block), "  x") << "the columns of a tab cut by the left edge, as spaces (vim)";
  block.left_col = 0, block.right_col = 2;
  EXPECT_EQ(vim::range_text(doc.ed, block), "  ") << "likewise by the right edge";
  block.left_col = 1, block.right_col = 3;
  EXPECT_EQ(vim::range_text(doc.ed, block), "  ") << "a tab holding both edges";
}

TEST(Ranges, SortDropsOverlaps) {
  Vim_Doc doc("ab\ncd\nef\n");
  struct Case {
    const char *what;
    std::vector<Range> in;
    std::vector<Range> out;
  };
  const Case cases[] = {
      {"two cursors' dw on one word keep one", {charwise(3, 5), charwise(3, 5)}, {charwise(3, 5)}},
      {"sorted by start", {charwise(6, 7), charwise(0, 1)}, {charwise(0, 1), charwise(6, 7)}},
      {"a range inside an earlier one goes", {charwise(0, 5), charwise(1, 2)}, {charwise(0, 5)}},
      {"an overlapping one goes", {charwise(0, 4), charwise(3, 6)}, {charwise(0, 4)}},
      {"touching ones stay", {charwise(0, 3), charwise(3, 6)}, {charwise(0, 3), charwise(3, 6)}},
      {"a charwise range starting where a linewise one ends goes", {lines(0, 0, 0), charwise(2, 4)}, {lines(0, 0, 0)}},
      {"an empty one there stays", {lines(0, 0, 0), charwise(2, 2)}, {lines(0, 0, 0), charwise(2, 2)}},
      {"two bare positions collapse", {charwise(4, 4), charwise(4, 4)}, {charwise(4, 4)}},
      {"a linewise range over an earlier line's start goes", {lines(0, 1, 0), lines(1, 2, 3)}, {lines(0, 1, 0)}},
  };
  for (const Case &c : cases) {
    std::vector<Range> r = c.in;
    vim::sort_ranges(doc.ed, r);
    EXPECT_EQ(r, c.out) << c.what;
  }
}

TEST(Ranges, MapOffsetThroughABatch) {
  // "0123456789": [2, 5) deleted, [6, 9) replaced by "x".
  std::vector<text::Replacement> batch = {{2, 5, ""}, {6, 9, "x"}};
  // The batch makes the text "015x9". An offset inside a replaced span keeps its distance from the
  // start, but no more than the new text's length: 8 is two into [6, 9), whose start maps to 3,
  // and "x" allows one, so the result is 4. After both spans 10 loses 3 and 2 and becomes 5.
  text::Offset_Map map = text::offset_map(batch);
  struct Case {
    int64_t in, out;
    const char *what;
  };
  const Case cases[] = {
      {0, 0, "before every replacement"},
      {2, 2, "a deleted span's start"},
      {3, 2, "inside a deleted span: its start"},
      {5, 2, "its end"},
      {6, 3, "a replaced span's start"},
      {8, 4, "inside a span replaced by a shorter text: at most the new text's end"},
      {9, 4, "its end: the new text's end"},
      {10, 5, "after both"},
  };
  for (const Case &c : cases) EXPECT_EQ(vim::map_off(map, c.in), c.out) << c.what;

  std::vector<text::Replacement> insert = {{3, 3, "abc"}};
  text::Offset_Map grow = text::offset_map(insert);
  // An offset at the insertion point does not move, so a caller that wants to be behind the new
  // text has to add its length.
  EXPECT_EQ(vim::map_off(grow, 3), 3) << "at an insertion: before it";
  EXPECT_EQ(vim::map_off(grow, 4), 7);
}

struct Ops_Fixture {
  Vim_Doc doc;
  vim::State state;
  vim::Shared shared;
  vim::Ctx ctx{&state, &shared, &doc.ed, nullptr};

  explicit Ops_Fixture(std::string_view text) : doc(text) { editor::attach(doc.ed); }
  ~Ops_Fixture() { editor::detach(doc.ed); }
  std::string text() const { return editor::read_text(doc.ed, 0, editor::text_length(doc.ed)); }
  std::vector<int64_t> heads() const {
    std::vector<int64_t> h;
    for (const editor::Selection &s : doc.ed.selections) h.push_back(s.head);
    return h;
  }
};

TEST(Commit, OneEditWithCursorsAndRule) {
  Ops_Fixture f("foo bar\nbaz qux\n");
  std::vector<int64_t> cursors = {4, 12};
  // The replacements may come in any order, here the last one first. The cursors are old offsets:
  // 12 loses the three characters of "bar" and becomes 9, the new line break, which Clamp moves
  // back to 8. Likewise 4 is now a break and goes to 3.
  vim::commit(f.ctx, {{12, 15, ""}, {4, 7, ""}}, cursors, vim::Cursor_Rule::Clamp);
  EXPECT_EQ(f.text(), "foo \nbaz \n");
  EXPECT_EQ(f.heads(), (std::vector<int64_t>{3, 8})) << "clamped onto the new last characters";
  EXPECT_EQ(f.doc.ed.primary, 1) << "the last cursor";
  EXPECT_EQ(vim::get_mark(f.state, '.').offset, 4) << "the first replacement's start";
  ASSERT_TRUE(editor::undo(f.doc.ed));
  EXPECT_EQ(f.text(), "foo bar\nbaz qux\n") << "one undo step";
}

TEST(Commit, RulesAfterTheEdit) {
  Ops_Fixture f("  ab\n\tcd\n");
  std::vector<int64_t> cursors = {3, 7};
  // Without replacements commit just places the cursors. The rule looks at the line a cursor is
  // on: 3 goes back to the a at 2, and 7 to the c at 6, behind the tab.
  vim::commit(f.ctx, {}, cursors, vim::Cursor_Rule::First_Nonblank);
  EXPECT_EQ(f.heads(), (std::vector<int64_t>{2, 6}));
  EXPECT_EQ(f.text(), "  ab\n\tcd\n");

  // A normal command run from Insert mode may leave the cursor at the line end.
  cursors = {4};
  vim::commit(f.ctx, {}, cursors, vim::Cursor_Rule::Clamp);
  EXPECT_EQ(f.heads(), (std::vector<int64_t>{3}));
  f.state.one_command = true;
  vim::commit(f.ctx, {}, cursors, vim::Cursor_Rule::Clamp);
  EXPECT_EQ(f.heads(), (std::vector<int64_t>{4}));
  vim::commit(f.ctx, {}, cursors, vim::Cursor_Rule::Exact);
  EXPECT_EQ(f.heads(), (std::vector<int64_t>{4}));
}

TEST(Commit, ReadOnlyChangesNothing) {
  Ops_Fixture f("foo bar\n");
  f.doc.ed.read_only = true;
  editor::set_single(f.doc.ed, 5, 5);
  std::vector<int64_t> cursors = {4};
  // A refused edit has to leave the cursors alone as well, since the offsets passed in belong with
  // the deletion that did not happen.
  vim::commit(f.ctx, {{4, 7, ""}}, cursors, vim::Cursor_Rule::Clamp);
  EXPECT_EQ(f.text(), "foo bar\n");
  EXPECT_EQ(f.heads(), (std::vector<int64_t>{5}));
  EXPECT_FALSE(vim::get_mark(f.state, '.').ok);
}

TEST(Cursors, ClampKeepsGoalsAndUnchangedListsStay) {
  Ops_Fixture f("abc\n\nxy\n");
  std::vector<editor::Selection> sels = {
      {1, 3, base::Visual_Column(7)}, {4, 4, editor::NO_GOAL}, {6, 8, editor::NO_GOAL}};
  vim::set_cursors(f.doc.ed, sels, 2);
  EXPECT_EQ(f.doc.ed.primary, 2);
  vim::clamp_cursors(f.doc.ed);
  ASSERT_EQ(f.doc.ed.selections.size(), 3u);
  // Clamping collapses the selection onto its head, so the anchor moves from 1 to 2 as well, but
  // the goal column stays. On the empty line the break at 4 is the one place to rest, and the
  // text's end at 8 goes back to the y at 6.
  EXPECT_EQ(f.doc.ed.selections[0], (editor::Selection{2, 2, base::Visual_Column(7)}));
  EXPECT_EQ(f.doc.ed.selections[1], (editor::Selection{4, 4, editor::NO_GOAL}));
  EXPECT_EQ(f.doc.ed.selections[2], (editor::Selection{6, 6, editor::NO_GOAL}));
  uint64_t version = f.doc.ed.version;
  vim::clamp_cursors(f.doc.ed);
  EXPECT_EQ(f.doc.ed.version, version) << "nothing set when nothing changes";

  std::vector<editor::Selection> one = {{0, 0, editor::NO_GOAL}};
  vim::set_cursors(f.doc.ed, one, -1);
  EXPECT_EQ(f.doc.ed.primary, 0) << "the primary kept, within the list";
}

TEST(Cursors, ChangeMarks) {
  Ops_Fixture f("ab\ncd\nef\n");
  std::vector<Range> ranges = {charwise(1, 2), charwise(4, 5)};
  vim::set_change_marks(f.ctx, ranges);
  EXPECT_EQ(vim::get_mark(f.state, '[').offset, 1);
  EXPECT_EQ(vim::get_mark(f.state, ']').offset, 4) << "the last character of the last range";
  ranges = {charwise(1, 6)};
  vim::set_change_marks(f.ctx, ranges);
  EXPECT_EQ(vim::get_mark(f.state, ']').offset, 5) << "a range ending at a line start: the break before it";
  ranges = {charwise(3, 3)};
  vim::set_change_marks(f.ctx, ranges);
  EXPECT_EQ(vim::get_mark(f.state, ']').offset, 3) << "an empty range: its start";
  // For linewise ranges the marks are line starts: '[' is 0 and not the origin 1, and ']' is 6,
  // not the f at 7.
  ranges = {lines(0, 0, 1), lines(2, 2, 6)};
  vim::set_change_marks(f.ctx, ranges);
  EXPECT_EQ(vim::get_mark(f.state, '[').offset, 0);
  EXPECT_EQ(vim::get_mark(f.state, ']').offset, 6);
}

}
