/*
 * Feeds key sequences to the Vim layer over small in-memory documents and checks the text,
 * cursors, registers and messages that result. A fixture joins the editor, the Vim state and the
 * host values in one context, and its keys method parses notation and dispatches one key at a
 * time. State carries over between calls on the same fixture, so the later checks in a test depend
 * on the earlier ones. Expected offsets count from the start of the document, newlines included.
 */
#include "vim/normal.h"

#include "editor/editor.h"
#include "editor/selection.h"
#include "vim/register.h"
#include "vim_doc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The context holds pointers to this object's own members, so a copied or moved fixture would
// still point into the original.
struct Normal_Fixture {
  Vim_Doc doc;
  vim::State state;
  vim::Shared shared;
  vim::Host host;
  vim::Ctx ctx{&state, &shared, &doc.ed, &host};

  explicit Normal_Fixture(std::string_view text) : doc(text) {
    doc.ed.settings.auto_close = false;
    doc.ed.settings.insert_spaces = false;
    doc.ed.settings.auto_indent = false;
    editor::attach(doc.ed);
    editor::set_single(doc.ed, 0, 0);
  }
  ~Normal_Fixture() { editor::detach(doc.ed); }
  std::string text() const { return editor::read_text(doc.ed, 0, editor::text_length(doc.ed)); }
  std::vector<int64_t> heads() const {
    std::vector<int64_t> h;
    for (const editor::Selection &s : doc.ed.selections) h.push_back(s.head);
    return h;
  }
  int64_t head() const { return doc.ed.selections[size_t(doc.ed.primary)].head; }
  // The last position becomes the primary cursor, the one head() reports. The list must not be
  // empty, or the primary index would be -1.
  void cursors(std::vector<int64_t> at) {
    std::vector<editor::Selection> s;
    for (int64_t a : at) s.push_back({a, a, editor::NO_GOAL});
    editor::set_selections(doc.ed, s, int64_t(s.size()) - 1);
  }
  // Keys in notation, each as the application feeds it; the outcome of the last.
  vim::Outcome keys(std::string_view notation) {
    for (vim::Key k : vim::parse_keys(notation)) {
      // The outcome, message and failure flag are reset for each key, so after a sequence only the
      // last key's results can be checked. Mode, pending keys and registers are not reset here,
      // which lets a command span several keys and calls.
      state.out = vim::Outcome();
      state.out.handled = true;
      state.message.clear();
      state.failed = false;
      vim::dispatch(ctx, k);
    }
    return state.out;
  }
  std::string reg(uint32_t name) const { return std::string(shared.registers[size_t(vim::register_slot(name))].text); }
};

TEST(Dispatch, OperatorsOverCursorsAndSearches) {
  Normal_Fixture f("ab\ncd\nef\n");
  f.cursors({0, 1});
  f.keys("dd");
  EXPECT_EQ(f.text(), "cd\nef\n") << "two cursors on one line delete it once";

  Normal_Fixture s("one two three\n");
  // The search supplies the operator's motion: "th" is found at offset 8, and the delete takes
  // offsets 0 to 7, leaving the match itself.
  s.keys("d/th<CR>");
  EXPECT_EQ(s.text(), "three\n");
  EXPECT_EQ(s.state.mode, vim::Mode::Normal);
  s.keys("d/e<Esc>");
  EXPECT_EQ(s.text(), "three\n") << "Escape drops the whole command";
  EXPECT_TRUE(s.state.pending.empty());
  s.keys("x");
  EXPECT_EQ(s.text(), "hree\n") << "and the keys after it are new commands";

  Normal_Fixture obj("foo (bar baz)\n");
  // The two w motions stop at "(" and then at "bar", so diw removes that word alone.
  obj.keys("wwdiw");
  EXPECT_EQ(obj.text(), "foo ( baz)\n") << "an operator over a text object";
  obj.keys("ci(x<Esc>");
  EXPECT_EQ(obj.text(), "foo (x)\n");

  Normal_Fixture bad("ab\n");
  EXPECT_FALSE(bad.keys("Q").handled) << "a single key without a command";
  vim::Outcome o = bad.keys("gx");
  EXPECT_TRUE(o.handled);
  EXPECT_EQ(o.unmapped, "gx");
}

