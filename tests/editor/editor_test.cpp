/*
 * Checks how an editor's selections, text, undo history and line reading behave, using small
 * documents whose offsets can be worked out by hand. The usual path starts with a list of changes,
 * built by `add_change` or written out, and a list of targets or none. `commit` applies the
 * changes to the shared buffer and places the selections, and then text, selections, version and
 * history are compared. Change offsets refer to the text before the commit. Several tests assign
 * `ed.selections` directly, so those lists must already be in the state the called function
 * expects.
 */
#include "editor/editor.h"

#include "editor/motions.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using editor::Selection;
using editor::Target;
using editor_test::Doc;
using editor_test::Follower;
using editor_test::sel;
using editor_test::sels;
using text::Edit_Kind;

namespace {

// The first line break decides the newline: "a\r\nb\n" gives CRLF although a plain line feed
// follows. A lone carriage return does not count as a break, so "a\rb" falls back to "\n", as the
// empty text does. A tab size of 0 is replaced by 4.
TEST(EditorInit, NewlineTabSizeAndFirstCursor) {
  struct Row {
    std::string text;
    std::string_view newline;
  };
  const Row rows[] = {{"", "\n"},       {"a\nb\r\n", "\n"}, {"a\r\nb\n", "\r\n"},
                      {"\r\n", "\r\n"}, {"\n", "\n"},       {"a\rb", "\n"}};
  for (const Row &r : rows) {
    Doc d(r.text);
    EXPECT_EQ(d.ed.newline, r.newline) << r.text;
    EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(0, 0)});
  }
  editor::Doc_Settings s;
  s.tab_size = 0;
  Doc d("x", s);
  EXPECT_EQ(d.ed.settings.tab_size, 4);
}

// The rules differ by kind: a cursor touching a selection's edge is merged into it, while two
// non-empty selections that only touch, such as 2-5 and 5-8, stay apart. When entries merge, the
// primary one sets direction and goal column. With cursor 8 as primary beside the backward
// selection 8 to 3, the result runs forward from 3 to 8 with the cursor's goal 5. `out_primary` is
// the primary's index after sorting and merging, so it can differ from the input index.
TEST(Normalize, SortsClampsAndMerges) {
  struct Row {
    const char *what;
    std::vector<Selection> in;
    int64_t primary;
    std::vector<Selection> out;
    int64_t out_primary;
  };
  const Row rows[] = {
      {"empty list", {}, 0, {sel(0, 0)}, 0},
      {"clamped past the end", {sel(30, 40)}, 0, {sel(20, 20)}, 0},
      {"sorted by start then end", {sel(9, 9), sel(1, 3), sel(5, 7)}, 0, {sel(1, 3), sel(5, 7), sel(9, 9)}, 2},
      {"equal cursors, primary keeps its goal", {sel(4, 4, 2), sel(4, 4, 7)}, 1, {sel(4, 4, 7)}, 0},
      {"cursor at a selection's end is swallowed", {sel(8, 3), sel(8, 8, 5)}, 0, {sel(8, 3)}, 0},
      {"primary cursor at the end wins forward", {sel(8, 3), sel(8, 8, 5)}, 1, {sel(3, 8, 5)}, 0},
      {"cursor at a selection's start is swallowed", {sel(3, 3), sel(3, 8)}, 0, {sel(3, 8)}, 0},
      {"touching selections stay apart", {sel(2, 5), sel(5, 8)}, 1, {sel(2, 5), sel(5, 8)}, 1},
      {"overlapping selections merge", {sel(2, 6), sel(9, 4)}, 0, {sel(2, 9)}, 0},
      {"overlap keeps a backward primary", {sel(2, 6), sel(9, 4)}, 1, {sel(9, 2)}, 0},
      {"primary out of range", {sel(1, 1), sel(5, 5)}, 9, {sel(1, 1), sel(5, 5)}, 0},
      {"cursor inside a selection", {sel(2, 9), sel(4, 4)}, 0, {sel(2, 9)}, 0},
  };
  for (const Row &r : rows) {
    Doc d("0123456789abcdefghij");
    // Written straight into the field so that unsorted, overlapping or empty lists reach
    // `normalize` as they are.
    d.ed.selections.assign(r.in.begin(), r.in.end());
    d.ed.primary = r.primary;
    editor::normalize(d.ed);
    EXPECT_EQ(sels(d.ed), r.out) << r.what;
    EXPECT_EQ(d.ed.primary, r.out_primary) << r.what;
  }
}

