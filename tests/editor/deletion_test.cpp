#include "editor/deletion.h"

#include "editor/clipboard.h"
#include "editor/motions.h"
#include "editor/selection.h"
#include "editor/typing.h"
#include "marked.h"

#include <gtest/gtest.h>

using editor_test::Marked_Doc;

namespace {

TEST(DeleteEach, RangesPerCursor) {
  struct Row {
    const char *what;
    editor::Range_Proc range;
    const char *before;
    const char *after;
    bool spaces = true;
  };
  const Row rows[] = {
      {"backspace a cluster", editor::backspace, "ae\xCC\x81|x", "a|x"},
      {"backspace at the text start", editor::backspace, "|ab", "|ab"},
      {"backspace joins CRLF lines", editor::backspace, "ab\r\n|cd", "ab|cd"},
      {"backspace 6 spaces to the tab stop", editor::backspace, "      |x", "    |x"},
      {"backspace 4 spaces", editor::backspace, "    |x", "|x"},
      {"backspace after a tab removes one cluster", editor::backspace, "\t  |x", "\t |x"},
      {"backspace spaces without insert-spaces", editor::backspace, "    |x", "   |x", false},
      {"backspace a selection", editor::backspace,
       "a\xE2\x80\xB9"
       "bc\xE2\x80\xBA"
       "d",
       "a|d"},
      {"delete a cluster", editor::delete_forward, "|\xF0\x9F\x87\xA9\xF0\x9F\x87\xAAx", "|x"},
      {"delete the line break", editor::delete_forward, "ab|\r\ncd", "ab|cd"},
      {"delete at the text end", editor::delete_forward, "ab|", "ab|"},
      {"word left", editor::delete_word_left, "foo bar|", "foo |"},
      {"word left at a line start", editor::delete_word_left, "foo\n|bar", "foo|bar"},
      {"two cursors in one word: one deletion", editor::delete_word_left, "x foo|b|ar", "x |ar"},
      {"word right", editor::delete_word_right, "|foo bar", "| bar"},
      {"word right at the line end", editor::delete_word_right, "foo|\nbar", "foo|bar"},
      {"to the line start", editor::delete_to_line_start, "  ab|cd", "|cd"},
      {"to the line start at a line start", editor::delete_to_line_start, "ab\n|cd", "ab|cd"},
      {"a word left reaching into a selection stops at it", editor::delete_word_left,
       "ab\xE2\x80\xB9"
       "cd\xE2\x80\xBA"
       "ef|",
       "ab|"},
  };
  for (const Row &r : rows) {
    editor::Doc_Settings s;
    s.insert_spaces = r.spaces;
    Marked_Doc d(r.before, s);
    editor::delete_each(d.ed(), r.range);
    EXPECT_EQ(d.marked(), r.after) << r.what;
    EXPECT_LE(d.doc->buffer->history.size(), 1u) << r.what;
  }
}

TEST(DeleteEach, AutoInsertedPairGoesTogether) {
  Marked_Doc d("f|");
  editor::type_text(d.ed(), "(");
  editor::delete_each(d.ed(), editor::backspace);
  EXPECT_EQ(d.marked(), "f|");

  Marked_Doc e("f|");
  editor::type_text(e.ed(), "(");
  editor::move(e.ed(), editor::Motion::Left, false, {});
  editor::move(e.ed(), editor::Motion::Right, false, {});
  editor::delete_each(e.ed(), editor::backspace);
  EXPECT_EQ(e.marked(), "f|)");
}

TEST(DeleteLines, WholeLinesAndColumns) {
  struct Row {
    const char *what;
    const char *before;
    const char *after;
  };
  const Row rows[] = {
      {"a middle line, column kept", "ab\ncd|e\nfghij", "ab\nfg|hij"},
      {"the last line takes the break before it", "ab\ncd|", "ab|"},
      {"every line", "a|b\ncd|", "|"},
      {"two blocks", "a|\nb\nc|\nd", "b|\nd|"},
      {"an empty text", "|", "|"},
  };
  for (const Row &r : rows) {
    Marked_Doc d(r.before);
    editor::delete_lines(d.ed());
    EXPECT_EQ(d.marked(), r.after) << r.what;
  }
  Marked_Doc ro(
      "ab\ncd\xE2\x80\xB9"
      "e\xE2\x80\xBA");
  ro.ed().read_only = true;
  editor::delete_lines(ro.ed());
  EXPECT_EQ(ro.marked(), "ab\ncde|");
}

TEST(Clipboard, CopyCutAndPaste) {
  // Nothing selected: the cursor lines once each, with a line break even for the last line.
  Marked_Doc d("a|b|\ncd|");
  EXPECT_EQ(editor::copy(d.ed(), std::pmr::get_default_resource()), "ab\ncd\n");
  EXPECT_EQ(d.ed().copied_line, "ab\ncd\n");

  // A whole-line paste goes above the cursor's line and keeps the cursor's place in its line.
  Marked_Doc p("one\nt|wo");
  std::pmr::string line = editor::copy(p.ed(), std::pmr::get_default_resource());
  editor::paste(p.ed(), line);
  EXPECT_EQ(p.marked(), "one\ntwo\nt|wo");
  // Copying a selection afterwards makes paste insert at the cursor again.
  editor::select_range(p.ed(), 0, 3);
  std::pmr::string word = editor::copy(p.ed(), std::pmr::get_default_resource());
  EXPECT_TRUE(p.ed().copied_line.empty());
  editor::set_single(p.ed(), 5, 5);
  editor::paste(p.ed(), word);
  EXPECT_EQ(p.marked(), "one\ntone|wo\ntwo");

  // The same text in another editor is plain text there.
  Marked_Doc other("x|y");
  editor::paste(other.ed(), "ab\n");
  EXPECT_EQ(other.marked(), "xab\n|y");
}

TEST(Clipboard, DistributionOverCursors) {
  Marked_Doc three(
      "\xE2\x80\xB9"
      "a\xE2\x80\xBA \xE2\x80\xB9"
      "bb\xE2\x80\xBA \xE2\x80\xB9"
      "c\xE2\x80\xBA");
  std::pmr::string text = editor::copy(three.ed(), std::pmr::get_default_resource());
  EXPECT_EQ(text, "a\nbb\nc");
  struct Row {
    const char *what;
    const char *before;
    const char *after;
  };
  const Row rows[] = {
      {"three cursors get one piece each", "1| 2| 3|", "1a| 2bb| 3c|"},
      {"two cursors get the whole text", "1| 2|", "1a\nbb\nc| 2a\nbb\nc|"},
  };
  for (const Row &r : rows) {
    Marked_Doc d(r.before);
    editor::paste(d.ed(), text);
    EXPECT_EQ(d.marked(), r.after) << r.what;
    EXPECT_EQ(d.doc->buffer->history.size(), 1u);
  }
  // Pieces lose one trailing carriage return; the text loses one trailing line feed.
  Marked_Doc crlf("| |");
  editor::paste(crlf.ed(), "x\r\ny\r\n");
  EXPECT_EQ(crlf.marked(), "x| y|");

  // Whole lines copied from two cursors, pasted at two cursors: one line above each.
  Marked_Doc lines("a|\nb|\nc");
  std::pmr::string copied = editor::copy(lines.ed(), std::pmr::get_default_resource());
  editor::paste(lines.ed(), copied);
  EXPECT_EQ(lines.marked(), "a\na|\nb\nb|\nc");
}

// A paste takes the document's line ending whatever the clipboard's text uses, so a saved file has
// one kind; a lone carriage return is not a line ending and stays.
TEST(Clipboard, PasteTakesTheDocumentsLineEnding) {
  struct Row {
    const char *what;
    const char *before;
    const char *pasted;
    const char *after;
  };
  const Row rows[] = {
      {"CRLF text into an LF document", "a|\nb", "x\r\ny\r\n", "ax\ny\n|\nb"},
      {"LF text into a CRLF document", "a|\r\nb", "x\ny\n", "ax\r\ny\r\n|\r\nb"},
      {"mixed text into a CRLF document", "|\r\n", "x\ny\r\nz", "x\r\ny\r\nz|\r\n"},
      {"CRLF text into a CRLF document", "|\r\n", "x\r\ny", "x\r\ny|\r\n"},
      {"a lone carriage return stays", "|\n", "x\ry", "x\ry|\n"},
      {"pieces for two cursors in a CRLF document", "|\r\n|", "x\ny", "x|\r\ny|"},
  };
  for (const Row &r : rows) {
    Marked_Doc d(r.before);
    editor::paste(d.ed(), r.pasted);
    EXPECT_EQ(d.marked(), r.after) << r.what;
  }
  // A whole line copied from a CRLF document and pasted back is still a whole-line paste.
  Marked_Doc crlf("a\r\nb|");
  std::pmr::string line = editor::copy(crlf.ed(), std::pmr::get_default_resource());
  EXPECT_EQ(line, "b\r\n");
  editor::paste(crlf.ed(), line);
  EXPECT_EQ(crlf.marked(), "a\r\nb\r\nb|");
}

TEST(Clipboard, WholeLinePasteBesideAReplacedSelection) {
  // A cursor on the line of a selection that the paste replaces pastes where it stands: the
  // line cannot go above the replacement before it.
  std::pmr::string line("x\n");
  Marked_Doc m(
      "x\nab\xE2\x80\xB9"
      "cd\xE2\x80\xBA"
      "e|f");
  m.ed().copied_line = line;
  editor::paste(m.ed(), line);
  EXPECT_EQ(m.marked(), "x\nabx\n|ex\n|f");
  editor::undo(m.ed());
  EXPECT_EQ(m.text(), "x\nabcdef");
}

TEST(Clipboard, CutAndTheInterface) {
  struct Fake {
    std::string text;
    static std::string get(void *data) { return static_cast<Fake *>(data)->text; }
    static void set(void *data, std::string_view t) { static_cast<Fake *>(data)->text = t; }
  } fake;
  editor::Clipboard clip{Fake::get, Fake::set, &fake};

  Marked_Doc d("a\nb|\nc");
  editor::clipboard_cut(d.ed(), clip);
  EXPECT_EQ(fake.text, "b\n");
  EXPECT_EQ(d.marked(), "a\nc|");
  editor::clipboard_paste(d.ed(), clip);
  EXPECT_EQ(d.marked(), "a\nb\nc|");

  Marked_Doc s(
      "a\xE2\x80\xB9"
      "bc\xE2\x80\xBA"
      "d|e");
  editor::clipboard_cut(s.ed(), clip);
  EXPECT_EQ(fake.text, "bc");
  EXPECT_EQ(s.marked(), "a|d|e");
  editor::clipboard_copy(s.ed(), clip);
  EXPECT_EQ(fake.text, "ade\n");

  Marked_Doc last("a\nb|");
  editor::cut(last.ed());
  EXPECT_EQ(last.marked(), "a|");
}

}
