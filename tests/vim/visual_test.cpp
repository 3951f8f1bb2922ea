/*
 * Drives Visual mode through its keys: key notation is parsed and dispatched one key at a time on
 * a small document, then text, mode, registers and selections are compared. Engine state lives on
 * between `keys` calls, so a test can look at a half-finished command and go on. Two forms of a
 * selection appear: `state.visual_selections` holds the engine's inclusive ends, while the
 * editor's own selections are shown with an exclusive end. Selections made directly in the editor
 * reach the engine only when the test calls `sync_external`.
 */
#include "vim/visual.h"

#include "editor/editor.h"
#include "editor/selection.h"
#include "vim/normal.h"
#include "vim/register.h"
#include "vim_doc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// `ctx` points at the members above it, so they must be declared first and the fixture must stay
// where it was built.
struct Visual_Fixture {
  Vim_Doc doc;
  vim::State state;
  vim::Shared shared;
  vim::Host host;
  vim::Ctx ctx{&state, &shared, &doc.ed, &host};

  explicit Visual_Fixture(std::string_view text, int64_t at = 0) : doc(text) {
    // With these three off, the expected texts hold just what the keys put there: no added closing
    // brackets, no spaces for tabs, no indentation.
    doc.ed.settings.auto_close = false;
    doc.ed.settings.insert_spaces = false;
    doc.ed.settings.auto_indent = false;
    editor::attach(doc.ed);
    editor::set_single(doc.ed, at, at);
  }
  ~Visual_Fixture() { editor::detach(doc.ed); }
  std::string text() const { return editor::read_text(doc.ed, 0, editor::text_length(doc.ed)); }
  int64_t head() const { return doc.ed.selections[size_t(doc.ed.primary)].head; }
  std::vector<std::pair<int64_t, int64_t>> shown() const {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const editor::Selection &s : doc.ed.selections) out.push_back({s.anchor, s.head});
    return out;
  }
  // The last offset becomes the primary cursor, the one `head` reports.
  void cursors(std::vector<int64_t> at) {
    std::vector<editor::Selection> s;
    for (int64_t a : at) s.push_back({a, a, editor::NO_GOAL});
    editor::set_selections(doc.ed, s, int64_t(s.size()) - 1);
  }
  // Outcome and failure flag are reset before each key, as a fresh key press would find them.
  // Failures are gathered in a local, so an early one still counts after later keys succeed; the
  // remaining keys are dispatched either way.
  bool keys(std::string_view notation) {
    bool failed = false;
    for (vim::Key k : vim::parse_keys(notation)) {
      state.out = vim::Outcome();
      state.out.handled = true;
      state.failed = false;
      vim::dispatch(ctx, k);
      failed = failed || state.failed;
    }
    return !failed;
  }
  std::string reg(uint32_t name) const { return std::string(shared.registers[size_t(vim::register_slot(name))].text); }
  vim::Range_Kind reg_kind(uint32_t name) const { return shared.registers[size_t(vim::register_slot(name))].kind; }
};

using Shown = std::vector<std::pair<int64_t, int64_t>>;