// The result is the index of the entry that holds the change, which callers store in a target.
// Deleting [2, 5) and then [4, 7) leaves one entry [2, 7) at index 0, so both calls return 0.
TEST(AddChange, MergesOverlapsAndRepeats) {
  editor::Change_List changes;
  EXPECT_EQ(editor::add_change(changes, {2, 5, ""}), 0);
  EXPECT_EQ(editor::add_change(changes, {4, 7, ""}), 0);  // overlapping deletions become one
  EXPECT_EQ(changes[0].end, 7);
  EXPECT_EQ(editor::add_change(changes, {7, 7, "x"}), 1);  // touching: a new entry
  EXPECT_EQ(editor::add_change(changes, {7, 7, "x"}), 1);  // the same change again
  EXPECT_EQ(changes.size(), 2u);
  // A different insertion at the same place can be neither merged nor treated as a repeat, so the
  // assertion stops the program. The pattern matches the assertion's source text and must change
  // along with that expression.
  EXPECT_DEATH(editor::add_change(changes, {7, 7, "y"}),
               "\\(c.text.empty\\(\\) && last.text.empty\\(\\)\\) \\|\\| c == last");
}

// Bias matters at the pure insertion: old offset 6 lands at 7 with Before and at 9 with After,
// past the "++". At the start of a replaced range the offset stays put even with After (2 to 2),
// and one strictly inside goes to the end of the new text (3 to 5).
TEST(MapOffset, BiasDecidesAtInsertions) {
  // "abcdefghij": replace [2, 4) by "XYZ" (+1), insert "++" at 6, delete [8, 9).
  const std::vector<text::Replacement> reps = {{2, 4, "XYZ"}, {6, 6, "++"}, {8, 9, ""}};
  text::Offset_Map map = text::offset_map(reps);
  constexpr text::Bias A = text::Bias::After, B = text::Bias::Before;
  struct Row {
    int64_t x;
    text::Bias bias;
    int64_t to;
  };
  const Row rows[] = {
      {0, A, 0}, {2, A, 2},  {3, A, 5},  {4, A, 5},  {5, A, 6},   {6, A, 9},
      {6, B, 7}, {7, A, 10}, {8, A, 11}, {9, B, 11}, {10, A, 12},
  };
  for (const Row &r : rows)
    EXPECT_EQ(editor::land_offset(map, r.x, r.bias), r.to) << r.x << " bias " << (r.bias == A ? "after" : "before");
}

