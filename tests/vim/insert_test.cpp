/*
 * Drives insert mode key by key and checks the text, cursors, registers and undo steps it leaves.
 * Each test places cursors, calls start to open the insert and feeds keys through insert_key; Esc
 * closes the insert, applies the count and records the text for later repeats. The history mark
 * taken before an insert decides how much a single undo takes back, so it has to be set before the
 * first edit.
 */
#include "vim/insert.h"

#include "editor/editor.h"
#include "editor/line_commands.h"
#include "editor/selection.h"
#include "vim/ops.h"
#include "vim/register.h"
#include "vim_doc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Insert_Fixture {
  Vim_Doc doc;
  vim::State state;
  vim::Shared shared;
  vim::Ctx ctx{&state, &shared, &doc.ed, nullptr};

  explicit Insert_Fixture(std::string_view text) : doc(text) {
    // With these two settings off, the text holds just the characters typed, without added closing
    // brackets or tabs turned into spaces.
    doc.ed.settings.auto_close = false;
    doc.ed.settings.insert_spaces = false;
    editor::attach(doc.ed);
  }
  // Runs before the members are destroyed, so the editor is detached while its document still
  // exists.
  ~Insert_Fixture() { editor::detach(doc.ed); }
  std::string text() const { return editor::read_text(doc.ed, 0, editor::text_length(doc.ed)); }
  std::vector<int64_t> heads() const {
    std::vector<int64_t> h;
    for (const editor::Selection &s : doc.ed.selections) h.push_back(s.head);
    return h;
  }
  // Makes an empty selection at each offset and passes the index of the last one, so `at` needs at
  // least one entry; an empty list would give -1.
  void cursors(std::vector<int64_t> at) {
    std::vector<editor::Selection> s;
    for (int64_t a : at) s.push_back({a, a, editor::NO_GOAL});
    editor::set_selections(doc.ed, s, int64_t(s.size()) - 1);
  }
  void start(vim::Insert_Kind kind = vim::Insert_Kind::Plain, int64_t count = 1, bool replace = false) {
    // Must come before start_insert: the mark is where the undo step of this insert begins.
    state.command_undo_index = text::history_mark(doc.buffer);
    vim::start_insert(ctx, kind, count, replace);
  }
  // Keys in notation ("ab<BS>d<Esc>").
  void type(std::string_view keys) {
    // Expects insert_key to accept every key, so a key it refuses has to be sent directly instead.
    for (vim::Key k : vim::parse_keys(keys)) EXPECT_TRUE(vim::insert_key(ctx, k)) << keys;
  }
};

TEST(Insert, TypingBackspaceAndTheDotRegister) {
  Insert_Fixture f("\n");
  f.cursors({0});
  f.start();
  // The cursor is at 3 after the "d" and Esc steps it back to 2. The erased "c" does not reach
  // last_insert.
  f.type("abc<BS>d<Esc>");
  EXPECT_EQ(f.text(), "abd\n");
  EXPECT_EQ(f.shared.last_insert, "abd");
  EXPECT_EQ(f.heads(), (std::vector<int64_t>{2})) << "on the d";
  EXPECT_EQ(f.state.mode, vim::Mode::Normal);
  EXPECT_EQ(vim::get_mark(f.state, '.').offset, 0);

  Insert_Fixture at_start("x\n");
  at_start.cursors({0});
  at_start.start();
  at_start.type("<Esc>");
  EXPECT_EQ(at_start.heads(), (std::vector<int64_t>{0})) << "Esc at a line start stays";
}