TEST(Visual, CharwiseSelectionShownExclusiveAndDeleted) {
  Visual_Fixture f("abcd\n");
  f.keys("vll");
  EXPECT_EQ(f.state.mode, vim::Mode::Visual);
  EXPECT_EQ(f.shown(), (Shown{{0, 3}})) << "the editor's selection covers the character under the head";
  f.keys("x");
  EXPECT_EQ(f.text(), "d\n");
  EXPECT_EQ(f.state.mode, vim::Mode::Normal);
  EXPECT_EQ(f.head(), 0);
  EXPECT_EQ(f.reg('"'), "abc");

  // "$" takes the line break; "j" keeps the line-end goal.
  Visual_Fixture e("ab\nlonger line\nxy\n");
  e.keys("v$");
  // The break of "ab" is at 2, so the exclusive end is 3. After "j" the longer line's break is at
  // 14, giving 15.
  EXPECT_EQ(e.shown(), (Shown{{0, 3}}));
  e.keys("j");
  EXPECT_EQ(e.shown(), (Shown{{0, 15}})) << "to the end of the longer line, its break included";
  e.keys("d");
  EXPECT_EQ(e.text(), "xy\n");

  // Backwards: the anchor's character stays selected.
  Visual_Fixture b("abcd\n", 2);
  b.keys("vh");
  // Going backwards it is the anchor that shifts: 2 is shown as 3 while the head stays 1, so the
  // span covers "bc".
  EXPECT_EQ(b.shown(), (Shown{{3, 1}}));
  b.keys("y");
  EXPECT_EQ(b.reg('"'), "bc");
  EXPECT_EQ(b.head(), 1) << "a yank leaves the cursor at the start";

  // A count before "v" selects that many characters.
  Visual_Fixture c("abcdef\n");
  c.keys("3vd");
  EXPECT_EQ(c.text(), "def\n");
}

TEST(Visual, LinewiseJoinAndObjectsSwitchModes) {
  Visual_Fixture f("one\ntwo\nthree\n");
  f.keys("VjJ");
  EXPECT_EQ(f.text(), "one two\nthree\n");
  Visual_Fixture one("one\ntwo\n");
  one.keys("VJ");
  EXPECT_EQ(one.text(), "one two\n") << "a one-line selection joins with the next line";
  Visual_Fixture last("one\ntwo\n", 4);
  EXPECT_FALSE(last.keys("VJ")) << "nothing to join below the last line";
  EXPECT_EQ(last.text(), "one\ntwo\n");

  Visual_Fixture p("a b\nc d\n\nnext\n", 2);
  p.keys("vip");
  EXPECT_EQ(p.state.mode, vim::Mode::Visual_Line);
  // The paragraph is the first two lines, offsets 0 to 7 with the second break, so the exclusive
  // end is 8. The object also switched "v" to linewise.
  EXPECT_EQ(p.shown(), (Shown{{0, 8}}));
  p.keys("iw");
  EXPECT_EQ(p.state.mode, vim::Mode::Visual) << "a charwise object in linewise Visual mode";
  p.keys("<Esc>");
  EXPECT_EQ(p.state.mode, vim::Mode::Normal);

  Visual_Fixture blocks("f(a, (bc), c)\n", 6);
  blocks.keys("vi(");
  // "bc" is at 6 and 7. The repeated "i(" finds its inside already selected and widens to 2-12,
  // the inside of the brackets at 1 and 12.
  EXPECT_EQ(blocks.shown(), (Shown{{6, 8}}));
  blocks.keys("i(");
  EXPECT_EQ(blocks.shown(), (Shown{{2, 12}})) << "again: the enclosing block";
  blocks.keys("d");
  EXPECT_EQ(blocks.text(), "f()\n");
}

