/*
 * Runs the engine's text-changing operations on small documents, without parsing any keys, and
 * checks the text and usually the cursors they leave. A test builds a fixture, places cursors if
 * it needs them, calls a vim function through ctx and reads the outcome back from the editor.
 * Cursor positions are offsets from the start of the document, with line breaks counted. Many
 * tests are tables whose rows each get a fresh fixture, so no row sees another's state; the steps
 * after a table often share one document and depend on their order.
 */
#include "vim/ops.h"

#include "editor/editor.h"
#include "editor/selection.h"
#include "vim_doc.h"
#include "vim_ranges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ctx holds the addresses of its sibling members, so it is declared after them, and a copied
// fixture would still point into the old one. The host is null until a test sets it.
struct Rewrite_Fixture {
  Vim_Doc doc;
  vim::State state;
  vim::Shared shared;
  vim::Ctx ctx{&state, &shared, &doc.ed, nullptr};

  // By default indentation is written with tabs and a new line gets none.
  explicit Rewrite_Fixture(std::string_view text, bool insert_spaces = false, bool auto_indent = false) : doc(text) {
    doc.ed.settings.insert_spaces = insert_spaces;
    doc.ed.settings.auto_indent = auto_indent;
    editor::attach(doc.ed);
  }
  // The body runs before the members are destroyed, so the editor is detached while doc still
  // exists.
  ~Rewrite_Fixture() { editor::detach(doc.ed); }
  std::string text() const { return editor::read_text(doc.ed, 0, editor::text_length(doc.ed)); }
  std::vector<int64_t> heads() const {
    std::vector<int64_t> h;
    for (const editor::Selection &s : doc.ed.selections) h.push_back(s.head);
    return h;
  }
  // Makes each offset an empty selection and the last one primary. Pass at least one offset: an
  // empty list would give a primary index of -1.
  void cursors(std::vector<int64_t> at) {
    std::vector<editor::Selection> s;
    for (int64_t a : at) s.push_back({a, a, editor::NO_GOAL});
    editor::set_selections(doc.ed, s, int64_t(s.size()) - 1);
  }
};

TEST(Shift, LinesByIndentationUnits) {
  struct Case {
    const char *what;
    const char *text;
    bool spaces, left;
    // first and last are the shifted lines, both included; count is the number of indentation
    // units, not of lines.
    int64_t first, last, count;
    const char *result;
    const char *message;
  };
  // A tab and a unit are both 4 columns here. Mixed blanks are measured, then written anew: blank,
  // tab, blank reaches column 5, one unit more is 9, hence two tabs and a blank. A left shift
  // stops at column 0, so two units (8) take all of 6 columns. The reported line count includes
  // empty lines, though they get no indentation.
  const Case cases[] = {
      {">> on a tab gives two tabs", "\tx\n", false, false, 0, 0, 1, "\t\tx\n", ""},
      {">> on a tab with spaces gives eight spaces", "\tx\n", true, false, 0, 0, 1, "        x\n", ""},
      {"<< removes three spaces", "   x\n", false, true, 0, 0, 1, "x\n", ""},
      {"<< of two units from six columns", "\t  x\n", true, true, 0, 0, 2, "x\n", ""},
      {"> leaves empty lines and indents lines of blanks", "a\n\n  \nb\n", false, false, 0, 3, 1, "\ta\n\n\t  \n\tb\n",
       "4 lines >ed 1 time"},
      {"3>> reports, whatever the count", "a\nb\nc\n", false, false, 0, 2, 2, "\t\ta\n\t\tb\n\t\tc\n",
       "3 lines >ed 1 time"},
      {"2<< reports nothing", "\ta\n\tb\n", false, true, 0, 1, 1, "a\nb\n", ""},
      {"mixed blanks are rebuilt", " \t x\n", false, false, 0, 0, 1, "\t\t x\n", ""},
  };
  for (const Case &c : cases) {
    Rewrite_Fixture f(c.text, c.spaces);
    std::vector<vim::Range> r = {vim_ranges::lines(c.first, c.last)};
    vim::op_shift(f.ctx, r, c.left, c.count);
    EXPECT_EQ(f.text(), c.result) << c.what;
    EXPECT_EQ(f.state.message, c.message) << c.what;
  }
  // Two columns are less than one unit: the first shift reaches column 0 and the second finds
  // nothing to remove.
  Rewrite_Fixture f("  x\n");
  std::vector<vim::Range> r = {vim_ranges::lines(0, 0)};
  vim::op_shift(f.ctx, r, true, 1);
  vim::op_shift(f.ctx, r, true, 1);
  EXPECT_EQ(f.text(), "x\n");
  EXPECT_EQ(f.heads(), (std::vector<int64_t>{0})) << "on the first non-blank";
  EXPECT_EQ(vim::indent_string(f.doc.ed, 10), "\t\t  ");
}

