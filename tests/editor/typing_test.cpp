/*
 * Drives typing through documents whose expected strings show text, carets and selections
 * together, so one comparison covers both the edit and where the cursors end up. Typing an opener
 * may insert its closer and record that closer's offset in the editor's auto_closed list; a later
 * closer is typed over only while its offset is still listed. Later edits shift the listed
 * offsets, and moving out of the pair drops them. History sizes and undo check how many steps each
 * command leaves behind.
 */
#include "editor/typing.h"

#include "editor/motions.h"
#include "editor/selection.h"
#include "marked.h"

#include <gtest/gtest.h>

using editor_test::Marked_Doc;

namespace {

// The language's indentation as a test double: the same width for every line, or none.
editor::Indent_Answer fixed_indent(void *data, int64_t) {
  // The width is read through the pointer at each call, and a negative one clears the flag: -1
  // gives {-1, false}, meaning no answer.
  int64_t w = *static_cast<int64_t *>(data);
  return {w, w >= 0};
}

TEST(TypeText, PairsAndPlainTyping) {
  struct Row {
    const char *what;
    const char *before;
    const char *typed;
    const char *after;
  };
  // Some literals are split after a hex escape because the escape would otherwise swallow
  // following letters such as "bc", which are hex digits too.
  const Row rows[] = {
      {"opener before a letter stays single", "|x", "(", "(|x"},
      {"opener before a blank pairs", "| x", "(", "(|) x"},
      {"opener at the line end pairs", "ab|\ncd", "(", "ab(|)\ncd"},
      {"opener at the line end of a CRLF line pairs", "ab|\r\ncd", "{", "ab{|}\r\ncd"},
      {"opener before a closer pairs", "|)", "(", "(|))"},
      {"opener before a semicolon pairs", "|;", "[", "[|];"},
      {"opener before a non-ASCII letter stays single", "|\xC3\xA9", "(", "(|\xC3\xA9"},
      {"quote after a letter stays single", "a|", "'", "a'|"},
      {"quote after a space pairs", "a |", "'", "a '|'"},
      {"quote after = pairs", "=|", "\"", "=\"|\""},
      {"grave accent after a digit stays single", "1|", "`", "1`|"},
      {"two bytes never pair", "|", "((", "((|"},
      {"plain text replaces a selection",
       "a\xE2\x80\xB9"
       "bc\xE2\x80\xBA"
       "d",
       "x", "ax|d"},
      {"a closer not inserted by the editor is typed", "(|)", ")", "()|)"},
      {"empty text does nothing", "a|b", "", "a|b"},
      {"multi-byte text at two cursors", "a|b|", "\xE4\xB8\x80", "a\xE4\xB8\x80|b\xE4\xB8\x80|"},
  };
  for (const Row &r : rows) {
    Marked_Doc d(r.before);
    editor::type_text(d.ed(), r.typed);
    EXPECT_EQ(d.marked(), r.after) << r.what;
  }
}

// The marks come in either order, one for each direction of the selection, and the wrapped text
// must keep the order it started with.
TEST(TypeText, WrapKeepsDirectionAndIsItsOwnStep) {
  const char *rows[][2] = {
      {"x \xE2\x80\xB9"
       "abc\xE2\x80\xBA",
       "x [\xE2\x80\xB9"
       "abc\xE2\x80\xBA]"},
      {"x \xE2\x80\xBA"
       "abc\xE2\x80\xB9",
       "x [\xE2\x80\xBA"
       "abc\xE2\x80\xB9]"},
  };
  for (auto &r : rows) {
    Marked_Doc d(r[0]);
    editor::type_text(d.ed(), "[");
    EXPECT_EQ(d.marked(), r[1]);
  }
  // Typing before and after the wrap makes three steps: the wrap does not coalesce.
  Marked_Doc d("|abc");
  editor::type_text(d.ed(), "x");
  // With "x" typed first, offsets 1 to 4 cover "abc".
  editor::select_range(d.ed(), 1, 4);
  editor::type_text(d.ed(), "(");
  // The wrap leaves "abc" selected, so without this move "y" would replace it.
  editor::move(d.ed(), editor::Motion::Line_End, false, {});
  editor::type_text(d.ed(), "y");
  EXPECT_EQ(d.text(), "x(abc)y");
  EXPECT_EQ(d.doc->buffer->history.size(), 3u);
}

TEST(TypeText, TypeOverOnlyWhileAutoInserted) {
  Marked_Doc d("f|");
  editor::type_text(d.ed(), "(");
  EXPECT_EQ(d.marked(), "f(|)");
  // In "f()" the closer is the byte at offset 2.
  EXPECT_EQ(std::vector<int64_t>(d.ed().auto_closed.begin(), d.ed().auto_closed.end()), std::vector<int64_t>{2});
  editor::type_text(d.ed(), ")");
  EXPECT_EQ(d.marked(), "f()|");
  EXPECT_TRUE(d.ed().auto_closed.empty());

  Marked_Doc e("f|");
  editor::type_text(e.ed(), "(");
  // Left passes the opener and so leaves the pair, which forgets the closer. Right returns to the
  // same place, but the next ")" is now inserted as ordinary text.
  editor::move(e.ed(), editor::Motion::Left, false, {});
  editor::move(e.ed(), editor::Motion::Right, false, {});
  editor::type_text(e.ed(), ")");
  EXPECT_EQ(e.marked(), "f()|)");

  // Typing inside the pair keeps the closer's offset, mapped past the new text.
  Marked_Doc g("|");
  // The closer is recorded at offset 1; inserting "ab" before it must shift the record to 3, where
  // the caret then stands, or the last ")" would be doubled.
  editor::type_text(g.ed(), "(");
  editor::type_text(g.ed(), "ab");
  editor::type_text(g.ed(), ")");
  EXPECT_EQ(g.marked(), "(ab)|");
}

TEST(TypeText, ThreeCursorsOneStep) {
  Marked_Doc d("a|\nb|\nc|");
  editor::type_text(d.ed(), "(");
  EXPECT_EQ(d.marked(), "a(|)\nb(|)\nc(|)");
  EXPECT_EQ(d.doc->buffer->history.size(), 1u);
  // Offsets count in the finished text "a()\nb()\nc()", so each one includes the pairs inserted at
  // the cursors before it.
  EXPECT_EQ(std::vector<int64_t>(d.ed().auto_closed.begin(), d.ed().auto_closed.end()),
            (std::vector<int64_t>{2, 6, 10}));
  editor::undo(d.ed());
  EXPECT_EQ(d.marked(), "a|\nb|\nc|");
}

TEST(TypeText, ClosingBracketReindentsItsLine) {
  struct Row {
    const char *what;
    int64_t answer;
    const char *before;
    const char *after;
  };
  // The answer is the width wanted for the closer's line. It applies only when blanks alone
  // precede the closer and only to reduce the indentation: eight spaces with answer 4 become four,
  // while two spaces with answer 8 stay two.
  const Row rows[] = {
      {"blank line moves back", 0, "{\n        |", "{\n}|"},
      {"a smaller answer with spaces", 4, "{\n        |", "{\n    }|"},
      {"never deeper", 8, "{\n  |", "{\n  }|"},
      {"after other text, left alone", 0, "{\n    x |", "{\n    x }|"},
      {"no answer, left alone", -1, "{\n    |", "{\n    }|"},
  };
  for (const Row &r : rows) {
    // indent_data takes a pointer to non-const, which the const row can't supply, and the copy
    // must stay alive while the editor may ask for an indent.
    int64_t answer = r.answer;
    Marked_Doc d(r.before);
    d.ed().indent_for_line = fixed_indent;
    d.ed().indent_data = &answer;
    editor::type_text(d.ed(), "}");
    EXPECT_EQ(d.marked(), r.after) << r.what;
    // The typed closer and the reindent share one step, so a single undo brings back both the old
    // blanks and the caret.
    EXPECT_EQ(d.doc->buffer->history.size(), 1u) << r.what;
    editor::undo(d.ed());
    EXPECT_EQ(d.marked(), r.before) << r.what;
  }
}

TEST(TypeText, SettingsAndReadOnly) {
  editor::Doc_Settings off;
  off.auto_close = false;
  Marked_Doc d(
      "\xE2\x80\xB9"
      "ab\xE2\x80\xBA |",
      off);
  // With auto_close off, the selection is replaced instead of wrapped and the bare caret gets a
  // lone opener.
  editor::type_text(d.ed(), "(");
  EXPECT_EQ(d.marked(), "(| (|");

  Marked_Doc r("a|");
  r.ed().read_only = true;
  editor::type_text(r.ed(), "(");
  EXPECT_EQ(r.marked(), "a|");
  EXPECT_TRUE(r.ed().auto_closed.empty());
}

// The bytes are "a" at 0, a two-byte letter at 1, a stray byte at 3 and a three-byte sequence cut
// to two at 4, six in all. Malformed bytes and offsets inside a sequence give U+FFFD, while 0 is
// kept for having nothing on that side of the offset.
TEST(Runes, AtAndBefore) {
  Marked_Doc d("a\xC3\xA9\xFF\xE4\xB8");
  const editor::Editor &ed = d.ed();
  EXPECT_EQ(editor::rune_at(ed, 0), U'a');
  EXPECT_EQ(editor::rune_at(ed, 1), U'\u00E9');
  EXPECT_EQ(editor::rune_at(ed, 2), 0xFFFDu);  // inside a sequence
  EXPECT_EQ(editor::rune_at(ed, 3), 0xFFFDu);
  EXPECT_EQ(editor::rune_at(ed, 4), 0xFFFDu);  // cut sequence
  EXPECT_EQ(editor::rune_at(ed, 6), 0u);
  EXPECT_EQ(editor::rune_before(ed, 0), 0u);
  EXPECT_EQ(editor::rune_before(ed, 1), U'a');
  EXPECT_EQ(editor::rune_before(ed, 2), 0xFFFDu);
  EXPECT_EQ(editor::rune_before(ed, 3), U'\u00E9');
  EXPECT_EQ(editor::rune_before(ed, 4), 0xFFFDu);
  EXPECT_EQ(editor::rune_before(ed, 6), 0xFFFDu);
}

}