TEST(Commit, OneStepWithMarkersOnBothSides) {
  Doc d("one two three");
  d.ed.selections.assign({sel(0, 3), sel(8, 13)});
  editor::Change_List changes;
  std::vector<Target> targets;
  for (const Selection &s : d.ed.selections) {
    int64_t k = editor::add_change(changes, {s.start(), s.end(), "X"});
    // A target names a change and the anchor and head within that change's new text. The second
    // change starts at 8 in the old text and at 6 in the new one, because the first shrank by two,
    // so 1 lands at 7.
    targets.push_back({k, 1, 1});
  }
  uint64_t v = d.ed.version;
  editor::commit(d.ed, changes, &targets, Edit_Kind::Other);
  EXPECT_EQ(d.text(), "X two X");
  EXPECT_EQ(sels(d.ed), (std::vector<Selection>{sel(1, 1), sel(7, 7)}));
  EXPECT_EQ(d.ed.version, v + 1);
  ASSERT_EQ(d.buffer->history.size(), 1u);
  // Markers hold the selections on both sides of the step; undo brings back the first list and
  // redo the second.
  EXPECT_EQ(d.buffer->history[0].markers_before, (std::vector<text::Marker>{{0, 3}, {8, 13}}));
  EXPECT_EQ(d.buffer->history[0].markers_after, (std::vector<text::Marker>{{1, 1}, {7, 7}}));

  // The primary index is set after the commit, to show that undo keeps it while restoring the two
  // selections.
  d.ed.primary = 1;
  EXPECT_TRUE(editor::undo(d.ed));
  EXPECT_EQ(d.text(), "one two three");
  EXPECT_EQ(sels(d.ed), (std::vector<Selection>{sel(0, 3), sel(8, 13)}));
  EXPECT_EQ(d.ed.primary, 1);
  EXPECT_TRUE(editor::redo(d.ed));
  EXPECT_EQ(d.text(), "X two X");
  EXPECT_EQ(sels(d.ed), (std::vector<Selection>{sel(1, 1), sel(7, 7)}));
  EXPECT_TRUE(editor::undo(d.ed));
  EXPECT_FALSE(editor::undo(d.ed));  // nothing left: selections stay
  EXPECT_EQ(sels(d.ed), (std::vector<Selection>{sel(0, 3), sel(8, 13)}));
}

// A commit with neither changes nor targets leaves the version alone. Moving the selection through
// targets raises it by one, yet adds no history step, since the text is the same.
TEST(Commit, VersionOnlyForRealChanges) {
  Doc d("abc");
  uint64_t v = d.ed.version;
  editor::commit(d.ed, {}, nullptr, Edit_Kind::Other);
  EXPECT_EQ(d.ed.version, v);
  std::vector<Target> targets = {{Target::AFTER, 1, 2}};
  editor::commit(d.ed, {}, &targets, Edit_Kind::Other);
  EXPECT_EQ(d.ed.version, v + 1);
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(1, 2)});
  EXPECT_TRUE(d.buffer->history.empty());
  // There must be one target per selection; two targets for the single selection here trip the
  // assertion.
  std::vector<Target> two(2, Target{Target::AFTER, 0, 0});
  EXPECT_DEATH(editor::commit(d.ed, {}, &two, Edit_Kind::Other), "targets->size\\(\\) == ed.selections.size\\(\\)");
}

TEST(Commit, CursorsMovePastOwnInsertionsWhileOthersStayBefore) {
  Doc d("abcdef");
  // Declared after `d` so that it is destroyed first: it must detach while the buffer that `d`
  // destroys still exists.
  Follower other(d);
  other.ed.selections.assign({sel(2, 2), sel(3, 5)});
  d.ed.selections.assign({sel(2, 2)});
  // With null targets the selections are mapped through the changes instead, and the committing
  // editor's cursor goes from 2 to 4, past its own insertion.
  editor::commit(d.ed, {{2, 2, "XY"}}, nullptr, Edit_Kind::Typing);
  EXPECT_EQ(d.text(), "abXYcdef");
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(4, 4)});
  // The other editor's cursor at the insertion stays before it; its selection moves with the text.
  EXPECT_EQ(sels(other.ed), (std::vector<Selection>{sel(2, 2), sel(5, 7)}));
  other.ed.selections.assign({sel(2, 2), sel(7, 7)});
  d.replace(3, 6, "Q");  // "abXQef": 7 -> 5, and an offset strictly inside stays within the new text
  EXPECT_EQ(sels(other.ed), (std::vector<Selection>{sel(2, 2), sel(5, 5)}));
  other.ed.selections.assign({sel(4, 4)});
  d.replace(3, 5, "");  // "abXf": 4 was strictly inside [3, 5): it goes to the change's new end
  EXPECT_EQ(sels(other.ed), std::vector<Selection>{sel(3, 3)});
}

