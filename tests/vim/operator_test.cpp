/*
 * Runs the delete, yank, put and change operators on small texts and checks what they leave: text,
 * cursors, registers, marks, messages and mode. A test builds a fixture, hands ranges or a filled
 * register to the operator through the context, then reads the results back from the editor and
 * from the two state objects the context points to. Offsets count from 0 in the text before the
 * edit, and a charwise range ends at the first offset it does not take. The register name 0 stands
 * for no name given.
 */
#include "vim/ops.h"

#include "editor/editor.h"
#include "editor/selection.h"
#include "vim/register.h"
#include "vim_doc.h"
#include "vim_ranges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vim::Range;
using vim::Range_Kind;
using vim_ranges::block;
using vim_ranges::charwise;
using vim_ranges::lines;

// The context holds the addresses of the members beside it, so a fixture has to stay where it was
// built: a copy's context would still point into the original.
struct Op_Fixture {
  Vim_Doc doc;
  vim::State state;
  vim::Shared shared;
  vim::Ctx ctx{&state, &shared, &doc.ed, nullptr};

  explicit Op_Fixture(std::string_view text, std::string_view newline = "\n") : doc(text) {
    doc.ed.newline = newline;
    editor::attach(doc.ed);
  }
  ~Op_Fixture() { editor::detach(doc.ed); }
  std::string text() const { return editor::read_text(doc.ed, 0, editor::text_length(doc.ed)); }
  int64_t head() const { return doc.ed.selections[size_t(doc.ed.primary)].head; }
  void cursor(int64_t at) { editor::set_single(doc.ed, at, at); }
  void cursors(std::vector<int64_t> at) {
    std::vector<editor::Selection> s;
    for (int64_t a : at) s.push_back({a, a, editor::NO_GOAL});
    editor::set_selections(doc.ed, s, int64_t(s.size()) - 1);
  }
  // Registers are stored by slot, so the name is turned into one first. The reference shows later
  // changes to the register too.
  const vim::Register &reg(uint32_t name = '"') const { return shared.registers[size_t(vim::register_slot(name))]; }
};

TEST(Delete, Lines) {
  struct Case {
    const char *what;
    const char *text;
    Range range;
    const char *after;
    int64_t cursor;
    const char *reg;
    const char *message;
  };
  const Case cases[] = {
      {"dd on the last line takes the line break before it", "a\n  b\nc", lines(2, 2), "a\n  b", 4, "c\n", ""},
      {"dd on the last line keeps the final line break", "a\n\nb\n", lines(2, 2), "a\n\n", 2, "b\n", ""},
      {"dd of the last lines keeps it too", "a\nb\nc\n", lines(1, 2), "a\n", 0, "b\nc\n", ""},
      {"dd lands on the first non-blank of the next line", "a\n  b\nc\n", lines(0, 0), "  b\nc\n", 2, "a\n", ""},
      {"dd on the only line empties the text", "abc\n", lines(0, 0), "", 0, "abc\n", ""},
      {"3dd reports the fewer lines", "a\nb\nc\nd\n", lines(0, 2), "d\n", 0, "a\nb\nc\n", "3 fewer lines"},
      {"2dd reports nothing", "a\nb\nc\nd\n", lines(1, 2), "a\nd\n", 2, "b\nc\n", ""},
      {"CRLF lines go to the register with line feeds", "a\r\nb\r\nc\r\n", lines(0, 1), "c\r\n", 0, "a\nb\n", ""},
  };
  for (const Case &c : cases) {
    Op_Fixture f(c.text);
    std::vector<Range> r = {c.range};
    vim::op_delete(f.ctx, r, 0);
    EXPECT_EQ(f.text(), c.after) << c.what;
    EXPECT_EQ(f.head(), c.cursor) << c.what;
    EXPECT_EQ(f.reg().text, c.reg) << c.what;
    EXPECT_EQ(int(f.reg().kind), int(Range_Kind::Linewise)) << c.what;
    // Three deleted lines are enough for a message and two are not; the rows hold both sides of
    // that limit.
    EXPECT_EQ(f.state.message, c.message) << c.what;
  }
}