TEST(Join, LinesAndSeparators) {
  struct Case {
    const char *what;
    const char *text;
    int64_t first, last;
    bool raw;
    const char *result;
    // Where the last line was attached: on the separator if one was put in, else on the first
    // character joined. In "a b c" that is 3, the blank before c; in "foo bar" made from "foo " it
    // is 4, the b.
    int64_t cursor;
  };
  const Case cases[] = {
      {"J drops the leading blanks and puts one space", "foo\n    bar\n", 0, 1, false, "foo bar\n", 3},
      {"no space before a closing parenthesis", "foo\n)\n", 0, 1, false, "foo)\n", 3},
      {"trailing blanks are kept, no second space", "foo \nbar\n", 0, 1, false, "foo bar\n", 4},
      {"an empty line between: one space", "foo\n\nbar\n", 0, 2, false, "foo bar\n", 3},
      {"gJ keeps the blanks", "foo\n  bar\n", 0, 1, true, "foo  bar\n", 3},
      {"an empty first line takes no space", "\nbar\n", 0, 1, false, "bar\n", 0},
      {"three lines", "a\nb\nc\n", 0, 2, false, "a b c\n", 3},
  };
  for (const Case &c : cases) {
    Rewrite_Fixture f(c.text);
    std::vector<vim::Join_Span> spans = {{c.first, c.last}};
    EXPECT_TRUE(vim::join_lines(f.ctx, spans, c.raw)) << c.what;
    EXPECT_EQ(f.text(), c.result) << c.what;
    EXPECT_EQ(f.heads(), (std::vector<int64_t>{c.cursor})) << c.what;
  }
  // A span of a single line has nothing to join, which is reported as failure.
  Rewrite_Fixture f("a\n");
  std::vector<vim::Join_Span> none = {{0, 0}};
  EXPECT_FALSE(vim::join_lines(f.ctx, none, false));
}

TEST(Replace, CharactersAndLineBreaks) {
  // Two characters from offset 1 are b and c; the cursor ends on the last one replaced, offset 2,
  // and the next call starts there.
  Rewrite_Fixture f("abcd\n");
  f.cursors({1});
  EXPECT_TRUE(vim::replace_chars(f.ctx, 'x', 2));
  EXPECT_EQ(f.text(), "axxd\n");
  EXPECT_EQ(f.heads(), (std::vector<int64_t>{2}));
  EXPECT_FALSE(vim::replace_chars(f.ctx, 'y', 3)) << "3rx with two characters left does nothing";
  EXPECT_EQ(f.text(), "axxd\n");
  EXPECT_FALSE(vim::replace_chars(f.ctx, 'y', 99'999'999));

  // With auto_indent on, the c at offset 4 becomes a line break and the new line copies the two
  // leading blanks. They land at offsets 5 and 6, after the break at 4.
  Rewrite_Fixture g("  abcd\n", false, true);
  g.cursors({4});
  EXPECT_TRUE(vim::replace_chars(g.ctx, '\r', 1));
  EXPECT_EQ(g.text(), "  ab\n  d\n") << "Enter splits and indents";
  EXPECT_EQ(g.heads(), (std::vector<int64_t>{6})) << "on the last inserted blank";

  // The argument is a code point, written as two bytes of UTF-8. The first replacement therefore
  // shifts the second cursor's line by one byte, and the d must still be left alone.
  Rewrite_Fixture h("ab\ncd\n");
  h.cursors({0, 3});
  EXPECT_TRUE(vim::replace_chars(h.ctx, 0xE9, 1));
  // The literals are split because a hexadecimal escape takes every hex digit after it, and b and
  // d are such digits.
  EXPECT_EQ(h.text(),
            "\xC3\xA9"
            "b\n\xC3\xA9"
            "d\n")
      << "every cursor";
  Rewrite_Fixture e("\nab\n");
  e.cursors({0, 1});
  EXPECT_FALSE(vim::replace_chars(e.ctx, 'x', 1)) << "one cursor on an empty line: nothing changes";
  EXPECT_EQ(e.text(), "\nab\n");
}