// Which edge an offset is decides its bias, not whether it is anchor or head. The start stays
// before text inserted there and the end moves past it, so the backward selection 5 to 4 becomes 9
// to 6 and covers "[e]".
TEST(Commit, SelectionEdgesTakeInsertedTextInside) {
  Doc d("abcdef");
  d.ed.selections.assign({sel(1, 3), sel(5, 4)});
  editor::commit(d.ed, {{1, 1, "<"}, {3, 3, ">"}, {4, 4, "["}, {5, 5, "]"}}, nullptr, Edit_Kind::Other);
  EXPECT_EQ(d.text(), "a<bc>d[e]f");
  EXPECT_EQ(sels(d.ed), (std::vector<Selection>{sel(1, 5), sel(9, 6)}));
}

// Both cursors sit in the word starting at 4, so the deletions [4, 7) and [4, 10) merge into one
// entry. Both targets then name index 0 and land at 4, where the two cursors become one.
TEST(Commit, MergedWordDeletionTakesBothCursors) {
  Doc d("say helloworld");
  d.ed.selections.assign({sel(7, 7), sel(10, 10)});
  editor::Change_List changes;
  std::vector<Target> targets;
  for (const Selection &s : d.ed.selections) {
    int64_t k = editor::add_change(changes, {editor::word_left(d.ed, s.head), s.head, ""});
    targets.push_back({k, 0, 0});
  }
  ASSERT_EQ(changes.size(), 1u);
  editor::commit(d.ed, changes, &targets, Edit_Kind::Deleting);
  EXPECT_EQ(d.text(), "say orld");
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(4, 4)});
}

// An offset whose character is replaced is dropped, here 6 within [5, 7). The others shift with
// the text: 2 becomes 4, and 10 becomes 11 after two bytes are added and one is removed.
TEST(Commit, AutoClosedOffsetsFollowAndDrop) {
  Doc d("(a) [b] {c}");
  d.ed.auto_closed.assign({2, 6, 10});
  d.ed.selections.assign({sel(0, 0)});
  editor::commit(d.ed, {{0, 0, "xx"}, {5, 7, "B"}}, nullptr, Edit_Kind::Other);
  EXPECT_EQ(d.text(), "xx(a) [B {c}");
  EXPECT_EQ(std::vector<int64_t>(d.ed.auto_closed.begin(), d.ed.auto_closed.end()), (std::vector<int64_t>{4, 11}));
}

// Refused edits must leave no trace: no history step and no transaction left open on the buffer.
TEST(Commit, ReadOnlyRefusesEdits) {
  Doc d("abc");
  d.ed.read_only = true;
  editor::commit(d.ed, {{0, 0, "x"}}, nullptr, Edit_Kind::Typing);
  editor::replace_ranges(d.ed, {{0, 1, ""}}, nullptr, 0);
  EXPECT_EQ(d.text(), "abc");
  EXPECT_TRUE(d.buffer->history.empty());
  EXPECT_EQ(d.buffer->open_txn, nullptr);
  EXPECT_FALSE(editor::undo(d.ed));
  EXPECT_FALSE(editor::redo(d.ed));
}

TEST(ReplaceRanges, OneStepThenTheGivenSelections) {
  Doc d("alpha beta");
  d.ed.selections.assign({sel(0, 0)});
  std::vector<Selection> after = {sel(1, 1), sel(6, 8)};
  // Both ranges form one step, so a single undo restores the text and the old cursor. The
  // requested primary 5 ends up at 1, the last selection, whereas `normalize` alone turns an index
  // out of range into 0.
  editor::replace_ranges(d.ed, {{0, 5, "a"}, {6, 10, "bet"}}, &after, 5);
  EXPECT_EQ(d.text(), "a bet");
  EXPECT_EQ(sels(d.ed), (std::vector<Selection>{sel(1, 1), sel(5, 5)}));  // clamped to the text
  EXPECT_EQ(d.ed.primary, 1);
  EXPECT_TRUE(editor::undo(d.ed));
  EXPECT_EQ(d.text(), "alpha beta");
  EXPECT_EQ(sels(d.ed), std::vector<Selection>{sel(0, 0)});
}