TEST(Delete, CharwiseBlockwiseAndRegisters) {
  Op_Fixture f("foo bar\nbaz\n");
  // The range [4, 7) holds "bar". Afterwards offset 4 is the line break, where a Normal mode
  // cursor may not rest, so the head steps back to 3 while the '[' mark keeps 4.
  std::vector<Range> r = {charwise(4, 7)};
  vim::op_delete(f.ctx, r, 0);
  EXPECT_EQ(f.text(), "foo \nbaz\n");
  EXPECT_EQ(f.head(), 3) << "back onto the line's last character";
  EXPECT_EQ(f.reg('-').text, "bar") << "a delete within a line goes to the small-delete register";
  EXPECT_EQ(f.reg('1').text, "");
  EXPECT_EQ(vim::get_mark(f.state, '[').offset, 4);

  Op_Fixture g("foo bar\nbaz\n");
  Range numbered = charwise(0, 4);
  // The flag alone changes where the text goes: this delete stays within a line as well, yet it
  // reaches register 1, which the one above left empty.
  numbered.numbered = true;
  r = {numbered};
  vim::op_delete(g.ctx, r, 0);
  EXPECT_EQ(g.reg('1').text, "foo ") << "a numbered motion fills the numbered registers";

  Op_Fixture h("abcd\nef\nghij\n");
  r = {block(0, 2, 1, 3)};
  vim::op_delete(h.ctx, r, 'a');
  EXPECT_EQ(h.text(), "ad\ne\ngj\n");
  EXPECT_EQ(h.reg('a').text, "bc\nf\nhi");
  EXPECT_EQ(int(h.reg('a').kind), int(Range_Kind::Blockwise));
  EXPECT_EQ(h.head(), 1);

  // Two cursors: one edit, one undo step.
  Op_Fixture m("one two\nthree four\n");
  // Both ranges are offsets in the unchanged text: the second starts at 8, where "three" begins,
  // although the first removes four characters ahead of it.
  r = {charwise(0, 4), charwise(8, 14)};
  vim::op_delete(m.ctx, r, 0);
  EXPECT_EQ(m.text(), "two\nfour\n");
  EXPECT_EQ(m.doc.ed.selections.size(), 2u);
  ASSERT_TRUE(editor::undo(m.doc.ed));
  EXPECT_EQ(m.text(), "one two\nthree four\n");
}

// The operator has to do its bookkeeping even when the edit is refused; returning early for a
// read-only editor would fail here.
TEST(Delete, ReadOnlyKeepsTheText) {
  Op_Fixture f("foo bar\n");
  f.doc.ed.read_only = true;
  std::vector<Range> r = {charwise(0, 4)};
  vim::op_delete(f.ctx, r, 'a');
  EXPECT_EQ(f.text(), "foo bar\n");
  EXPECT_EQ(f.reg('a').text, "foo ") << "registers still change";
  EXPECT_EQ(vim::get_mark(f.state, '[').offset, 0) << "and marks";
}