TEST(Visual, BlockInsertAppendDeleteYank) {
  Visual_Fixture f("abc\nabcdef\nab\n");
  f.keys("<C-v>jj$AX<Esc>");
  EXPECT_EQ(f.text(), "abcX\nabcdefX\nabX\n") << "appended at each line's end";
  EXPECT_EQ(f.state.mode, vim::Mode::Normal);

  Visual_Fixture pad("abcd\nab\nabcd\n", 1);
  pad.keys("<C-v>jjlAX<Esc>");
  // The block covers columns 1 and 2, so "A" types at column 3. "ab" ends at column 2 and gets one
  // space first; "I" instead skips lines that are too short.
  EXPECT_EQ(pad.text(), "abcXd\nab X\nabcXd\n") << "a short line is padded to the block's right edge";
  pad.keys("u");
  EXPECT_EQ(pad.text(), "abcd\nab\nabcd\n") << "padding and typing are one undo step";

  Visual_Fixture ins("abcd\na\nabcd\n", 2);
  ins.keys("<C-v>jjIX<Esc>");
  EXPECT_EQ(ins.text(), "abXcd\na\nabXcd\n") << "a line shorter than the left column gets no cursor";
  EXPECT_EQ(ins.head(), 2) << "the cursor back at the block's top-left";

  Visual_Fixture d("abcd\nabcd\nab\n", 1);
  d.keys("<C-v>jlD");
  EXPECT_EQ(d.text(), "a\na\nab\n") << "D in a block deletes to the line ends";
  Visual_Fixture y("abcd\nefgh\nij\n", 1);
  y.keys("<C-v>jlY");
  EXPECT_EQ(y.reg('"'), "abcd\nefgh\n") << "Y in a block yanks whole lines";
  EXPECT_EQ(y.reg_kind('"'), vim::Range_Kind::Linewise);
  Visual_Fixture x("abcd\nefgh\n", 1);
  x.keys("<C-v>jlx");
  EXPECT_EQ(x.text(), "ad\neh\n");
  EXPECT_EQ(x.reg('"'), "bc\nfg");
  EXPECT_EQ(x.reg_kind('"'), vim::Range_Kind::Blockwise);

  // "O" moves to the other corner of the same line.
  Visual_Fixture o("abcd\nefgh\n", 1);
  o.keys("<C-v>jlO");
  // The block ran from 1 (column 1) to 7 (column 2 of the second line). "O" swaps only the
  // columns, so the anchor goes to 2 and the head to 6.
  EXPECT_EQ(o.state.visual_selections.back().anchor, 2);
  EXPECT_EQ(o.state.visual_selections.back().head, 6);
}

TEST(Visual, ReselectAndOutsideSelections) {
  Visual_Fixture f("abcdef\n");
  f.keys("vl<Esc>");
  EXPECT_EQ(f.state.mode, vim::Mode::Normal);
  f.keys("$gv");
  EXPECT_EQ(f.state.mode, vim::Mode::Visual);
  EXPECT_EQ(f.shown(), (Shown{{0, 2}})) << "gv restores the selection";
  // "4|" puts the cursor on offset 3, so "vl" shows 3-5. The first "gv" then swaps in the stored
  // 0-2 and stores this one, which the second brings back.
  f.keys("<Esc>4|vl");
  f.keys("gv");
  EXPECT_EQ(f.shown(), (Shown{{0, 2}})) << "inside Visual mode gv exchanges";
  f.keys("gv");
  EXPECT_EQ(f.shown(), (Shown{{3, 5}}));
  Visual_Fixture none("ab\n");
  EXPECT_FALSE(none.keys("gv")) << "no earlier selection";

  // A mouse selection in Normal mode starts Visual mode; clearing it returns to Normal mode.
  Visual_Fixture m("hello world\n");
  // The selection is made behind the engine's back, as a mouse would, so the sync is what changes
  // the mode.
  editor::select_range(m.doc.ed, 0, 5);
  vim::sync_external(m.ctx);
  EXPECT_EQ(m.state.mode, vim::Mode::Visual);
  EXPECT_EQ(m.state.visual_selections.back().head, 4) << "the exclusive end made inclusive";
  m.keys("y");
  EXPECT_EQ(m.reg('"'), "hello");
  editor::select_range(m.doc.ed, 6, 11);
  vim::sync_external(m.ctx);
  // The yank had already returned to Normal mode, so this part first enters Visual mode again with
  // a new range and then collapses it to a bare cursor.
  editor::set_single(m.doc.ed, 8, 8);
  vim::sync_external(m.ctx);
  EXPECT_EQ(m.state.mode, vim::Mode::Normal);
  EXPECT_TRUE(m.state.visual_selections.empty());

  // Every cursor its own selection.
  Visual_Fixture c("ab cd\nef gh\n");
  c.cursors({0, 6});
  c.keys("veU");
  EXPECT_EQ(c.text(), "AB cd\nEF gh\n");
}