TEST(Increment, Numbers) {
  struct Case {
    const char *what;
    const char *text;
    int64_t at, delta;
    bool ok;
    const char *result;
    // The last digit of the new number, used only when ok is true; a failed call must leave the
    // cursor at its start.
    int64_t cursor;
  };
  // Decimal values are signed 64-bit and a sum outside that range is refused, while hexadecimal
  // ones are unsigned and wrap, so 0x0 less 1 gives sixteen f digits.
  const Case cases[] = {
      {"a number after the cursor", "x = 9\n", 0, 1, true, "x = 10\n", 5},
      {"a minus sign counts", "-1\n", 1, 1, true, "0\n", 0},
      {"hexadecimal keeps its width", "0x0f\n", 0, 1, true, "0x10\n", 3},
      {"hexadecimal grows", "0xFF\n", 3, 1, true, "0x100\n", 4},
      {"upper case when an old digit was", "0x0F\n", 0, 1, true, "0x10\n", 3},
      {"hexadecimal wraps around", "0x0\n", 0, -1, true, "0xffffffffffffffff\n", 17},
      {"leading zeros go", "007\n", 0, 1, true, "8\n", 0},
      {"the hexadecimal literal the cursor is in", "a 0x1f b\n", 4, 2, true, "a 0x21 b\n", 5},
      {"no digit at or after the cursor", "12 x\n", 3, 1, false, "12 x\n", 3},
      {"a count", "5\n", 0, -7, true, "-2\n", 1},
      {"the largest value still grows to it", "9223372036854775806\n", 0, 1, true, "9223372036854775807\n", 18},
      {"a sum past 64 bits changes nothing", "9223372036854775807\n", 0, 1, false, "9223372036854775807\n", 0},
      {"digits past 64 bits change nothing", "99999999999999999999\n", 0, 1, false, "99999999999999999999\n", 0},
      {"a negative sum past 64 bits", "-9223372036854775808\n", 0, -1, false, "-9223372036854775808\n", 0},
  };
  for (const Case &c : cases) {
    Rewrite_Fixture f(c.text);
    f.cursors({c.at});
    EXPECT_EQ(vim::increment(f.ctx, c.delta), c.ok) << c.what;
    EXPECT_EQ(f.text(), c.result) << c.what;
    EXPECT_EQ(f.heads(), (std::vector<int64_t>{c.ok ? c.cursor : c.at})) << c.what;
  }
  // Unlike replace_chars, one cursor without a number does not stop the others.
  Rewrite_Fixture two("a 1\nno digits\n");
  two.cursors({0, 4});
  EXPECT_TRUE(vim::increment(two.ctx, 1));
  EXPECT_EQ(two.text(), "a 2\nno digits\n");
  EXPECT_EQ(two.heads(), (std::vector<int64_t>{2})) << "the cursor on a line without digits is dropped";
}

}