TEST(Yank, TextsCursorsAndMessages) {
  struct Case {
    const char *what;
    Range range;
    const char *reg;
    const char *message;
  };
  const Case cases[] = {
      {"3yy", lines(0, 2, 3), "ab\ncd\nef\n", "3 lines yanked"},
      {"2yy", lines(0, 1, 3), "ab\ncd\n", ""},
      {"a 3-line block", block(0, 2, 0, 1), "a\nc\ne", "block of 3 lines yanked"},
      {"a 2-line block", block(0, 1, 0, 1), "a\nc", ""},
      {"charwise", charwise(1, 4), "b\nc", ""},
  };
  for (const Case &c : cases) {
    Op_Fixture f("ab\ncd\nef\n");
    f.cursor(7);
    std::vector<Range> r = {c.range};
    vim::op_yank(f.ctx, r, 0, true);
    EXPECT_EQ(f.reg().text, c.reg) << c.what;
    EXPECT_EQ(f.reg('0').text, c.reg) << c.what;
    EXPECT_EQ(f.state.message, c.message) << c.what;
    EXPECT_EQ(f.text(), "ab\ncd\nef\n") << c.what;
    EXPECT_EQ(f.head(), c.range.kind == Range_Kind::Charwise   ? 1
                        : c.range.kind == Range_Kind::Linewise ? 3
                                                               : 0)
        << c.what;
  }
  Op_Fixture f("ab\ncd\n");
  f.cursor(4);
  std::vector<Range> r = {charwise(0, 2)};
  vim::op_yank(f.ctx, r, 0, false);
  EXPECT_EQ(f.head(), 4) << "without moving the cursors";
}

TEST(Put, CharwiseAndLinewise) {
  struct Case {
    const char *what;
    const char *text;
    int64_t at;
    const char *reg;
    Range_Kind kind;
    bool after, gp;
    int64_t count;
    const char *result;
    int64_t cursor;
  };
  // With "abc" put after the x of "xy", the new text fills 1 to 3, so p rests on 3 and gp on 4. A
  // count of 0 means none was given and puts the text once. After a last line without a break,
  // "x\n" goes in as "\nx": the text still ends without a break, and the cursor is on the x at 6.
  const Case cases[] = {
      {"p of abc leaves the cursor on the c", "xy\n", 0, "abc", Range_Kind::Charwise, true, false, 0, "xabcy\n", 3},
      {"gp leaves it after the c", "xy\n", 0, "abc", Range_Kind::Charwise, true, true, 0, "xabcy\n", 4},
      {"P inserts before the cursor", "xy\n", 1, "abc", Range_Kind::Charwise, false, false, 0, "xabcy\n", 3},
      {"3p repeats the text", "xy\n", 0, "abc", Range_Kind::Charwise, true, false, 3, "xabcabcabcy\n", 9},
      {"p on an empty line puts at the cursor", "\nz\n", 0, "abc", Range_Kind::Charwise, true, false, 0, "abc\nz\n", 2},
      {"a charwise text with a line break: cursor on its first character", "xy\n", 0, "a\nb", Range_Kind::Charwise,
       true, false, 0, "xa\nby\n", 1},
      {"p of lines goes below, cursor on the first non-blank", "ab\ncd\n", 0, "  x\n", Range_Kind::Linewise, true,
       false, 0, "ab\n  x\ncd\n", 5},
      {"P of lines goes above", "ab\ncd\n", 4, "x\n", Range_Kind::Linewise, false, false, 0, "ab\nx\ncd\n", 3},
      {"gp of lines: the line after them", "ab\ncd\n", 0, "x\ny\n", Range_Kind::Linewise, true, true, 0,
       "ab\nx\ny\ncd\n", 7},
      {"p of lines on a last line without a line break", "ab\ncd", 3, "x\n", Range_Kind::Linewise, true, false, 0,
       "ab\ncd\nx", 6},
      {"p of lines on a last line with a line break", "ab\ncd\n", 3, "x\n", Range_Kind::Linewise, true, false, 2,
       "ab\ncd\nx\nx\n", 6},
  };
  for (const Case &c : cases) {
    Op_Fixture f(c.text);
    f.cursor(c.at);
    vim::register_set(f.shared, 0, c.reg, c.kind);
    vim::put(f.ctx, 0, c.after, c.gp, c.count);
    EXPECT_EQ(f.text(), c.result) << c.what;
    EXPECT_EQ(f.head(), c.cursor) << c.what;
    EXPECT_EQ(vim::get_mark(f.state, '[').offset, vim::get_mark(f.state, '.').offset) << c.what;
  }
}