TEST(Visual, DotRepeatsTheSelectionExtent) {
  Visual_Fixture f("abcd\nefgh\nijkl\nmnop\n", 1);
  f.keys("vjd");
  // A selection over several lines is recorded as lines down plus the end column: "j", then "0l"
  // for column 1. Replayed from the "j" of "ijkl" it removes "jkl", the break and "mn". A
  // selection within one line is recorded by its width, so "vll" becomes "v2l".
  EXPECT_EQ(vim::keys_to_string(f.state.last_change_keys), "vj0ld");
  EXPECT_EQ(f.text(), "agh\nijkl\nmnop\n");
  f.keys("j3.");
  EXPECT_EQ(f.text(), "agh\niop\n") << "replayed from the cursor, the count ignored";
  Visual_Fixture g("abcdefgh\n");
  g.keys("vlld");
  EXPECT_EQ(vim::keys_to_string(g.state.last_change_keys), "v2ld");
  g.keys("3.");
  EXPECT_EQ(g.text(), "gh\n");
  EXPECT_EQ(g.state.mode, vim::Mode::Normal);
  Visual_Fixture y("abc\n");
  y.keys("vly");
  EXPECT_TRUE(y.state.last_change_keys.empty()) << "a yank is not recorded";
}

TEST(Visual, PutReplacesTheSelection) {
  Visual_Fixture f("one two\nxyz\n");
  f.keys("yyw");  // the register holds a line
  f.keys("vep");
  // The selection splits its line: "one " stays before, the put line follows, and what came after
  // "two" is left as an empty line.
  EXPECT_EQ(f.text(), "one \none two\n\nxyz\n") << "linewise text on lines of its own";
  EXPECT_EQ(f.reg('"'), "two") << "p leaves the replaced text in the unnamed register";
  Visual_Fixture k("ab cd\n");
  k.keys("yiwwvP");
  EXPECT_EQ(k.text(), "ab abd\n");
  EXPECT_EQ(k.reg('"'), "ab") << "P keeps the register";
  Visual_Fixture l("a\nb\nc\n");
  l.keys("yyjVp");
  EXPECT_EQ(l.text(), "a\na\nc\n");
  Visual_Fixture empty("ab\n");
  EXPECT_FALSE(empty.keys("vp"));
  EXPECT_EQ(empty.state.mode, vim::Mode::Normal) << "an empty register also leaves Visual mode";
  Visual_Fixture crlf("ab\r\ncd\r\n");
  crlf.keys("yyjlvp");
  EXPECT_EQ(crlf.text(), "ab\r\nc\r\nab\r\n\r\n");
  // The new text has "c" at 4, its line ending at 5 and 6, and the put "ab" from 7. Counting the
  // ending as one byte would land on 6.
  EXPECT_EQ(crlf.head(), 7) << "on the put line, past the whole line ending";
}

TEST(Visual, ReplaceAndCommandLine) {
  Visual_Fixture f("abc\ndef\n", 1);
  f.keys("vjrx");
  // The selection runs from 1 to 5, across the break at 3; "bc" and "de" are replaced.
  EXPECT_EQ(f.text(), "axx\nxxf\n") << "the line break stays";
  EXPECT_EQ(f.head(), 1);

  Visual_Fixture e("one\ntwo\nthree\n");
  e.keys("Vj:");
  EXPECT_EQ(e.state.mode, vim::Mode::Command_Line);
  // The range is prefilled from the marks, so the "d" typed next completes `'<,'>d` and deletes
  // both lines.
  EXPECT_EQ(e.state.prompt_text, "'<,'>");
  EXPECT_EQ(vim::get_mark(e.state, '<').offset, 0);
  EXPECT_EQ(vim::get_mark(e.state, '>').offset, 6) << "the later line's last character";
  e.keys("d<CR>");
  EXPECT_EQ(e.text(), "three\n");
}

}
