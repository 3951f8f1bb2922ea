/*
 * Runs the newline, tab and reindent commands on small marked documents and compares the text and
 * cursor afterwards. Doc_Settings chooses between spaces and tabs, and a fake language can supply
 * an indentation width per line through a callback plus a data pointer. Cases with such answers
 * set both pointers on the editor before the command runs. Where undo matters, the size of the
 * history is checked as well.
 */
#include "editor/indent.h"

#include "editor/typing.h"
#include "marked.h"

#include <gtest/gtest.h>

#include <map>

using editor_test::Marked_Doc;

namespace {

// The language's indentation as a test double: answers per line, none for the others.
struct Fake_Language {
  std::map<int64_t, int64_t> columns;
  // Static so that it can be assigned to indent_for_line; the instance comes back through data,
  // which is the pointer stored in indent_data. A line missing from the map yields a default
  // answer, without the true that marks a found width.
  static editor::Indent_Answer answer(void *data, int64_t line) {
    auto *f = static_cast<Fake_Language *>(data);
    auto it = f->columns.find(line);
    if (it == f->columns.end())
      return {};
    return {it->second, true};
  }
};

editor::Doc_Settings settings(bool spaces, int64_t tab_size = 4, bool auto_indent = true) {
  editor::Doc_Settings s;
  s.insert_spaces = spaces;
  s.tab_size = tab_size;
  s.auto_indent = auto_indent;
  return s;
}

TEST(Newline, IndentsTheNewLine) {
  // auto_indent has a default, so only the row that turns it off names it.
  struct Row {
    const char *what;
    const char *before;
    const char *after;
    bool auto_indent = true;
  };
  // With a tab size of 4, "  f(|)" puts the cursor at 2 + 4 = 6 columns and the closer back at 2.
  // Inside leading blanks only the part before the cursor is copied: two spaces are added and the
  // two after the cursor stay in front of x.
  const Row rows[] = {
      {"between a bracket pair", "  f(|)", "  f(\n      |\n  )"},
      {"between a pair with blanks", "{ | }", "{ \n    |\n }"},
      {"after a colon, trailing blanks ignored", "  if x:  |", "  if x:  \n      |"},
      {"after a digit, same indentation", "    x = 1|", "    x = 1\n    |"},
      {"inside the leading blanks", "  |  x", "  \n  |  x"},
      {"a selection is replaced",
       "a\xE2\x80\xB9"
       "bc\xE2\x80\xBA"
       "d",
       "a\n|d"},
      {"CRLF document without auto-indent", "  a\r\n  b|", "  a\r\n  b\r\n|", false},
      {"CRLF document split", "a\r\n(|)", "a\r\n(\r\n    |\r\n)"},
      {"two cursors", "a|b|", "a\n|b\n|"},
  };
  for (const Row &r : rows) {
    Marked_Doc d(r.before, settings(true, 4, r.auto_indent));
    editor::newline(d.ed());
    EXPECT_EQ(d.marked(), r.after) << r.what;
    // One command makes one history entry, even with two cursors or a three-line result.
    EXPECT_EQ(d.doc->buffer->history.size(), 1u) << r.what;
  }
  Marked_Doc tabs("\tf(|)", settings(false));
  editor::newline(tabs.ed());
  EXPECT_EQ(tabs.marked(), "\tf(\n\t\t|\n\t)");
}

TEST(Newline, TheLanguageAnswerWins) {
  // Line 1 (the new middle line) and line 2 (the closer) get the language's widths.
  Fake_Language lang{{{1, 2}, {2, 0}}};
  // Without the language the new lines would get 6 and 2 columns; its answers make them 2 and 0.
  Marked_Doc d("  f(|)");
  d.ed().indent_for_line = Fake_Language::answer;
  d.ed().indent_data = &lang;
  editor::newline(d.ed());
  EXPECT_EQ(d.marked(), "  f(\n  |\n)");
  EXPECT_EQ(d.doc->buffer->history.size(), 1u);
  editor::undo(d.ed());
  EXPECT_EQ(d.marked(), "  f(|)");
  editor::redo(d.ed());
  EXPECT_EQ(d.text(), "  f(\n  \n)");
}

TEST(Tab, TabStopsAndIndentation) {
  struct Row {
    const char *what;
    const char *before;
    const char *after;
    bool spaces;
  };
  // Spaces fill up to the next multiple of 4: column 6 needs 2, column 8 needs a full 4, and "\tx"
  // ends at column 5 and needs 3. A replaced selection counts from its start, here column 1, so 3
  // spaces go in.
  const Row rows[] = {
      {"column 6 inserts 2 spaces", "abcdef|", "abcdef  |", true},
      {"column 8 inserts 4 spaces", "abcdefgh|", "abcdefgh    |", true},
      {"column after a tab", "\tx|", "\tx   |", true},
      {"a tab without spaces", "ab|", "ab\t|", false},
      {"a selection on one line is replaced",
       "a\xE2\x80\xB9"
       "bc\xE2\x80\xBA",
       "a   |", true},
      {"a selection over two lines indents both",
       "a\xE2\x80\xB9"
       "b\nc\xE2\x80\xBA"
       "d",
       "    a\xE2\x80\xB9"
       "b\n    c\xE2\x80\xBA"
       "d",
       true},
  };
  for (const Row &r : rows) {
    Marked_Doc d(r.before, settings(r.spaces));
    editor::tab(d.ed());
    EXPECT_EQ(d.marked(), r.after) << r.what;
  }
}

TEST(Reindent, OnlyDecreaseAndReadOnly) {
  Fake_Language lang{{{0, 4}, {1, 4}, {2, 1}}};
  Marked_Doc d("  a\n        b|\n\tc");
  d.ed().indent_for_line = Fake_Language::answer;
  d.ed().indent_data = &lang;
  int64_t lines[] = {0, 1, 1, 2};
  text::transaction_begin(d.doc->buffer, text::Edit_Kind::Other);
  editor::reindent_lines(d.ed(), lines, true);
  text::transaction_end(d.doc->buffer);
  // Line 0 is shallower than the answer and stays; line 1 comes back to 4; line 2's tab (4
  // columns) becomes one space.
  EXPECT_EQ(d.marked(), "  a\n    b|\n c");

  Marked_Doc r("        b");
  r.ed().indent_for_line = Fake_Language::answer;
  r.ed().indent_data = &lang;
  r.ed().read_only = true;
  int64_t one[] = {0};
  editor::reindent_lines(r.ed(), one, false);
  EXPECT_EQ(r.text(), "        b");
}

TEST(IndentText, UnitAndString) {
  EXPECT_EQ(editor::indent_unit(settings(true, 2)), "  ");
  EXPECT_EQ(editor::indent_unit(settings(false, 2)), "\t");
  EXPECT_EQ(editor::indent_string(settings(true, 4), 6), "      ");
  // Ten columns are two tabs of 4 and a rest of 2 spaces.
  EXPECT_EQ(editor::indent_string(settings(false, 4), 10), "\t\t  ");
}

}