TEST(Insert, CountsRepeatAsOneUndoStep) {
  Insert_Fixture f("x\n");
  f.cursors({0});
  // The typed "ab" counts as the first of the three copies; the cursor ends on the last "b", at 5.
  f.start(vim::Insert_Kind::Plain, 3);
  f.type("ab<Esc>");
  EXPECT_EQ(f.text(), "abababx\n");
  EXPECT_EQ(f.heads(), (std::vector<int64_t>{5}));
  EXPECT_TRUE(editor::undo(f.doc.ed));
  EXPECT_EQ(f.text(), "x\n") << "one undo step";

  Insert_Fixture o("x\n");
  o.cursors({0});
  // Taken by hand before insert_line, so that the opened line belongs to the same undo step as the
  // text. Calling start would take the mark after the line was already there.
  o.state.command_undo_index = text::history_mark(o.doc.buffer);
  editor::insert_line(o.doc.ed, false);
  vim::start_insert(o.ctx, vim::Insert_Kind::Open_Below, 3, false);
  o.type("ab<Esc>");
  EXPECT_EQ(o.text(), "x\nab\nab\nab\n");
  EXPECT_TRUE(editor::undo(o.doc.ed));
  EXPECT_EQ(o.text(), "x\n");

  Insert_Fixture huge("x\n");
  huge.cursors({0});
  // Only the repeats are refused; the "ab" that was typed stays in the text.
  huge.start(vim::Insert_Kind::Plain, 99999999);
  huge.type("ab<Esc>");
  EXPECT_EQ(huge.text(), "abx\n") << "a count past the bound repeats nothing";
  EXPECT_EQ(huge.state.message, "E1240: Resulting text too long");
  EXPECT_TRUE(huge.state.failed);
}

TEST(Insert, ReplaceModeAndItsBackspace) {
  Insert_Fixture f("abc\n");
  f.cursors({0});
  f.start(vim::Insert_Kind::Plain, 1, true);
  f.type("xyz");
  EXPECT_EQ(f.text(), "xyz\n");
  f.type("<BS><BS><BS>");
  EXPECT_EQ(f.text(), "abc\n");
  EXPECT_EQ(f.heads(), (std::vector<int64_t>{0}));
  f.type("<BS>");
  EXPECT_EQ(f.heads(), (std::vector<int64_t>{0})) << "only moves, and not past the line start";

  Insert_Fixture past("ab\n");
  past.cursors({1});
  past.start(vim::Insert_Kind::Plain, 1, true);
  // "x" replaces the "b", while "y" and "z" have nothing to replace. Backspace undoes them in
  // reverse: two remove characters, the third brings "b" back, the fourth only moves from 1 to 0.
  past.type("xyz");
  EXPECT_EQ(past.text(), "axyz\n") << "past the line end it appends";
  past.type("<BS><BS>");
  EXPECT_EQ(past.text(), "ax\n") << "Backspace takes the appended characters back";
  past.type("<BS><BS>");
  EXPECT_EQ(past.text(), "ab\n");
  EXPECT_EQ(past.heads(), (std::vector<int64_t>{0})) << "beyond the replacement's start it only moves left";

  Insert_Fixture two("ab\ncd\n");
  two.cursors({0, 3});
  two.start(vim::Insert_Kind::Plain, 1, true);
  two.type("X");
  EXPECT_EQ(two.text(), "Xb\nXd\n");
  // Each cursor gets back its own character, "a" at the first and "c" at the second.
  two.type("<BS>");
  EXPECT_EQ(two.text(), "ab\ncd\n");
}