namespace {

// The first output line ends after word11 at 75 characters, since word12 would bring it to 82.
TEST(Format, ParagraphsToTheTextWidth) {
  std::string words;
  for (int i = 0; i < 30; ++i) words += "  word" + std::to_string(i) + "\n";
  Rewrite_Fixture f(words + "\n  tail\n");
  std::vector<vim::Range> r = {vim_ranges::lines(0, 31)};
  vim::op_format(f.ctx, r, false);
  std::string t = f.text();
  size_t from = 0;
  int64_t lines = 0;
  for (size_t nl; (nl = t.find('\n', from)) != std::string::npos; from = nl + 1, ++lines) {
    std::string line = t.substr(from, nl - from);
    EXPECT_LE(line.size(), 80u) << line;
    if (!line.empty()) {
      EXPECT_TRUE(line.rfind("  word", 0) == 0 || line == "  tail") << line;
    }
  }
  EXPECT_EQ(t.substr(0, 80), "  word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 word10 word11\n  wo");
  EXPECT_NE(t.find("\n\n  tail\n"), std::string::npos) << "the blank line between paragraphs stays";
  EXPECT_EQ(f.heads(), (std::vector<int64_t>{vim::first_nonblank(f.doc.ed, vim::nlines(f.doc.ed) - 1)}))
      << "on the first non-blank of the last formatted line";

  uint64_t version = f.doc.buffer->version;
  vim::op_format(f.ctx, r, false);
  EXPECT_EQ(f.doc.buffer->version, version) << "a formatted text makes no edit";

  struct Case {
    const char *what;
    const char *text;
    // Counted in columns, with a tab as 4: a tab and "ab cd" fill exactly 9, so "ef" goes to the
    // next line.
    int64_t width;
    const char *after;
  };
  const Case cases[] = {
      {"joins short lines", "a b\nc\n", 80, "a b c\n"},
      {"a word longer than the width stands alone", "ab abcdefgh cd\n", 5, "ab\nabcdefgh\ncd\n"},
      {"a line exactly as wide stays", "abc de\n", 6, "abc de\n"},
      {"blanks between words become one", "a   b\t c  \n", 80, "a b c\n"},
      {"the first line's indentation for every line", "\tab cd\n  ef\n", 9, "\tab cd\n\tef\n"},
      {"lines of blanks are kept as they are", "a\n  \nb\n", 80, "a\n  \nb\n"},
  };
  for (const Case &c : cases) {
    Rewrite_Fixture g(c.text);
    // ctx only borrows the host, so it must live through the op_format call.
    vim::Host host;
    host.text_width = c.width;
    g.ctx.host = &host;
    std::vector<vim::Range> all = {vim_ranges::lines(0, vim::nlines(g.doc.ed) - 1)};
    vim::op_format(g.ctx, all, false);
    EXPECT_EQ(g.text(), c.after) << c.what;
  }
}

TEST(Format, KeepCursorsOnTheirWords) {
  Rewrite_Fixture f("alpha   beta\ngamma delta\n");
  f.doc.ed.newline = "\n";
  int64_t beta = 8, delta = 19;
  // The second character of beta moves from 9 to 7 as two surplus blanks go; the d of delta moves
  // from 19 to 17, because the line break turns into one blank.
  f.cursors({beta + 1, delta});
  std::vector<vim::Range> r = {vim_ranges::lines(0, 1)};
  vim::op_format(f.ctx, r, true);
  EXPECT_EQ(f.text(), "alpha beta gamma delta\n");
  EXPECT_EQ(f.heads(), (std::vector<int64_t>{7, 17}));

  Rewrite_Fixture crlf("a\r\nb\r\n");
  crlf.doc.ed.newline = "\r\n";
  vim::Host host;
  // "a b" needs 3 columns, so the lines stay apart and any break written between them must be
  // CRLF.
  host.text_width = 1;
  crlf.ctx.host = &host;
  std::vector<vim::Range> one = {vim_ranges::lines(0, 1)};
  vim::op_format(crlf.ctx, one, false);
  EXPECT_EQ(crlf.text(), "a\r\nb\r\n") << "line breaks are the document's";
}

TEST(Case, Conversions) {
  struct Case {
    const char *text;
    vim::Operator op;
    const char *after;
  };
  const Case cases[] = {
      {"straße", vim::Operator::Uppercase, "STRASSE"},  // as vim writes it
      {"Ab", vim::Operator::Toggle_Case, "aB"},
      {"Hello", vim::Operator::Rot13, "Uryyb"},
      {"Uryyb, zZ!", vim::Operator::Rot13, "Hello, mM!"},
      {"ÉTÉ Ω", vim::Operator::Lowercase, "été ω"},
      {"été ω ß", vim::Operator::Toggle_Case, "ÉTÉ Ω ß"},
      {"ⓐⒶ", vim::Operator::Toggle_Case, "Ⓐⓐ"},  // Other_Lowercase and Other_Uppercase
      {"ǅ", vim::Operator::Toggle_Case, "ǅ"},    // title case: neither
      {"a\xff"
       "b",
       vim::Operator::Uppercase,
       "A\xff"
       "B"},
      {"Ab", vim::Operator::Delete, "Ab"},
  };
  // Bytes that are not valid UTF-8 pass through unchanged, as does the whole text for an operator
  // that is no case conversion.
  for (const Case &c : cases) EXPECT_EQ(vim::convert_case(c.text, c.op), c.after) << c.text;

  Rewrite_Fixture f("abc\ndef\n");
  std::vector<vim::Range> r = {vim_ranges::lines(0, 1, 2)};
  vim::op_case(f.ctx, r, vim::Operator::Uppercase);
  EXPECT_EQ(f.text(), "ABC\nDEF\n");
  EXPECT_EQ(f.heads(), (std::vector<int64_t>{2})) << "at the origin";
  // Relies on op_case above having already made these three characters upper case.
  std::vector<vim::Case_Change> changes;
  vim::op_case_add(f.doc.ed, changes, 0, 3, vim::Operator::Uppercase);
  EXPECT_TRUE(changes.empty()) << "no change when the case is already right";
}

TEST(Tilde, TogglesAndStops) {
  Rewrite_Fixture f("aBc\n\nxy\n");
  f.cursors({0});
  EXPECT_TRUE(vim::tilde(f.ctx, 1));
  EXPECT_EQ(f.text(), "ABc\n\nxy\n");
  EXPECT_EQ(f.heads(), (std::vector<int64_t>{1}));
  // Only B and c are left from offset 1. The count is cut to fit, where replace_chars would
  // refuse, and the cursor stays on the last character.
  EXPECT_TRUE(vim::tilde(f.ctx, 5));
  EXPECT_EQ(f.text(), "AbC\n\nxy\n") << "5~ stops at the line end";
  EXPECT_EQ(f.heads(), (std::vector<int64_t>{2}));
  f.cursors({4});
  EXPECT_FALSE(vim::tilde(f.ctx, 1)) << "an empty line";
  f.cursors({0, 4});
  EXPECT_FALSE(vim::tilde(f.ctx, 1)) << "one cursor on an empty line: nothing changes";
  EXPECT_EQ(f.text(), "AbC\n\nxy\n");
  f.cursors({0, 5});
  EXPECT_TRUE(vim::tilde(f.ctx, 1));
  EXPECT_EQ(f.text(), "abC\n\nXy\n");
  EXPECT_EQ(f.heads(), (std::vector<int64_t>{1, 6}));
  f.cursors({5});
  EXPECT_TRUE(vim::tilde(f.ctx, 1)) << "a character without case still moves";
  f.cursors({1});
  // A digit has no case, so the text stays, yet the call succeeds and the cursor steps on.
  Rewrite_Fixture g("1.\n");
  EXPECT_TRUE(vim::tilde(g.ctx, 1));
  EXPECT_EQ(g.heads(), (std::vector<int64_t>{1}));
}

}