TEST(Put, LineEndingsCursorsAndFailures) {
  Op_Fixture crlf("ab\r\ncd\r\n", "\r\n");
  crlf.cursor(0);
  vim::register_set(crlf.shared, 0, "x\ny\n", Range_Kind::Linewise);
  vim::put(crlf.ctx, 0, true, false, 0);
  EXPECT_EQ(crlf.text(), "ab\r\nx\r\ny\r\ncd\r\n");

  // Two cursors and a register of two pieces: each its own.
  Op_Fixture two("a\nb\n");
  two.cursors({0, 2});
  std::string_view pieces[] = {"1", "2"};
  // With as many pieces as cursors, each cursor gets its own piece instead of the joined text. The
  // second piece goes in at old offset 3 and ends up at 4, because the first has added a character
  // before it.
  vim::register_set(two.shared, 0, "1\n2", Range_Kind::Charwise, pieces);
  vim::put(two.ctx, 0, true, false, 0);
  EXPECT_EQ(two.text(), "a1\nb2\n");
  ASSERT_EQ(two.doc.ed.selections.size(), 2u);
  EXPECT_EQ(two.doc.ed.selections[0].head, 1);
  EXPECT_EQ(two.doc.ed.selections[1].head, 4);

  Op_Fixture empty("a\n");
  vim::put(empty.ctx, 'q', true, false, 0);
  EXPECT_EQ(empty.state.message, "E353: Nothing in register q");
  EXPECT_TRUE(empty.state.failed);
  vim::put(empty.ctx, 0, true, false, 0);
  EXPECT_EQ(empty.state.message, "E353: Nothing in register \"");

  // A count past the bound builds nothing.
  Op_Fixture big("a\n");
  vim::register_set(big.shared, 0, "0123456789", Range_Kind::Charwise);
  // Ten characters times 99,999,999 is almost a billion, so the length has to be checked before
  // the text is built. The count of 1000 further down gives 10,000 characters, and "a\n" makes it
  // 10,002.
  vim::put(big.ctx, 0, true, false, 99'999'999);
  EXPECT_EQ(big.state.message, "E1240: Resulting text too long");
  EXPECT_EQ(big.text(), "a\n");
  vim::register_set(big.shared, 0, "0123456789", Range_Kind::Blockwise);
  vim::put(big.ctx, 0, true, false, 99'999'999);
  EXPECT_EQ(big.text(), "a\n");
  vim::register_set(big.shared, 0, "0123456789", Range_Kind::Charwise);
  big.state.message.clear();
  vim::put(big.ctx, 0, true, false, 1000);
  EXPECT_EQ(editor::text_length(big.doc.ed), 10'002) << "within the bound";
}

TEST(Put, Blocks) {
  struct Case {
    const char *what;
    const char *text;
    int64_t at;
    const char *reg;
    bool after, gp;
    int64_t count;
    const char *result;
    int64_t cursor;
  };
  // The block goes in at one column on successive lines. Put after offset 1 of "abcd" it starts at
  // column 2; the next line "d" is one column wide, so one space fills the gap and gives "d y".
  // With gp the cursor goes behind the last piece: the y of "axb\ncyd" is at 5, so it rests on 6.
  const Case cases[] = {
      {"p puts after the cursor's column", "abc\ndef\n", 0, "x\ny", true, false, 0, "axbc\ndyef\n", 1},
      {"P at it", "abc\ndef\n", 1, "x\ny", false, false, 0, "axbc\ndyef\n", 1},
      {"pieces are padded to the widest", "abc\ndef\n", 0, "xx\ny", true, false, 0, "axxbc\ndy ef\n", 1},
      {"past a short line's end: spaces in front, none behind", "abcd\nd\n", 1, "x\ny", true, false, 0, "abxcd\nd y\n",
       2},
      {"below the text's end: new lines indented with spaces", "ab", 0, "x\ny\nz", true, false, 0, "axb\n y\n z", 1},
      {"2p repeats each piece", "ab\ncd\n", 0, "x\ny", true, false, 2, "axxb\ncyyd\n", 1},
      {"gp: after the block on its last line", "ab\ncd\n", 0, "x\ny", true, true, 0, "axb\ncyd\n", 6},
  };
  for (const Case &c : cases) {
    Op_Fixture f(c.text);
    f.cursor(c.at);
    vim::register_set(f.shared, 0, c.reg, Range_Kind::Blockwise);
    vim::put(f.ctx, 0, c.after, c.gp, c.count);
    EXPECT_EQ(f.text(), c.result) << c.what;
    EXPECT_EQ(f.head(), c.cursor) << c.what;
  }
}

}