TEST(Insert, DeletingBeforeTheCursor) {
  struct Case {
    const char *what;
    const char *text;
    std::vector<int64_t> at;
    const char *keys;
    const char *after;
    std::vector<int64_t> cursors;
  };
  // In the first row the cursor at 9 passes the blanks to 7 and then "bar" to 4. In the last row
  // the cursor at 0 has nothing before it and is dropped, while the other goes from 5 to 3.
  const Case cases[] = {
      {"Ctrl-W takes the blanks and the word", "foo bar  \n", {9}, "<C-w>", "foo \n", {4}},
      {"Ctrl-W over punctuation", "a.,\n", {3}, "<C-w>", "a\n", {1}},
      {"Ctrl-W over blanks to the line start", "  x\n   \n", {7}, "<C-w>", "  x\n\n", {4}},
      {"Ctrl-W at a line start joins", "ab\ncd\n", {3}, "<C-w>", "abcd\n", {2}},
      {"Ctrl-U back to the first non-blank", "  ab cd\n", {7}, "<C-u>", "  \n", {2}},
      {"Ctrl-U from the first non-blank to the line start", "  ab\n", {2}, "<C-u>", "ab\n", {0}},
      {"nothing at the start of the first line", "ab\n", {0}, "<C-w>", "ab\n", {0}},
      {"a cursor that deletes nothing goes", "ab\ncd\n", {0, 5}, "<C-w>", "ab\n\n", {3}},
  };
  for (const Case &c : cases) {
    Insert_Fixture f(c.text);
    f.cursors(c.at);
    f.start();
    // Moves the recorded start of the insert to the top of the document, so the text before the
    // cursor lies within it. The case after the loop keeps the real start.
    f.state.insert_start = 0;
    f.type(c.keys);
    EXPECT_EQ(f.text(), c.after) << c.what;
    EXPECT_EQ(f.heads(), c.cursors) << c.what;
  }
  Insert_Fixture f("  ab\n");
  f.cursors({4});
  f.start();
  // The insert began at 4, so the first Ctrl-U stops there although the line's first non-blank is
  // at 2.
  f.type("cd<C-u>");
  EXPECT_EQ(f.text(), "  ab\n") << "only this insert's text";
  f.type("<C-u>");
  EXPECT_EQ(f.text(), "  \n") << "then back to the first non-blank";
}

TEST(Insert, RegistersArrowsAndCtrlO) {
  Insert_Fixture f("x\r\ny\r\n");
  f.doc.ed.newline = "\r\n";
  // The register keeps "\n" as its line break; "\r\n" appears only in the document, and
  // last_insert below has "\n" again.
  vim::register_set(f.shared, size_t(vim::register_slot('a')), "1\n2", vim::Range_Kind::Charwise);
  f.cursors({0, 3});
  f.start();
  f.type("<C-r>a");
  EXPECT_EQ(f.text(), "1\r\n2x\r\n1\r\n2y\r\n") << "at every cursor, with the document's line breaks";
  f.type("<C-r>q");
  EXPECT_EQ(f.text(), "1\r\n2x\r\n1\r\n2y\r\n") << "an empty register inserts nothing";
  f.type("<Esc>");
  EXPECT_EQ(f.shared.last_insert, "1\n2");

  Insert_Fixture g("\n");
  g.cursors({0});
  // Sets up the recording as if an "a" command had opened this insert. The arrow drops what was
  // recorded and starts again with "i", because the text typed before it is no longer part of the
  // change.
  g.state.change_open = true;
  g.state.change_keys = vim::parse_keys("a");
  g.start();
  g.type("ab<Left>cd");
  EXPECT_EQ(g.text(), "acdb\n");
  EXPECT_EQ(vim::keys_to_string(g.state.change_keys), "icd") << "\".\" repeats what came after the arrow";
  g.type("<Esc>");
  EXPECT_EQ(vim::keys_to_string(g.state.last_change_keys), "icd<Esc>");
  EXPECT_TRUE(editor::undo(g.doc.ed));
  EXPECT_EQ(g.text(), "ab\n") << "the arrow split the undo steps";

  Insert_Fixture h("ab\n");
  h.cursors({1});
  h.start();
  h.type("<C-o>");
  EXPECT_EQ(h.state.mode, vim::Mode::Normal);
  EXPECT_TRUE(h.state.one_command);
  EXPECT_EQ(h.heads(), (std::vector<int64_t>{1})) << "the cursor does not step back";
  // A false return means the key was not handled by insert mode.
  EXPECT_FALSE(vim::insert_key(h.ctx, vim::special(vim::Special::Page_Up)));
}

}
