/*
 * Checks the commands that work on whole lines: inserting, moving, copying, indenting, commenting,
 * converting indentation and trimming. Each test hands a command and a table of marked texts to
 * one shared runner, which gives every row a fresh document, compares text and selections, and
 * then undoes the change. Commands that take a direction or mode flag are wrapped in a lambda to
 * fit the runner's signature.
 */
#include "editor/line_commands.h"

#include "marked.h"

#include <gtest/gtest.h>

#include <functional>

using editor_test::Marked_Doc;

namespace {

// The strings are borrowed, so a row built from a std::string needs that string to outlive the
// call to run.
struct Row {
  const char *what;
  const char *before;
  const char *after;
};

void run(const std::function<void(editor::Editor &)> &command, std::initializer_list<Row> rows,
         editor::Doc_Settings settings = {}) {
  for (const Row &r : rows) {
    Marked_Doc d(r.before, settings);
    command(d.ed());
    EXPECT_EQ(d.marked(), r.after) << r.what;
    // At most one entry rather than exactly one, because some rows expect the command to change
    // nothing.
    EXPECT_LE(d.doc->buffer->history.size(), 1u) << r.what;
    // One step that undo takes back whole.
    editor::undo(d.ed());
    // Only the text is compared after undo; parse_marked strips the marks from the row's starting
    // text.
    EXPECT_EQ(d.text(), editor_test::parse_marked(r.before).text) << r.what;
  }
}

TEST(LineCommands, InsertLine) {
  // false inserts below and true above. The line is not split at the cursor: "a|b" keeps "ab"
  // whole. Below an opener the new line goes one unit deeper, while above it the line's own
  // indentation is used.
  run([](editor::Editor &ed) { editor::insert_line(ed, false); },
      {{"below an opener, one unit deeper", "    if x {|", "    if x {\n        |"},
       {"below a plain line, same indentation", "  a|b\nc", "  ab\n  |\nc"},
       {"two cursors on one line make one line", "a|b|\nc", "ab\n|\nc"},
       {"below a CRLF line", "a|\r\nb", "a\r\n|\r\nb"}});
  run([](editor::Editor &ed) { editor::insert_line(ed, true); },
      {{"above, the line's indentation", "    if x {|", "    |\n    if x {"}, {"above line 2", "a\nb|", "a\n|\nb"}});
}

TEST(LineCommands, MoveLines) {
  // Line breaks keep their places and only the contents trade: in "a\r\nb\nc" moving b up leaves
  // the CRLF after the first line. This also lets a last line without a break move up without
  // joining its neighbour.
  run([](editor::Editor &ed) { editor::move_lines(ed, true); },
      {{"the first line stays", "a|\nb", "a|\nb"},
       {"the second of three up, CRLF kept between", "a\r\nb|\nc", "b|\r\na\nc"},
       {"a selection over two lines",
        "x\na\xE2\x80\xB9"
        "b\nc\xE2\x80\xBA"
        "d\ny",
        "a\xE2\x80\xB9"
        "b\nc\xE2\x80\xBA"
        "d\nx\ny"},
       {"the last line without a final break", "a\nb|", "b|\na"},
       {"two blocks", "a\nb|\nc\nd|", "b|\na\nd|\nc"}});
  run([](editor::Editor &ed) { editor::move_lines(ed, false); }, {{"the last line stays", "a\nb|", "a\nb|"},
                                                                  {"down over a CRLF", "a|\r\nb\nc", "b\r\na|\nc"},
                                                                  {"down to the end", "a|\nb", "b\na|"}});
}

TEST(LineCommands, CopyLines) {
  // Copying down and up give the same text and differ in where the cursor ends: on the lower copy
  // for false, on the upper one for true. A last line without a break gets one between the copies.
  run([](editor::Editor &ed) { editor::copy_lines(ed, false); },
      {{"the last line without a final break", "a\nb|c", "a\nbc\nb|c"},
       {"a CRLF line keeps its break", "a|\r\nb", "a\r\na|\r\nb"}});
  run([](editor::Editor &ed) { editor::copy_lines(ed, true); }, {{"up stays on the upper copy", "a\nb|c", "a\nb|c\nbc"},
                                                                 {"a block of two",
                                                                  "\xE2\x80\xB9"
                                                                  "a\nb\xE2\x80\xBA\nc",
                                                                  "\xE2\x80\xB9"
                                                                  "a\nb\xE2\x80\xBA\na\nb\nc"}});
}

TEST(LineCommands, IndentAndOutdent) {
  // An empty line is skipped inside a larger selection, but a lone cursor on one does indent it.
  run(editor::indent_lines, {{"an empty middle line stays empty",
                              "\xE2\x80\xB9"
                              "a\n\nb\xE2\x80\xBA",
                              "\xE2\x80\xB9    a\n\n    b\xE2\x80\xBA"},
                             {"a cursor on an empty line", "a\n|\nb", "a\n    |\nb"}});
  // At most one unit goes, and fewer blanks than a unit go entirely.
  run(editor::outdent_lines, {{"four spaces lose four", "    |a", "|a"},
                              {"eight spaces lose four", "        |a", "    |a"},
                              {"three spaces lose three", "   |a", "|a"},
                              {"no leading blanks", "|a", "|a"}});
  editor::Doc_Settings tabs;
  tabs.insert_spaces = false;
  // "\t  a" stands at 6 columns, so dropping the two spaces brings it back to the stop at 4.
  run(editor::outdent_lines,
      {{"two tabs lose one", "\t\t|a", "\t|a"}, {"a tab and two spaces lose the spaces", "\t  |a", "\t|a"}}, tabs);
}

TEST(LineCommands, LineComments) {
  // The two texts serve as a round trip. The smallest indent is 2, so both tokens stand at column
  // 2, and b keeps its 2 extra columns behind the token's own space.
  const char *plain = "\xE2\x80\xB9  a\n\n    b\xE2\x80\xBA";
  const char *commented = "\xE2\x80\xB9  // a\n\n  //   b\xE2\x80\xBA";
  // Comments are removed only when the nonblank lines all have the token; in the mixed row "//a"
  // gains a second one.
  run(editor::toggle_line_comment,
      {{"comment at the smallest indent, blank lines skipped", plain, commented},
       {"uncomment removes one space after the token", commented, plain},
       {"all blank lines get the token at their end", "\xE2\x80\xB9  \n\t\xE2\x80\xBA",
        "\xE2\x80\xB9  // \n\t// \xE2\x80\xBA"},
       {"mixed lines comment", "\xE2\x80\xB9//a\nb\xE2\x80\xBA", "\xE2\x80\xB9// //a\n// b\xE2\x80\xBA"},
       {"uncomment without a space", "|//a", "|a"}});
  editor::Doc_Settings none;
  none.line_comment.clear();
  run(editor::toggle_line_comment, {{"no line token: block comment", "a|", "a/* | */"}}, none);
}

TEST(LineCommands, BlockComments) {
  run(editor::toggle_block_comment,
      {{"a bare cursor", "a|b", "a/* | */b"},
       {"wrap keeps the selection", "a \xE2\x80\xB9x\xE2\x80\xBA b", "a /* \xE2\x80\xB9x\xE2\x80\xBA */ b"},
       {"wrap keeps a backward selection", "\xE2\x80\xBAx\xE2\x80\xB9", "/* \xE2\x80\xBAx\xE2\x80\xB9 */"},
       {"markers just outside are removed", "a /* \xE2\x80\xB9x\xE2\x80\xBA */ b", "a \xE2\x80\xB9x\xE2\x80\xBA b"},
       {"a selection of a whole comment", "\xE2\x80\xB9/* x */\xE2\x80\xBA", "\xE2\x80\xB9x\xE2\x80\xBA"},
       {"the comment tokens alone", "\xE2\x80\xB9/**/\xE2\x80\xBA", "|"},
       // The second selection's markers reach back into the first's: it is left as it stands.
       {"neighbouring selections", "/* \xE2\x80\xB9x\xE2\x80\xBA */* \xE2\x80\xB9y\xE2\x80\xBA */",
        "\xE2\x80\xB9x\xE2\x80\xBA* \xE2\x80\xB9y\xE2\x80\xBA */"}});
  editor::Doc_Settings none;
  // Without a closing token the command must leave the text alone rather than write an unclosed
  // comment.
  none.block_comment_end.clear();
  run(editor::toggle_block_comment, {{"no close token: nothing", "a|", "a|"}}, none);
}

TEST(LineCommands, ConvertAndTrim) {
  editor::Doc_Settings s;
  // Widths are kept: a tab and two spaces are 4 + 2 = 6 columns, and ten spaces become two tabs
  // and the 2 columns left over.
  run([](editor::Editor &ed) { editor::convert_indentation(ed, true); },
      {{"a tab and two spaces to six spaces", "\t  x|", "      x|"}}, s);
  run([](editor::Editor &ed) { editor::convert_indentation(ed, false); },
      {{"ten spaces to two tabs and two spaces", "          x|", "\t\t  x|"}, {"already tabs", "\tx|", "\tx|"}}, s);
  // This text holds no mark, so the document keeps its initial cursor at offset 0, which is why
  // the expected result is "|x". The trailing run is 201 bytes long.
  std::string long_run = "x" + std::string(200, ' ') + "\t";
  run(editor::trim_trailing_whitespace,
      {{"a tab and spaces before CRLF", "a\t  \r\nb|", "a\r\nb|"},
       {"a lone carriage return and a no-break space are kept", "a\r \n\xC2\xA0|", "a\r\n\xC2\xA0|"},
       {"a run longer than one piece", long_run.c_str(), "|x"},
       {"a blank line", "   \n|", "\n|"}});
}

}