namespace {

TEST(Change, DeletesStoresAndStartsInsert) {
  struct Case {
    const char *what;
    const char *text;
    bool auto_indent;
    std::vector<Range> ranges;
    const char *after;
    std::vector<int64_t> cursors;
    const char *reg;
  };
  // A linewise change leaves one line to type on, so 3cc turns three lines into an empty one. With
  // auto-indent the two blanks stay and the cursor is at 4, on the line break, where Insert mode
  // may rest. In the block over "abcd", "" and "abcd" the empty line gets no cursor but still
  // gives the register an empty piece, while "x", which just reaches the left column 1, gets a
  // cursor at its end.
  const Case cases[] = {
      {"cw of a word", "foo bar\n", false, {charwise(0, 3)}, " bar\n", {0}, "foo"},
      {"cc with auto-indent keeps the leading blanks",
       "a\n  bc\nd\n",
       true,
       {lines(1, 1)},
       "a\n  \nd\n",
       {4},
       "  bc\n"},
      {"cc without auto-indent empties the line", "a\n  bc\nd\n", false, {lines(1, 1)}, "a\n\nd\n", {2}, "  bc\n"},
      {"3cc leaves one line", "a\nb\nc\nd\n", false, {lines(0, 2)}, "\nd\n", {0}, "a\nb\nc\n"},
      {"a block change puts a cursor on every line long enough",
       "abcd\n\nabcd\n",
       false,
       {block(0, 2, 1, 3)},
       "ad\n\nad\n",
       {1, 5},
       "bc\n\nbc"},
      {"a line ending at the block's start gets one",
       "abcd\nx\n",
       false,
       {block(0, 1, 1, 3)},
       "ad\nx\n",
       {1, 4},
       "bc\n"},
      {"an empty charwise change stores nothing", "ab\n", false, {charwise(1, 1)}, "ab\n", {1}, ""},
  };
  for (const Case &c : cases) {
    Op_Fixture f(c.text);
    f.doc.ed.settings.auto_indent = c.auto_indent;
    vim::op_change(f.ctx, c.ranges, 0);
    EXPECT_EQ(f.text(), c.after) << c.what;
    std::vector<int64_t> heads;
    for (const editor::Selection &s : f.doc.ed.selections) heads.push_back(s.head);
    EXPECT_EQ(heads, c.cursors) << c.what;
    EXPECT_EQ(f.reg().text, c.reg) << c.what;
    EXPECT_EQ(f.state.mode, vim::Mode::Insert) << c.what;
    EXPECT_EQ(f.state.insert_kind,
              c.ranges[0].kind == Range_Kind::Blockwise ? vim::Insert_Kind::Block : vim::Insert_Kind::Plain)
        << c.what;
    // With several cursors the insert starts at the first one: for {1, 5} it is 1.
    EXPECT_EQ(f.state.insert_start, c.cursors[0]) << c.what;
  }
  Op_Fixture f("abc\n");
  f.doc.ed.read_only = true;
  std::vector<Range> r = {charwise(0, 2)};
  vim::op_change(f.ctx, r, 'a');
  EXPECT_EQ(f.text(), "abc\n") << "a read-only editor keeps its text";
  EXPECT_EQ(f.reg('a').text, "ab") << "and fills the register";
}

}
