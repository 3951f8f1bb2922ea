// Every editing command on a read-only editor: the text stays, and so does the undo history.
#include "editor/clipboard.h"
#include "editor/deletion.h"
#include "editor/indent.h"
#include "editor/line_commands.h"
#include "editor/typing.h"
#include "marked.h"

#include <gtest/gtest.h>

#include <functional>

using editor_test::Marked_Doc;

namespace {

// Answers every line with width 0 and a true flag, so commands that ask for a line's indentation
// get a usable answer that differs from the indented lines below.
editor::Indent_Answer zero(void *, int64_t) { return {0, true}; }

TEST(ReadOnly, NoCommandChangesTheText) {
  struct Row {
    const char *what;
    std::function<void(editor::Editor &)> command;
  };
  const Row rows[] = {
      {"type", [](editor::Editor &ed) { editor::type_text(ed, "("); }},
      {"type a closer", [](editor::Editor &ed) { editor::type_text(ed, "}"); }},
      {"newline", editor::newline},
      {"tab", editor::tab},
      {"backspace", [](editor::Editor &ed) { editor::delete_each(ed, editor::backspace); }},
      {"delete lines", editor::delete_lines},
      {"cut", [](editor::Editor &ed) { editor::cut(ed); }},
      {"paste", [](editor::Editor &ed) { editor::paste(ed, "x\ny"); }},
      {"insert line", [](editor::Editor &ed) { editor::insert_line(ed, false); }},
      {"move lines", [](editor::Editor &ed) { editor::move_lines(ed, true); }},
      {"copy lines", [](editor::Editor &ed) { editor::copy_lines(ed, false); }},
      {"indent", editor::indent_lines},
      {"outdent", editor::outdent_lines},
      {"line comment", editor::toggle_line_comment},
      {"block comment", editor::toggle_block_comment},
      {"to tabs", [](editor::Editor &ed) { editor::convert_indentation(ed, false); }},
      {"trim", editor::trim_trailing_whitespace},
  };
  // The caret stands among trailing blanks on an indented line, and the marked selection covers
  // leading blanks and a letter, so trimming, outdenting, cutting and typing over a selection
  // would all have something to change.
  const char *text = "a {\n    b |  \n\xE2\x80\xB9    c\xE2\x80\xBA  ";
  for (const Row &r : rows) {
    Marked_Doc d(text);
    d.ed().read_only = true;
    d.ed().indent_for_line = zero;
    // Taken from the document, not from the literal, because the literal also holds the caret and
    // selection marks.
    std::string before = d.text();
    r.command(d.ed());
    EXPECT_EQ(d.text(), before) << r.what;
    // The text comparison alone would miss a command that records a step yet leaves the same text.
    EXPECT_TRUE(d.doc->buffer->history.empty()) << r.what;
  }
}

}