TEST(CursorHistory, KeepsSixtyFourAndEmptiesOnEdit) {
  Doc d("0123456789");
  for (int i = 0; i < 65; i++) {
    editor::Cursor_State before = editor::cursor_begin(d.ed);
    // The head alternates between 1 and 2 so that each round really changes the selection; the 65
    // rounds then exceed the limit by one.
    d.ed.selections[0] = sel(0, 1 + i % 2);
    editor::cursor_end(d.ed, std::move(before));
  }
  EXPECT_EQ(d.ed.cursor_history.size(), 64u);
  // An unchanged selection set pushes nothing.
  editor::Cursor_State before = editor::cursor_begin(d.ed);
  editor::cursor_end(d.ed, std::move(before));
  EXPECT_EQ(d.ed.cursor_history.size(), 64u);
  d.ed.auto_closed.push_back(3);
  editor::commit(d.ed, {{0, 0, "x"}}, nullptr, Edit_Kind::Typing);
  EXPECT_TRUE(d.ed.cursor_history.empty());
}

TEST(LineBlocks, SelectionsOnAdjacentLinesShareABlock) {
  Doc d("l0\nl1\nl2\nl3\nl4\nl5\nl6\n");
  auto at = [&](int64_t line, int64_t col) { return text::line_start(d.buffer->root, line) + col; };
  // Lines 0-1 (ending at the start of line 2), line 2, line 4, lines 5-6.
  d.ed.selections.assign(
      {sel(at(0, 1), at(2, 0)), sel(at(2, 1), at(2, 1)), sel(at(4, 0), at(4, 0)), sel(at(5, 1), at(6, 2))});
  EXPECT_EQ(editor::selection_lines(d.ed, d.ed.selections[0]), (std::pair<int64_t, int64_t>{0, 1}));
  std::vector<editor::Line_Block> blocks;
  std::vector<int64_t> of = editor::line_blocks(d.ed, blocks);
  EXPECT_EQ(blocks, (std::vector<editor::Line_Block>{{0, 2}, {4, 6}}));
  EXPECT_EQ(of, (std::vector<int64_t>{0, 0, 1, 1}));
  editor::Line_Text t = editor::line_text(d.ed, 3);
  EXPECT_EQ(t.start, at(3, 0));
  EXPECT_EQ(t.text, "l3");
}

// Read in one pass, the lines are what line_text gives line by line: line feeds and CRLF, a
// carriage return that ends the text, empty lines, ranges clamped and a stop on false; lines
// past the block that one read takes.
TEST(EachLineText, TheSameLinesAsLineText) {
  std::string long_lines;
  for (int i = 0; i < 3000; i++) long_lines += std::string(size_t(i % 700), 'x') + (i % 3 ? "\r\n" : "\n");
  struct Case {
    std::string text;
    int64_t first, last;
  } cases[] = {{"a\r\nb\n\nc", 0, 3}, {"a\r\nb\r", -2, 9},   {"\n\n", 1, 2},          {"", 0, 0},
               {"one", 0, 0},         {long_lines, 0, 3000}, {long_lines, 1500, 2998}};
  for (const Case &c : cases) {
    Doc d(c.text);
    std::vector<editor::Line_Text> got, want;
    editor::each_line_text(d.ed, c.first, c.last, [&](int64_t start, std::string_view text) {
      // The text is copied, so the comparison does not depend on how long the view stays valid
      // after the callback.
      got.push_back({start, std::string(text)});
      return true;
    });
    for (int64_t l = std::max<int64_t>(c.first, 0); l <= std::min(c.last, editor::line_count(d.ed) - 1); l++)
      want.push_back(editor::line_text(d.ed, l));
    // Stops the test on a mismatch, because the loop below indexes both lists by the size of
    // `got`.
    ASSERT_EQ(got.size(), want.size()) << c.first << ".." << c.last;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].start, want[i].start) << i;
      EXPECT_EQ(got[i].text, want[i].text) << i;
    }
  }
  Doc d("a\nb\nc");
  int calls = 0;
  // The second call returns false, so the third line is not visited; the call that stops the
  // reading is itself counted.
  editor::each_line_text(d.ed, 0, 2, [&](int64_t, std::string_view) { return ++calls < 2; });
  EXPECT_EQ(calls, 2);
}
}