TEST(Dispatch, DotRepeat) {
  Normal_Fixture f("foo bar baz qux\n");
  f.keys("cwxy<Esc>");
  EXPECT_EQ(f.text(), "xy bar baz qux\n");
  EXPECT_EQ(f.head(), 1);
  f.keys("w.");
  EXPECT_EQ(f.text(), "xy xy baz qux\n");
  // The cursor moves to "baz", and the change then covers two words, "baz qux", with a single "xy"
  // in their place.
  f.keys("w2.");
  EXPECT_EQ(f.text(), "xy xy xy\n") << "a count replaces the stored one";
  EXPECT_EQ(f.state.last_change_count, 2);
  f.keys("u");
  EXPECT_EQ(f.text(), "xy xy baz qux\n") << "a repeat is one undo step";

  Normal_Fixture y("a\nb\n");
  y.keys("x");
  y.keys("jyy.");
  EXPECT_EQ(y.text(), "\n\n") << "yy is not recorded";
  Normal_Fixture p("ab\n");
  p.keys("ylp.");
  EXPECT_EQ(p.text(), "aaab\n") << "p is";

  Normal_Fixture none("ab\n");
  none.keys(".");
  EXPECT_TRUE(none.state.failed);

  Normal_Fixture ins("\n");
  ins.keys("3iab<Esc>");
  EXPECT_EQ(ins.text(), "ababab\n");
  // Escape left the cursor at offset 5, on the last "b". The repeat inserts six characters before
  // it: "ababa" + "ababab" + "b".
  ins.keys(".");
  EXPECT_EQ(ins.text(), "ababaabababb\n") << "the stored count comes again";
  ins.keys("u");
  EXPECT_EQ(ins.text(), "ababab\n");
}

TEST(Dispatch, Macros) {
  Normal_Fixture f("1\n2\n3\n4\n5\n");
  f.keys("qaxjq");
  EXPECT_EQ(f.reg('a'), "xj");
  f.keys("qAjq");
  EXPECT_EQ(f.reg('a'), "xjj") << "an upper-case name appends";
  // The register now holds "xjj": x empties the third line and the two j motions reach the fifth,
  // where @@ then deletes the "5".
  f.keys("@a");
  EXPECT_EQ(f.text(), "\n2\n\n4\n5\n");
  f.keys("@@");
  EXPECT_EQ(f.text(), "\n2\n\n4\n\n");
  f.keys("gg@a");
  EXPECT_EQ(f.text(), "\n2\n\n4\n\n") << "x fails on the empty line: the macro stops there";
  EXPECT_EQ(f.head(), 0) << "and the keys after it are not fed";

  Normal_Fixture esc("ab\n");
  esc.keys("qbiX<Esc>q");
  EXPECT_EQ(esc.reg('b'), "iX<Esc>") << "notation, not raw bytes";

  Normal_Fixture self("x\n");
  // The register calls itself, so the replay can end only at the depth limit. The depth must be
  // back at 0 afterwards.
  vim::register_set(self.shared, size_t(vim::register_slot('c')), "@c", vim::Range_Kind::Charwise);
  self.keys("@c");
  EXPECT_EQ(self.state.message, "E132: Function call depth is higher than 'maxfuncdepth'");
  EXPECT_EQ(self.state.macro_depth, 0);

  Normal_Fixture none("x\n");
  none.keys("@@");
  EXPECT_EQ(none.state.message, "E748: No previously used register");

  Normal_Fixture many("abc\n");
  // l and h move right and back, so neither fails and the huge count can be cut short only by the
  // limit on keys.
  vim::register_set(many.shared, size_t(vim::register_slot('d')), "lh", vim::Range_Kind::Charwise);
  many.keys("99999999@d");
  EXPECT_EQ(many.state.message, "E1240: Resulting text too long") << "the replay stops at the key bound";
}

