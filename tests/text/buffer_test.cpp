/*
 * Exercises the text buffer: replacements, their grouping into transactions, undo and redo, change
 * listeners, and the checks that stop the program on misuse. Most tests start from the fixture's
 * 12-byte text, make edits through step(), and count the history entries to see whether an edit
 * joined the previous one or began its own. Time limits are tested without sleeping, by moving the
 * last entry's timestamp back. Offsets are bytes in the text as the earlier edits left it, so each
 * step has to be read against the result of the one before.
 */
#include "text/buffer.h"

#include "test_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using text::Change;
using text::Edit;
using text::Edit_Kind;
using text::Marker;
using text::Point;

namespace {

using text_test::Recorder;

// The framework builds a new fixture for each test, so history, version and listeners start fresh.
// The destructor destroys the buffer, which requires that the test has closed its transaction.
struct Buffer_Test : testing::Test {
  text::Buffer *b = text::buffer_from_string("hello\nworld\n");
  ~Buffer_Test() override { text::buffer_destroy(b); }
  std::string str() const { return text::to_string(b->root); }
  // One transaction of one replacement, as an editor command makes it.
  void step(Edit_Kind kind, int64_t start, int64_t end, std::string_view s) {
    // The transaction is what gives the entry its kind; a bare replace() is recorded as Other.
    text::transaction_begin(b, kind);
    text::replace(b, start, end, s);
    text::transaction_end(b);
  }
  // Moves the last step back in time, as if it had been made `ns` earlier.
  void age_last(int64_t ns) { b->history.back().at -= ns; }
};

TEST_F(Buffer_Test, MadeFromStringAndEmpty) {
  EXPECT_EQ(str(), "hello\nworld\n");
  EXPECT_EQ(text::length(b), 12);
  EXPECT_EQ(b->version, 0u);
  text::Buffer *e = text::buffer_from_string("");
  // Empty text has neither a tree nor an original block, so code that walks the root has to accept
  // null.
  EXPECT_EQ(e->root, nullptr);
  EXPECT_EQ(e->storage->original, nullptr);
  EXPECT_GT(e->id, b->id);
  text::buffer_destroy(e);
}

TEST_F(Buffer_Test, ReplaceRecordsEditAndBumpsVersion) {
  Edit e = text::replace(b, 0, 5, "howdy, ");
  // An Edit holds the start, the old end and the new end: five bytes are replaced by the seven of
  // "howdy, ", so the new end is 7.
  EXPECT_EQ(e, (Edit{0, 5, 7}));
  EXPECT_EQ(str(), "howdy, \nworld\n");
  EXPECT_EQ(b->version, 1u);
  ASSERT_EQ(b->history.size(), 1u);
  EXPECT_EQ(b->history[0].kind, Edit_Kind::Other);
  // An empty replacement at one place is still an edit.
  Recorder r;
  // Added after the first replacement, so the single call counted below belongs to the empty one.
  text::add_listener(b, Recorder::notify, &r);
  EXPECT_EQ(text::replace(b, 3, 3, ""), (Edit{3, 3, 3}));
  EXPECT_EQ(b->version, 2u);
  EXPECT_EQ(r.calls.size(), 1u);
}

TEST_F(Buffer_Test, TypingMergesWithinOneSecond) {
  step(Edit_Kind::Typing, 5, 5, "a");
  // Half a second in nanoseconds. The next letter goes in at 6, where the first one ended, so both
  // position and time allow the merge; 1.5 seconds further down does not.
  age_last(500000000);
  step(Edit_Kind::Typing, 6, 6, "b");
  EXPECT_EQ(b->history.size(), 1u);
  age_last(1500000000);
  step(Edit_Kind::Typing, 7, 7, "c");
  EXPECT_EQ(b->history.size(), 2u);
  EXPECT_EQ(str(), "helloabc\nworld\n");
}

TEST_F(Buffer_Test, TypingElsewhereDoesNotMerge) {
  step(Edit_Kind::Typing, 10, 10, "a");
  // The first letter ended at 11, so typing at 4 does not continue it, although hardly any time
  // has passed.
  step(Edit_Kind::Typing, 4, 4, "b");
  EXPECT_EQ(b->history.size(), 2u);
}

TEST_F(Buffer_Test, DeletingRunsMerge) {
  // Three backspaces, three forward deletions, a backspace then a forward delete at its start.
  for (int64_t at : {5, 4, 3}) step(Edit_Kind::Deleting, at - 1, at, "");
  EXPECT_EQ(b->history.size(), 1u);
  // The backspaces removed offsets 4, 3 and 2, leaving "he\nworld\n". Deleting forward at 2 then
  // takes the line break, "w" and "o", still within the same entry.
  for (int i = 0; i < 3; i++) step(Edit_Kind::Deleting, 2, 3, "");
  EXPECT_EQ(b->history.size(), 1u);
  EXPECT_EQ(str(), "herld\n");
  text::Buffer *c = text::buffer_from_string("abcdef");
  text::transaction_begin(c, Edit_Kind::Deleting);
  text::replace(c, 2, 3, "");
  text::transaction_end(c);
  text::transaction_begin(c, Edit_Kind::Deleting);
  // The same range again: the first deletion closed the gap, so "d" now sits at 2. Both runs stay
  // one entry because the second starts where the first left off.
  text::replace(c, 2, 3, "");
  text::transaction_end(c);
  EXPECT_EQ(c->history.size(), 1u);
  EXPECT_EQ(text::to_string(c->root), "abef");
  text::buffer_destroy(c);
}

TEST_F(Buffer_Test, KindsAndMultiEditStepsKeepTheirOwnEntries) {
  step(Edit_Kind::Typing, 0, 0, "x");
  step(Edit_Kind::Deleting, 0, 1, "");
  step(Edit_Kind::Other, 0, 0, "y");
  // Adjacent to the "y" and made at once, yet a separate entry: steps of kind Other do not merge.
  step(Edit_Kind::Other, 1, 1, "z");
  EXPECT_EQ(b->history.size(), 4u);
  // Two cursors: never merges into the step before, but a later single edit merges into it.
  step(Edit_Kind::Typing, 2, 2, "1");
  text::transaction_begin(b, Edit_Kind::Typing);
  text::replace(b, 3, 3, "2");
  // Offset 5 already counts the "2" inserted at 3. This insertion ends at 6, which is where the
  // next step types and why it can join.
  text::replace(b, 5, 5, "3");
  text::transaction_end(b);
  EXPECT_EQ(b->history.size(), 6u);
  step(Edit_Kind::Typing, 6, 6, "4");
  EXPECT_EQ(b->history.size(), 6u);
  EXPECT_EQ(b->history.back().edits.size(), 3u);
}

TEST_F(Buffer_Test, EmptyTransactionOnlyDropsRedo) {
  step(Edit_Kind::Other, 0, 0, "x");
  step(Edit_Kind::Other, 0, 0, "y");
  text::undo_with_markers(b);
  // The undone step stays in the history for redo; only applied goes down.
  ASSERT_EQ(b->history.size(), 2u);
  text::transaction_begin(b, Edit_Kind::Other);
  text::transaction_end(b);
  // The empty transaction adds no entry of its own, but beginning a new change discards the undone
  // "y", so nothing is left to redo.
  EXPECT_EQ(b->history.size(), 1u);
  EXPECT_EQ(b->applied, 1);
  EXPECT_TRUE(text::redo_with_markers(b).edits.empty());
  EXPECT_EQ(str(), "xhello\nworld\n");
}

TEST_F(Buffer_Test, UndoAndRedoSwapRootsAndReturnMarkers) {
  const Marker before[] = {{0, 0}}, after[] = {{3, 3}};
  // The markers given here come back from undo, those given to transaction_end() from redo.
  text::transaction_begin(b, Edit_Kind::Other, before);
  text::replace(b, 0, 0, "abc");
  text::transaction_end(b, after);
  // Kept to compare pointers later: redo has to put this very tree back, not build an equal one.
  const text::Node *done = b->root;
  uint64_t v = b->version;
  auto u = text::undo_with_markers(b);
  EXPECT_EQ(str(), "hello\nworld\n");
  EXPECT_EQ(u.edits, (std::vector<Edit>{{0, 3, 0}}));
  EXPECT_EQ(std::vector<Marker>(u.markers.begin(), u.markers.end()), std::vector<Marker>(before, before + 1));
  // Undo counts as a new version and does not return to the old number, so a version is not reused
  // for different text.
  EXPECT_EQ(b->version, v + 1);
  auto r = text::redo_with_markers(b);
  EXPECT_EQ(b->root, done);
  EXPECT_EQ(r.edits, (std::vector<Edit>{{0, 0, 3}}));
  EXPECT_EQ(std::vector<Marker>(r.markers.begin(), r.markers.end()), std::vector<Marker>(after, after + 1));
  EXPECT_TRUE(text::redo_with_markers(b).edits.empty());
}

TEST(Buffer, UndoOnNewBufferChangesNothing) {
  text::Buffer *b = text::buffer_from_string("abc");
  auto u = text::undo_with_markers(b);
  EXPECT_TRUE(u.edits.empty());
  EXPECT_TRUE(u.markers.empty());
  EXPECT_EQ(b->version, 0u);
  text::buffer_destroy(b);
}

TEST_F(Buffer_Test, ListenersGetChangesWithPointsInOrder) {
  Recorder first, second, third;
  text::add_listener(b, Recorder::notify, &first);
  text::add_listener(b, Recorder::notify, &second);
  text::add_listener(b, Recorder::notify, &third);
  // Removes the middle listener, identified by its data pointer; the ones on both sides must still
  // be called.
  text::remove_listener(b, &second);
  text::remove_listener(b, &second);  // none left: nothing happens
  text::replace(b, 3, 8, "p\nq\nr");  // "hel" + "p\nq\nr" + "rld\n"
  ASSERT_EQ(first.calls.size(), 1u);
  EXPECT_TRUE(second.calls.empty());
  ASSERT_EQ(third.calls.size(), 1u);
  // Five bytes replace five, so both ends are 8, but the points differ: the old end lies after
  // "wo" in row 1, the new end after "r" in row 2. The inverse change swaps these two points.
  Change want{3, 8, 8, Point{0, 3}, Point{1, 2}, Point{2, 1}};
  EXPECT_EQ(first.calls[0], std::vector<Change>{want});
  EXPECT_EQ(third.calls[0], std::vector<Change>{want});
  // Undo reports the inverse change.
  text::undo_with_markers(b);
  Change inverse{3, 8, 8, Point{0, 3}, Point{2, 1}, Point{1, 2}};
  EXPECT_EQ(first.calls.back(), std::vector<Change>{inverse});
}

TEST_F(Buffer_Test, HistoryMergeFoldsStepsIntoOne) {
  step(Edit_Kind::Other, 0, 0, "x");
  int64_t mark = text::history_mark(b);
  // Must leave the entry made before the mark alone.
  text::history_merge(b, mark);  // nothing since the mark
  EXPECT_EQ(b->history.size(), 1u);
  step(Edit_Kind::Typing, 1, 1, "a");
  step(Edit_Kind::Deleting, 0, 1, "");
  step(Edit_Kind::Other, 5, 6, "O");
  EXPECT_EQ(b->history.size(), 4u);
  // Folds the three entries after the mark into one of kind Other, whatever their own kinds were.
  // One undo then returns to the text at the mark, "xhello", and a second one undoes the "x".
  text::history_merge(b, mark);
  ASSERT_EQ(b->history.size(), 2u);
  EXPECT_EQ(b->history[1].kind, Edit_Kind::Other);
  EXPECT_EQ(b->history[1].edits.size(), 3u);
  EXPECT_EQ(str(), "ahellO\nworld\n");
  text::undo_with_markers(b);
  EXPECT_EQ(str(), "xhello\nworld\n");
  text::undo_with_markers(b);
  EXPECT_EQ(str(), "hello\nworld\n");
}

TEST_F(Buffer_Test, MarkStopsTypingFromMergingAcrossIt) {
  step(Edit_Kind::Typing, 0, 0, "a");
  // The returned mark is not needed here: taking it is enough to end the run, though the next
  // letter follows directly in place and time.
  text::history_mark(b);
  step(Edit_Kind::Typing, 1, 1, "b");
  EXPECT_EQ(b->history.size(), 2u);
}

using Buffer_Death = Buffer_Test;

// EXPECT_DEATH runs its statement in a child process, so the transactions opened below never reach
// this buffer, and the fixture can still destroy it. The expected messages are regular
// expressions, hence the escaped parentheses.
TEST_F(Buffer_Death, MisuseStopsWithTheInvariant) {
  EXPECT_DEATH(text::replace(b, 3, 2, ""), "0 <= start && start <= end && end <= length\\(b\\)");
  // One past the text's 12 bytes; an end of exactly 12 is allowed.
  EXPECT_DEATH(text::replace(b, 0, 13, ""), "0 <= start && start <= end && end <= length\\(b\\)");
  EXPECT_DEATH(text::transaction_end(b), "no open transaction");
  EXPECT_DEATH(
      {
        text::transaction_begin(b, Edit_Kind::Other);
        text::transaction_begin(b, Edit_Kind::Other);
      },
      "transactions do not nest");
  EXPECT_DEATH(
      {
        text::transaction_begin(b, Edit_Kind::Other);
        text::undo_with_markers(b);
      },
      "b->open_txn == nullptr");
  EXPECT_DEATH(
      {
        text::transaction_begin(b, Edit_Kind::Other);
        text::buffer_destroy(b);
      },
      "transaction still open");
}

}
