/*
 * Checks selecting further occurrences of a word or selection, and the literal search. Starting
 * from a cursor, the first call selects the word around it and sets whole_word, which later calls
 * on that editor go by; starting from a selection made by hand, matches inside longer words count
 * too. Selections stay sorted by offset, so the primary index is checked along with them. The last
 * test calls find_literal directly and places matches around its window size.
 */
#include "editor/occurrences.h"

#include "editor/selection.h"
#include "marked.h"

#include <gtest/gtest.h>

using editor_test::Marked_Doc;
using editor_test::sel;
using editor_test::sels;

namespace {

TEST(Occurrences, AddNextFromACursorMatchesWholeWords) {
  Marked_Doc d("f|oo foobar foo");
  editor::add_next_occurrence(d.ed());
  EXPECT_EQ(sels(d.ed()), std::vector<editor::Selection>{sel(0, 3)});
  EXPECT_TRUE(d.ed().whole_word);
  // The foo inside foobar at 4 is passed over, and the one at 11 becomes the primary.
  editor::add_next_occurrence(d.ed());
  EXPECT_EQ(sels(d.ed()), (std::vector<editor::Selection>{sel(0, 3), sel(11, 14)}));
  EXPECT_EQ(d.ed().primary, 1);
  // Every occurrence selected: nothing more is added.
  editor::add_next_occurrence(d.ed());
  EXPECT_EQ(d.ed().selections.size(), 2u);
}

TEST(Occurrences, AddNextFromAHandSelectionMatchesInsideWords) {
  Marked_Doc d(
      "\xE2\x80\xB9"
      "foo\xE2\x80\xBA foobar foo");
  editor::add_next_occurrence(d.ed());
  EXPECT_EQ(sels(d.ed()), (std::vector<editor::Selection>{sel(0, 3), sel(4, 7)}));
  EXPECT_FALSE(d.ed().whole_word);
}

TEST(Occurrences, WrapsAroundToTheFirstUnselected) {
  Marked_Doc d(
      "ab x ab y \xE2\x80\xB9"
      "ab\xE2\x80\xBA");
  editor::add_next_occurrence(d.ed());
  EXPECT_EQ(sels(d.ed()), (std::vector<editor::Selection>{sel(0, 2), sel(10, 12)}));
  // The wrapped match sorts to the front, so the new primary has index 0. That leaves only the
  // occurrence at 5 for the next call.
  EXPECT_EQ(d.ed().primary, 0);
  editor::add_next_occurrence(d.ed());
  EXPECT_EQ(sels(d.ed()), (std::vector<editor::Selection>{sel(0, 2), sel(5, 7), sel(10, 12)}));
}

TEST(Occurrences, SkipMovesOnlyThePrimary) {
  Marked_Doc d("ab ab ab ab");
  // The primary is the selection at 3; skipping lets go of it and takes the one at 6, while 0 to 2
  // stays.
  editor::set_selections(d.ed(), std::vector<editor::Selection>{sel(0, 2), sel(3, 5)}, 1);
  editor::skip_occurrence(d.ed());
  EXPECT_EQ(sels(d.ed()), (std::vector<editor::Selection>{sel(0, 2), sel(6, 8)}));
  EXPECT_EQ(d.ed().primary, 1);
  // From a cursor it does what adding does.
  Marked_Doc c("x a|b ab");
  editor::skip_occurrence(c.ed());
  EXPECT_EQ(sels(c.ed()), std::vector<editor::Selection>{sel(2, 4)});
}

TEST(Occurrences, SelectAll) {
  Marked_Doc d(
      "\xE2\x80\xB9"
      "aa\xE2\x80\xBA"
      "aa");
  editor::select_all_occurrences(d.ed());
  // Touching matches remain two selections and are not merged.
  EXPECT_EQ(sels(d.ed()), (std::vector<editor::Selection>{sel(0, 2), sel(2, 4)}));
  EXPECT_EQ(d.ed().primary, 0);

  Marked_Doc w("foo foobar f|oo (foo)");
  editor::select_all_occurrences(w.ed());
  EXPECT_EQ(sels(w.ed()), (std::vector<editor::Selection>{sel(0, 3), sel(11, 14), sel(16, 19)}));
  // The primary stays on the occurrence the cursor was in, now second of three.
  EXPECT_EQ(w.ed().primary, 1);
  EXPECT_TRUE(w.ed().whole_word);

  Marked_Doc none("a  | b");
  editor::select_all_occurrences(none.ed());
  EXPECT_EQ(none.marked(), "a  | b");
  // With blanks on both sides of the cursor there is no word to look for, and even the version
  // must not move.
  EXPECT_EQ(none.ed().version, 0u);
}

TEST(FindLiteral, WindowsWordsAndSkips) {
  // An occurrence straddling the first window boundary, and one right at the text end.
  std::string text(editor::FIND_WINDOW - 2, '.');
  text += "needle";
  text += std::string(editor::FIND_WINDOW, '.');
  text += "needle";
  Marked_Doc d(text);
  std::vector<int64_t> found;
  int64_t len = int64_t(text.size());
  // With a vector to fill, the search collects the matches and returns -1; with nullptr it returns
  // the first one.
  EXPECT_EQ(editor::find_literal(d.ed(), "needle", 0, len, true, &found, {}), -1);
  EXPECT_EQ(found, (std::vector<int64_t>{editor::FIND_WINDOW - 2, len - 6}));
  EXPECT_EQ(editor::find_literal(d.ed(), "needle", 10, len, false, nullptr, {}), editor::FIND_WINDOW - 2);
  // This start lies two bytes into the first needle, so only the second can match.
  EXPECT_EQ(editor::find_literal(d.ed(), "needle", editor::FIND_WINDOW, len, false, nullptr, {}), len - 6);
  // A range shorter than the needle, an empty needle and a range ending inside the match.
  EXPECT_EQ(editor::find_literal(d.ed(), "needle", len - 5, len, false, nullptr, {}), -1);
  EXPECT_EQ(editor::find_literal(d.ed(), "", 0, len, false, nullptr, {}), -1);
  // The first needle ends at FIND_WINDOW + 4, one byte past this range; a match must fit in it
  // whole.
  EXPECT_EQ(editor::find_literal(d.ed(), "needle", 0, editor::FIND_WINDOW + 3, false, nullptr, {}), -1);

  // Whole words: letters of other scripts count as word characters; a skipped hit goes on.
  Marked_Doc u(
      "\xC3\xA9"
      "ab ab_ ab abc ab");
  std::vector<int64_t> words;
  std::vector<editor::Selection> skip = {sel(9, 11)};
  // The range reaches past both ends of the text and is still accepted. Of the candidates, 2
  // follows a letter, 5 is followed by an underscore, 9 is in the skip list and 12 runs into c,
  // which leaves 16.
  editor::find_literal(u.ed(), "ab", -5, 100, true, &words, skip);
  EXPECT_EQ(words, (std::vector<int64_t>{16}));
  // Overlapping candidates: accepted ones never overlap.
  Marked_Doc a("aaaaa");
  std::vector<int64_t> as;
  editor::find_literal(a.ed(), "aa", 0, 5, false, &as, {});
  // The candidates at 1 and 3 overlap those taken at 0 and 2.
  EXPECT_EQ(as, (std::vector<int64_t>{0, 2}));
  // Across a window boundary too: an accepted occurrence that crosses it is not found again.
  Marked_Doc run(std::string(editor::FIND_WINDOW + 3, 'a'));
  std::vector<int64_t> runs;
  editor::find_literal(run.ed(), "aaa", 0, editor::FIND_WINDOW + 3, false, &runs, {});
  // FIND_WINDOW + 3 letters hold FIND_WINDOW / 3 + 1 matches of three, rounded down, starting at
  // every third offset.
  ASSERT_EQ(runs.size(), size_t(editor::FIND_WINDOW / 3 + 1));
  for (size_t i = 0; i < runs.size(); i++) ASSERT_EQ(runs[i], int64_t(3 * i));
}

}