TEST(Dispatch, UndoAndCursors) {
  Normal_Fixture f("ab\nab\nab\n");
  f.cursors({0, 3, 6});
  f.keys("x");
  EXPECT_EQ(f.text(), "b\nb\nb\n");
  f.keys("u");
  EXPECT_EQ(f.text(), "ab\nab\nab\n");
  EXPECT_EQ(f.heads().size(), 3u) << "three cursors before: all stay";
  f.keys("<C-r>");
  // The cursor set is changed between redo and undo, so the next undo shows that the number of
  // cursors follows the current set, not the one at the time of the edit.
  f.cursors({0});
  f.keys("u");
  EXPECT_EQ(f.heads().size(), 1u) << "one cursor before: one stays";
  f.keys("u");
  EXPECT_EQ(f.state.message, "Already at oldest change");
  EXPECT_TRUE(f.state.out.message_error);
}

TEST(Dispatch, ScrollingAndJumps) {
  std::string t;
  for (int i = 0; i < 100; ++i) t += "  line" + std::to_string(i) + "\n";
  Normal_Fixture f(t);
  f.host.top_line = 10;
  f.host.visible_rows = 20;
  f.keys("G");
  f.keys("<C-d>");
  EXPECT_TRUE(f.state.failed) << "Ctrl-D on the last line";
  EXPECT_EQ(f.state.out.scroll, 0);
  f.keys("gg");
  // The added 2 skips the indentation, putting the cursor on the first nonblank character.
  int64_t line15 = editor::line_start(f.doc.ed, 15) + 2;
  editor::set_single(f.doc.ed, line15, line15);
  f.keys("<C-e>");
  EXPECT_EQ(f.head(), line15) << "Ctrl-E leaves a cursor that stays in view";
  EXPECT_EQ(f.state.out.scroll_lines, 1);
  int64_t line10 = editor::line_start(f.doc.ed, 10) + 2;
  f.cursors({line10});
  f.keys("<C-e>");
  EXPECT_EQ(f.heads(), (std::vector<int64_t>{editor::line_start(f.doc.ed, 11) + 2})) << "moved into view";
  f.cursors({line10, line15});
  f.keys("<C-d>");
  EXPECT_EQ(f.heads(), (std::vector<int64_t>{editor::line_start(f.doc.ed, 25) + 2})) << "one cursor, from the primary";
  EXPECT_EQ(f.state.out.scroll_lines, 10);

  Normal_Fixture j("a\nb\nc\n");
  j.keys("<C-o>");
  EXPECT_TRUE(j.state.failed) << "an empty jump list";
  j.keys("G");
  EXPECT_EQ(j.head(), 4);
  j.keys("<C-o>");
  EXPECT_EQ(j.head(), 0);
  j.keys("<C-i>");
  EXPECT_EQ(j.head(), 4);
}

TEST(Dispatch, PromptAndOneCommand) {
  Normal_Fixture f("abc\n");
  // A count before the colon becomes a range: 5 lines are the current one and the 4 after it.
  f.keys("5:");
  EXPECT_EQ(f.state.mode, vim::Mode::Command_Line);
  EXPECT_EQ(f.state.prompt_text, ".,.+4");
  // Ctrl-W removes the trailing blanks together with "bar" but keeps the space after "foo".
  f.keys("<Esc>:foo bar  <C-w>");
  EXPECT_EQ(f.state.prompt_text, "foo ");
  f.keys("<CR>");
  EXPECT_EQ(f.state.out.request.name, "foo");
  f.keys(":<Up>");
  EXPECT_EQ(f.state.prompt_text, "foo ");
  f.keys("<Down>");
  EXPECT_EQ(f.state.prompt_text, "") << "Down past the newest entry empties the line";
  f.keys("<Esc>");

  Normal_Fixture o("abc\nx\n");
  // Ctrl-O runs one normal command and returns to insert mode, so the d typed next is text, not an
  // operator.
  o.keys("i<C-o>$");
  EXPECT_EQ(o.state.mode, vim::Mode::Insert);
  EXPECT_EQ(o.head(), 3) << "on the line end, not its last character";
  o.keys("d<Esc>");
  EXPECT_EQ(o.text(), "abcd\nx\n");
}

}
