/*
 * Checks the text helpers under the vim engine: counting lines, stepping over characters, finding
 * columns and classifying characters. Offsets are bytes into the document, and lines and columns
 * count from zero. Tables give the expected values for edge cases, while line counts and column
 * lookups are also compared with a real vim run on the same text. The string steppers are checked
 * in both directions against the Unicode break cases and against the editor's own segmentation.
 */
#include "vim/buffer.h"

#include "editor/grapheme.h"
#include "editor/words.h"
#include "support/grapheme_break_cases.h"
#include "text/buffer.h"
#include "vim_doc.h"
#include "vim_oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using base::Visual_Column;

namespace {

// Four bytes hold two hex digits, the space and the terminating zero.
std::string fmt_byte(unsigned char c) {
  char b[4];
  std::snprintf(b, sizeof b, "%02X ", c);
  return b;
}

// The cluster starts reached stepping forward from the start, and back from the end, of a text.
std::vector<size_t> steps_forward(std::string_view text) {
  std::vector<size_t> out;
  // Each position is stored after the step, so the list leaves out 0 and ends with the text's
  // length: "ab" gives 1, 2. The loop ends only if every step moves forward.
  for (int64_t at = 0; at < int64_t(text.size());) out.push_back(size_t(at = vim::str_next(text, at)));
  return out;
}
std::vector<size_t> steps_back(std::string_view text) {
  std::vector<size_t> out;
  // Each position is stored before the step back, which again includes the length and leaves out
  // 0. Inserting at the front keeps the list ascending, so it can be compared directly with the
  // forward one.
  for (int64_t at = int64_t(text.size()); at > 0; at = vim::str_prev(text, at)) out.insert(out.begin(), size_t(at));
  return out;
}

TEST(Lines, CountedAsVimCountsThem) {
  struct Row {
    std::string text;
    int64_t lines;
  };
  // A final line ending closes its line and starts no new one, so "abc\n" has one line and
  // "abc\n\n" two. Empty text still counts as one line.
  const Row rows[] = {{"", 1},   {"abc", 1},  {"abc\n", 1},  {"abc\n\n", 2},
                      {"\n", 1}, {"a\nb", 2}, {"\n\n\n", 3}, {"a\r\nb\r\n", 2}};
  for (const Row &r : rows) {
    Vim_Doc d(r.text);
    EXPECT_EQ(vim::nlines(d.ed), r.lines) << r.text;
    vim_oracle::Run run = vim_oracle::run_vim(r.text, {"call writefile([line('$')], g:out)"});
    ASSERT_TRUE(run.ok);
    // writefile ends each list item with a line feed, hence the one added to the expected count.
    EXPECT_EQ(run.out, std::to_string(r.lines) + "\n") << "vim on " << r.text;
  }
}

TEST(Lines, LineOfAndLineText) {
  struct Row {
    std::string text;
    int64_t offset;
    int64_t line;
    std::string line_text;
  };
  // Offsets past the end act as the end (99 gives the last line), and a line's text comes without
  // its CR or LF.
  const Row rows[] = {
      {"abc\n", 4, 0, "abc"},  // after a final line ending: the last counted line
      {"abc\n\n", 4, 1, ""},  {"abc\n\n", 5, 1, ""},  {"a\nb", 2, 1, "b"},
      {"a\r\nb", 1, 0, "a"},  {"a\r\nb", 99, 1, "b"}, {"", 0, 0, ""},
  };
  for (const Row &r : rows) {
    Vim_Doc d(r.text);
    EXPECT_EQ(vim::line_of(d.ed, r.offset), r.line) << r.text << " at " << r.offset;
    EXPECT_EQ(vim::ltext(d.ed, r.line), r.line_text) << r.text;
  }
}

TEST(Characters, SteppingAndClamping) {
  const std::string e_acute = "e\xCC\x81";
  struct Row {
    const char *what;
    std::string text;
    int64_t offset;
    int64_t next, prev, clamped;
    char32_t at;
  };
  // Steps stay within a line: at its end next returns the same offset, and at its start prev does.
  // Clamping moves a caret at the line end back to the start of the last character, so 3 in "abc"
  // becomes 2. The character read is the cluster's first code point, 0 at a line end and U+FFFD
  // for an ill-formed byte. The split literal keeps the letter b from being read as another hex
  // digit.
  const Row rows[] = {
      {"an accent is one step", e_acute + "x", 0, 3, 0, 0, 'e'},
      {"back over an accent", e_acute + "x", 3, 4, 0, 3, 'x'},
      {"ASCII one byte", "ab", 0, 1, 0, 0, 'a'},
      {"the line end", "abc", 3, 3, 2, 2, 0},
      {"before a CR LF", "ab\r\ncd", 2, 2, 1, 1, 0},
      {"a line start", "ab\ncd", 3, 4, 3, 3, 'c'},
      {"an empty line", "ab\n\ncd", 3, 3, 3, 3, 0},
      {"after a final line ending", "abc\n", 4, 4, 4, 2, 0},
      {"a wide character", "\xE6\xBC\xA2x", 3, 4, 0, 3, 'x'},
      {"an ill-formed byte",
       "a\xFF"
       "b",
       1, 2, 0, 1, 0xFFFD},
      {"a character cut by the line end", "a\xE6\xBC\n", 1, 2, 0, 1, 0xFFFD},
      {"below the start", "ab", -3, 1, 0, 0, 'a'},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Vim_Doc d(r.text);
    EXPECT_EQ(vim::next_char(d.ed, r.offset), r.next);
    EXPECT_EQ(vim::prev_char(d.ed, r.offset), r.prev);
    EXPECT_EQ(vim::clamp_normal(d.ed, r.offset), r.clamped);
    EXPECT_EQ(vim::char_at(d.ed, r.offset), r.at);
  }
}

TEST(Characters, LastCharAndFirstNonblank) {
  struct Row {
    std::string text;
    int64_t line;
    int64_t last, nonblank;
  };
  // An empty line gives its own start for both values. On a line of blanks the first nonblank is
  // the line end, 3, one past the last character at 2. Multi-byte characters count by their first
  // byte, so the accented e is found at 4.
  const Row rows[] = {
      {"abc", 0, 2, 0},
      {"", 0, 0, 0},
      {"a\n\nb", 1, 2, 2},
      {" \tx", 0, 2, 2},
      {"   ", 0, 2, 3},
      {"a\xE6\xBC\xA2\r\n", 0, 1, 0},
      {"x\n  e\xCC\x81", 1, 4, 4},
  };
  for (const Row &r : rows) {
    Vim_Doc d(r.text);
    EXPECT_EQ(vim::last_char(d.ed, r.line), r.last) << r.text;
    EXPECT_EQ(vim::first_nonblank(d.ed, r.line), r.nonblank) << r.text;
  }
}

TEST(Columns, OffsetAtColumn) {
  Vim_Doc d("\tx");
  // The tab covers columns 0 to 3, so all four map to its one byte and x starts at column 4.
  for (int64_t c = 0; c < 4; c++) EXPECT_EQ(vim::offset_at_col(d.ed, 0, Visual_Column(c), false), 0) << c;
  EXPECT_EQ(vim::offset_at_col(d.ed, 0, Visual_Column(4), false), 1);
  // Past the text, the flag chooses between the last character (false) and the line end (true).
  EXPECT_EQ(vim::offset_at_col(d.ed, 0, Visual_Column(9), false), 1);
  EXPECT_EQ(vim::offset_at_col(d.ed, 0, Visual_Column(9), true), 2) << "the line end";
  Vim_Doc empty("\nab");
  EXPECT_EQ(vim::offset_at_col(empty.ed, 0, Visual_Column(3), false), 0);
  EXPECT_EQ(vim::offset_at_col(empty.ed, 1, Visual_Column(0), false), 1);
}

// vim's "N|" puts the cursor on the character that covers screen column N (one-based).
TEST(Columns, TheCharacterVimsBarMotionReaches) {
  const std::string texts[] = {"\tx", "a\tbc", "\xE6\xBC\xA2\xE5\xAD\x97x", "e\xCC\x81x\ty", "ab  \t\tz", "x"};
  for (const std::string &text : texts) {
    Vim_Doc d(text);
    // The 0 before each bar motion starts it from the line's beginning. col() is one-based, so 1
    // is taken off to give a byte offset. In "a\tbc" the tab covers screen columns 2 to 4, so N =
    // 3 gives 1, as our zero-based column 2 does.
    std::vector<std::string> script = {"set ts=4",
                                       "let r = []",
                                       "for c in range(1, 14)",
                                       "  exe 'normal! 0' . c . '|'",
                                       "  call add(r, col('.') - 1)",
                                       "endfor",
                                       "call writefile(r, g:out)"};
    vim_oracle::Run run = vim_oracle::run_vim(text + "\n", script);
    ASSERT_TRUE(run.ok);
    std::string ours;
    for (int64_t c = 0; c < 14; c++)
      ours += std::to_string(vim::offset_at_col(d.ed, 0, Visual_Column(c), false)) + "\n";
    EXPECT_EQ(ours, run.out) << text;
  }
}

TEST(Classes, WordClassesOfTheEngine) {
  struct Row {
    const char *text;
    int64_t offset;
    int word, bigword;
  };
  // 0 is blank, 1 punctuation and 2 a word character; for a WORD anything not blank is 1. The line
  // end reads as blank.
  const Row rows[] = {
      {"a_. \tb", 1, 2, 1}, {"a_. \tb", 2, 1, 1}, {"a_. \tb", 3, 0, 0}, {"a_. \tb", 4, 0, 0},
      {"a_. \tb", 0, 2, 1}, {"ab", 2, 0, 0},      {"ab\ncd", 2, 0, 0},  {"\xC2\xA0", 0, 1, 1},
  };
  for (const Row &r : rows) {
    Vim_Doc d(r.text);
    vim::Line_Cursor cur = vim::cur_make(d.ed, r.offset);
    EXPECT_EQ(vim::cls(cur, false), r.word) << r.text << " at " << r.offset;
    EXPECT_EQ(vim::cls(cur, true), r.bigword) << r.text << " at " << r.offset;
  }
}

TEST(Classes, MappedFromTheEditorsWordClass) {
  int wrong = 0;
  for (char32_t c = 0; c <= 0x10FFFF; c++) {
    // Only NUL, tab and space are blank to the engine. Other characters that the editor does not
    // class as word characters become punctuation, even those it calls blank.
    bool blank = c == 0 || c == '\t' || c == ' ';
    int want = blank ? 0 : editor::char_class(c) == editor::Char_Class::Word ? 2 : 1;
    if (vim::char_cls(c, false) != want || vim::char_cls(c, true) != (blank ? 0 : 1))
      if (++wrong <= 5)
        ADD_FAILURE() << std::hex << uint32_t(c);
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(editor::char_class(0xA0), editor::Char_Class::Blank) << "the editor counts U+00A0 as blank";
  EXPECT_EQ(vim::char_cls(0xA0, false), vim::Punct_Class) << "the engine counts it as punctuation";
}

TEST(LineCursor, Made) {
  Vim_Doc d("ab\ncd\n");
  vim::Line_Cursor cur = vim::cur_make(d.ed, 4);
  EXPECT_EQ(cur.line, 1);
  EXPECT_EQ(cur.line_start, 3);
  EXPECT_EQ(cur.text, "cd");
  // The position counts from the line's start: offset 4 less 3.
  EXPECT_EQ(cur.pos, 1);
  EXPECT_EQ(cur.line_count, 2);
  EXPECT_EQ(vim::cur_char(cur), U'd');
  cur = vim::cur_make(d.ed, 6);
  EXPECT_EQ(cur.line, 1) << "after the final line ending";
  // Equal to the length of the text "cd", so there is no character to read there.
  EXPECT_EQ(cur.pos, 2);
  EXPECT_EQ(vim::cur_char(cur), 0u);
}

// Line texts never hold a line feed, so the cases with one are left out.
TEST(Strings, StepsAgreeWithTheUnicodeBreakTest) {
  std::vector<test_support::Break_Case> cases = test_support::grapheme_break_cases();
  int used = 0, failed = 0;
  for (const test_support::Break_Case &c : cases) {
    if (c.text.find('\n') != std::string::npos)
      continue;
    used++;
    // The count rises only on a mismatch, since && stops before it otherwise; the first ten cases
    // are printed, but all are counted.
    if ((steps_forward(c.text) != c.boundaries || steps_back(c.text) != c.boundaries) && ++failed <= 10)
      ADD_FAILURE() << c.line;
  }
  // Without this an empty case list would pass.
  EXPECT_GT(used, 1000) << "the test file was read";
  EXPECT_EQ(failed, 0);
}

TEST(Strings, IllFormedBytesStepOneByOne) {
  // A stray continuation byte, a truncated sequence, bytes that begin nothing, a stray byte after
  // an accent, and a value past U+10FFFF.
  const std::string texts[] = {
      "a\x80"
      "b",
      "\xE2\x82"
      "a",
      "\xFF\xFE", "e\xCC\x81\x80", "\xF4\x90\x80\x80"};
  // Each ill-formed byte is a step of its own, even after an accent: the e and its accent end at
  // 3, the stray byte at 4.
  const std::vector<size_t> boundaries[] = {{1, 2, 3}, {1, 2, 3}, {1, 2}, {3, 4}, {1, 2, 3, 4}};
  for (size_t i = 0; i < std::size(texts); i++) {
    EXPECT_EQ(steps_forward(texts[i]), boundaries[i]) << texts[i];
    EXPECT_EQ(steps_back(texts[i]), boundaries[i]) << texts[i];
  }
  EXPECT_EQ(vim::str_next("ab", 5), 2) << "past the end";
  // 5 is first cut to the length, 2, and the step back from there gives 1.
  EXPECT_EQ(vim::str_prev("ab", 5), 1) << "capped at the length first";
  EXPECT_EQ(vim::str_prev("ab", 0), 0);
}

// Random texts of the characters whose joining depends on their neighbours: every step forward
// and back lands on the boundaries of segmenting the whole text from its start.
TEST(Strings, StepsAgreeWithSegmentingFromTheStart) {
  const char *units[] = {"a",
                         " ",
                         "\r",
                         "\n",
                         "\xD8\x80" /* U+0600 Prepend */,
                         "\xCC\x81" /* U+0301 Extend */,
                         "\xE2\x80\x8D" /* ZWJ */,
                         "\xF0\x9F\x98\x80" /* U+1F600 emoji */,
                         "\xF0\x9F\x87\xA9" /* regional indicator D */,
                         "\xE1\x84\x80" /* Hangul L */,
                         "\xE1\x85\xA1" /* V */,
                         "\xE1\x86\xA8" /* T */,
                         "\xEA\xB0\x80" /* LV */,
                         "\xEA\xB0\x81" /* LVT */,
                         "\xE0\xA4\x95" /* Devanagari KA, a consonant */,
                         "\xE0\xA5\x8D" /* virama, a linker */,
                         "\xE0\xA4\x83" /* visarga, a spacing mark */,
                         "\xE6\xBC\xA2" /* CJK */,
                         "\xFF",
                         "\x80",
                         "\xE2\x82"};
  // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
  std::mt19937 rng(6102);
  int failed = 0;
  for (int round = 0; round < 20000; round++) {
    std::string text;
    // One to twelve units are joined, and broken ones may complete each other: \xE2\x82 followed
    // by \x80 is a well-formed character.
    for (int n = std::uniform_int_distribution<int>(1, 12)(rng); n > 0; n--)
      text += units[std::uniform_int_distribution<size_t>(0, std::size(units) - 1)(rng)];
    std::vector<size_t> want;
    // The expected boundaries come from one pass from the start, where each cluster begins at the
    // previous one's end. They leave out 0 and include the length, like the lists from the two
    // steppers.
    for (size_t at = 0; at < text.size();) want.push_back(at = editor::cluster_end(text, at));
    if ((steps_forward(text) != want || steps_back(text) != want) && ++failed <= 5) {
      std::string hex;
      // Hex shows the stray bytes and joiners that would be unreadable in a printed text.
      for (unsigned char c : text) hex += fmt_byte(c);
      ADD_FAILURE() << hex;
    }
  }
  EXPECT_EQ(failed, 0);
}

}
