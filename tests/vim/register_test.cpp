/*
 * Tests the registers, marks and jump list that vim commands leave behind. Register tests store
 * pieces through a fixture, which calls reg_store, and then look at the slots in Shared directly
 * or read them back with reg_get. The clipboard names '+' and '*' travel through a Host, replaced
 * here by two functions over a map of strings. Marks and jumps live in State, as offsets into the
 * buffer; the last test registers a listener so that edits move them.
 */
#include "vim/register.h"

#include "vim_doc.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using vim::Range_Kind;
using vim::Store_Mode;

// A host whose two selections are strings.
struct Fake_Selections {
  // Keyed by register name. Indexing a name that was never set creates an empty string, so a test
  // that wants to know whether a selection was written must use count.
  std::map<uint32_t, std::string> text;
};
std::pmr::string fake_get(const vim::Host *host, uint32_t name, std::pmr::memory_resource *mem) {
  auto *sel = static_cast<Fake_Selections *>(host->window);
  // The copy is allocated from the caller's memory resource, so it may not outlive that resource.
  return std::pmr::string(sel->text[name], mem);
}
void fake_set(const vim::Host *host, uint32_t name, std::string_view text) {
  static_cast<Fake_Selections *>(host->window)->text[name] = std::string(text);
}

// Host and ctx hold the addresses of sibling members, so a copied fixture would still work on the
// original's state. Each test builds its own in place.
struct Reg_Fixture {
  Vim_Doc doc{"one two\nthree\n"};
  vim::State state;
  vim::Shared shared;
  Fake_Selections selections;
  vim::Host host{&selections, fake_get, fake_set};
  vim::Ctx ctx{&state, &shared, &doc.ed, &host};

  // Name 0 stands for a command given without a register name.
  void store(uint32_t name, std::vector<std::string_view> pieces, Range_Kind kind, Store_Mode mode) {
    vim::reg_store(ctx, name, pieces, kind, mode);
  }
  // Reads the slot itself, without reg_get and so without the host. The slot number is used as an
  // index unchecked, so pass only names that have a slot.
  const vim::Register &reg(uint32_t name) { return shared.registers[size_t(vim::register_slot(name))]; }
};

TEST(Registers, OperatorsFillTheRegistersVimFills) {
  Reg_Fixture f;
  f.store(0, {"one "}, Range_Kind::Charwise, Store_Mode::Yank);  // yw
  EXPECT_EQ(f.reg('0').text, "one ");
  EXPECT_EQ(f.reg('"').text, "one ");
  EXPECT_TRUE(f.reg('-').text.empty());

  // A charwise delete within one line goes to "-" and the unnamed register. The numbered registers
  // do not move, and "0 keeps the last yank.
  f.store(0, {"two"}, Range_Kind::Charwise, Store_Mode::Delete);  // dw within a line
  EXPECT_EQ(f.reg('-').text, "two");
  EXPECT_EQ(f.reg('"').text, "two");
  EXPECT_TRUE(f.reg('1').text.empty());
  EXPECT_EQ(f.reg('0').text, "one ");

  for (std::string_view line : {"a\n", "b\n", "c\n", "d\n", "e\n", "f\n", "g\n", "h\n", "i\n", "j\n"})
    f.store(0, {line}, Range_Kind::Linewise, Store_Mode::Delete);  // dd ten times
  // Every line delete shifts the numbered registers by one. Ten deletes into nine registers push
  // out the first, "a\n", leaving "j\n" in "1 down to "b\n" in "9.
  const char *expect[] = {"j\n", "i\n", "h\n", "g\n", "f\n", "e\n", "d\n", "c\n", "b\n"};
  for (int n = 1; n <= 9; ++n) {
    EXPECT_EQ(f.reg(uint32_t('0' + n)).text, expect[n - 1]) << "register " << n;
    EXPECT_EQ(f.reg(uint32_t('0' + n)).kind, Range_Kind::Linewise);
  }
  EXPECT_EQ(f.reg('"').text, "j\n");
  EXPECT_EQ(f.reg('-').text, "two") << "line deletes leave the small-delete register";

  // A delete through "/" of part of one line always goes to the numbered registers.
  f.store(0, {"ne t"}, Range_Kind::Charwise, Store_Mode::Delete_Numbered);
  EXPECT_EQ(f.reg('1').text, "ne t");
  // The numbered delete shifted the others along, so the former content of "1 is now in "2.
  EXPECT_EQ(f.reg('2').text, "j\n");
  EXPECT_EQ(f.reg('-').text, "two");
  // A charwise delete over a line break is not a small delete either.
  f.store(0, {"o\nth"}, Range_Kind::Charwise, Store_Mode::Delete);
  EXPECT_EQ(f.reg('1').text, "o\nth");
  EXPECT_EQ(f.reg('-').text, "two");
}

TEST(Registers, BlackHoleAndUnknownNamesChangeNothing) {
  for (uint32_t name : {uint32_t('_'), uint32_t('%'), uint32_t('#'), uint32_t('.'), uint32_t('/'), uint32_t(':')}) {
    // A new fixture for each name, so that a change made under one name cannot hide behind
    // another.
    Reg_Fixture f;
    f.store(0, {"keep"}, Range_Kind::Charwise, Store_Mode::Yank);
    f.store(name, {"gone\n"}, Range_Kind::Linewise, Store_Mode::Delete);
    // The yank without a name filled the unnamed register and "0, which are slots 0 and 1. Both
    // must still hold "keep" and all other slots must be empty, so the delete may not even touch
    // the unnamed register.
    for (size_t s = 0; s < vim::REGISTER_COUNT; ++s)
      EXPECT_EQ(f.shared.registers[s].text, s <= 1 ? "keep" : "") << "name " << char(name) << " slot " << s;
  }
}

TEST(Registers, UpperCaseNamesAppend) {
  struct Case {
    const char *what;
    std::string_view first;
    Range_Kind first_kind;
    std::string_view second;
    Range_Kind second_kind;
    std::string_view text;
    Range_Kind kind;
  };
  // If either part is linewise the result is linewise, and line breaks are added where needed:
  // "word" and "line\n" give "word\nline\n", while "line\n" and "word" give "line\nword\n".
  // Otherwise the texts join directly, and a block appended to a word makes the whole register
  // blockwise.
  const Case cases[] = {
      {"a word, then a line", "word", Range_Kind::Charwise, "line\n", Range_Kind::Linewise, "word\nline\n",
       Range_Kind::Linewise},
      {"two words", "one", Range_Kind::Charwise, "two", Range_Kind::Charwise, "onetwo", Range_Kind::Charwise},
      {"a line, then a word", "line\n", Range_Kind::Linewise, "word", Range_Kind::Charwise, "line\nword\n",
       Range_Kind::Linewise},
      {"into an empty register", "", Range_Kind::Charwise, "line\n", Range_Kind::Linewise, "line\n",
       Range_Kind::Linewise},
      {"a word, then a block", "w", Range_Kind::Charwise, "ab\ncd", Range_Kind::Blockwise, "wab\ncd",
       Range_Kind::Blockwise},
  };
  for (const Case &c : cases) {
    Reg_Fixture f;
    // For the empty case nothing is stored at all, so the append meets a register that was never
    // written.
    if (!c.first.empty())
      f.store('b', {c.first}, c.first_kind, Store_Mode::Yank);
    f.store('B', {c.second}, c.second_kind, Store_Mode::Yank);
    EXPECT_EQ(f.reg('b').text, c.text) << c.what;
    EXPECT_EQ(f.reg('b').kind, c.kind) << c.what;
    // The unnamed register takes the whole joined text, not just the part that was appended.
    EXPECT_EQ(f.reg('"').text, c.text) << c.what;
    EXPECT_TRUE(f.reg('b').pieces.empty()) << c.what;
    EXPECT_TRUE(f.reg('0').text.empty()) << c.what << ": a named yank leaves \"0";
  }
}

TEST(Registers, PiecesAreKeptOnlyForTwoOrMore) {
  Reg_Fixture f;
  // Block pieces carry no line breaks, so they are joined with "\n" between them. Linewise pieces,
  // as in the last store of this test, already end in one.
  f.store('c', {"ab", "cd", "ef"}, Range_Kind::Blockwise, Store_Mode::Yank);
  EXPECT_EQ(f.reg('c').text, "ab\ncd\nef");
  EXPECT_EQ(f.reg('c').pieces.size(), 3u);
  EXPECT_EQ(f.reg('"').pieces.size(), 3u);
  // A single piece must also clear the three left from the store before; otherwise the list would
  // no longer agree with the text.
  f.store('c', {"x"}, Range_Kind::Charwise, Store_Mode::Yank);
  EXPECT_TRUE(f.reg('c').pieces.empty());
  f.store(0, {"l1\n", "l2\n"}, Range_Kind::Linewise, Store_Mode::Yank);
  EXPECT_EQ(f.reg('0').text, "l1\nl2\n") << "linewise pieces join without separator";
}

TEST(Registers, ClipboardNamesGoThroughTheHost) {
  Reg_Fixture f;
  f.store('+', {"line\n"}, Range_Kind::Linewise, Store_Mode::Yank);
  EXPECT_EQ(f.selections.text['+'], "line\n");
  EXPECT_EQ(f.selections.text.count('*'), 0u) << "\"+ is the clipboard only";
  EXPECT_EQ(f.reg('"').text, "line\n");
  EXPECT_TRUE(f.reg('0').text.empty());
  f.store('*', {"primary"}, Range_Kind::Charwise, Store_Mode::Yank);
  EXPECT_EQ(f.selections.text['*'], "primary");
  EXPECT_EQ(f.selections.text['+'], "line\n");

  // What the clipboard holds equals the unnamed register: its kind and pieces come back.
  f.store('+', {"ab", "cd"}, Range_Kind::Blockwise, Store_Mode::Yank);
  // The host hands back plain text only. That text, "ab\ncd", equals the unnamed register, so the
  // blockwise kind and the two pieces are taken from there.
  vim::Got_Register got = vim::reg_get(f.ctx, '+');
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.reg.kind, Range_Kind::Blockwise);
  EXPECT_EQ(got.reg.pieces.size(), 2u);

  struct Case {
    std::string held;
    std::string text;
    Range_Kind kind;
    bool ok;
  };
  // The unnamed register still holds the block "ab\ncd" during all these reads. Text that differs
  // from it gets its kind from its ending: linewise with a final line break, charwise without.
  // "\r\n" becomes "\n" before the comparison, a lone "\r" stays, and an empty selection counts as
  // nothing to get.
  const Case cases[] = {
      {"other\n", "other\n", Range_Kind::Linewise, true},
      {"other", "other", Range_Kind::Charwise, true},
      {"a\r\nb\r\n", "a\nb\n", Range_Kind::Linewise, true},
      {"lone\rcr", "lone\rcr", Range_Kind::Charwise, true},
      {"", "", Range_Kind::Charwise, false},
      {"ab\r\ncd", "ab\ncd", Range_Kind::Blockwise, true},  // equal to the unnamed text once "\r\n" is read
  };
  for (const Case &c : cases) {
    f.selections.text['*'] = c.held;
    got = vim::reg_get(f.ctx, '*');
    EXPECT_EQ(std::string_view(got.reg.text), c.text);
    EXPECT_EQ(got.reg.kind, c.kind) << c.held;
    EXPECT_EQ(got.ok, c.ok) << c.held;
  }

  // Shares the fixture's state and registers and differs only in the null host, so the fixture can
  // still show what the store did.
  vim::Ctx no_host{&f.state, &f.shared, &f.doc.ed, nullptr};
  EXPECT_FALSE(vim::reg_get(no_host, '+').ok);
  vim::reg_store(no_host, '+', std::vector<std::string_view>{"x"}, Range_Kind::Charwise, Store_Mode::Yank);
  EXPECT_EQ(f.reg('"').text, "x") << "without a host the unnamed register still takes it";
}

TEST(Registers, ReadOnlyNamesAndEmptyOnes) {
  Reg_Fixture f;
  f.shared.last_insert = "typed";
  f.shared.last_pattern = "pat";
  f.shared.last_command = "s/a/b/";
  EXPECT_EQ(vim::reg_get(f.ctx, '.').reg.text, "typed");
  EXPECT_EQ(vim::reg_get(f.ctx, '/').reg.text, "pat");
  EXPECT_EQ(vim::reg_get(f.ctx, ':').reg.text, "s/a/b/");
  // The black hole reads successfully as empty text, unlike a register that was never filled, such
  // as 'q' below, where ok is false.
  vim::Got_Register hole = vim::reg_get(f.ctx, '_');
  EXPECT_TRUE(hole.ok);
  EXPECT_TRUE(hole.reg.text.empty());
  EXPECT_FALSE(vim::reg_get(f.ctx, 'q').ok);
  EXPECT_FALSE(vim::reg_get(f.ctx, '%').ok);
  f.store('q', {"x"}, Range_Kind::Charwise, Store_Mode::Yank);
  // Case matters only when storing; reading 'Q' gives the content of 'q'.
  EXPECT_EQ(vim::reg_get(f.ctx, 'Q').reg.text, "x");
}

TEST(Marks, NamesMapToTheirSlots) {
  vim::State s;
  EXPECT_TRUE(vim::set_mark(s, 'a', 5));
  EXPECT_TRUE(vim::set_mark(s, 'A', 9));
  // The second set_mark replaced offset 5 with 9, so upper case does not name a separate mark
  // here.
  EXPECT_EQ(vim::get_mark(s, 'a').offset, 9) << "ma and mA share a slot";
  EXPECT_FALSE(vim::set_mark(s, '1', 3));
  EXPECT_FALSE(vim::set_mark(s, '"', 3));
  EXPECT_FALSE(vim::get_mark(s, 'b').ok) << "unset";
  EXPECT_TRUE(vim::set_mark(s, '`', 4));
  EXPECT_EQ(vim::get_mark(s, '\'').offset, 4);
  // The special marks sit at fixed slots from 26 on, behind as many slots as there are letters.
  const std::pair<char, int64_t> slots[] = {{'<', 26}, {'>', 27}, {'[', 28}, {']', 29}, {'.', 30}, {'^', 31}};
  for (auto [name, slot] : slots) EXPECT_EQ(vim::mark_slot(uint32_t(name)), slot) << name;
}

std::string numbered_lines(int n) {
  std::string t;
  // The number in each line equals its zero-based index, which is how the jump test addresses
  // lines.
  for (int i = 0; i < n; ++i) t += "line " + std::to_string(i) + "\n";
  return t;
}

TEST(Jumps, KeepTheNewestHundredAndOneEntryPerLine) {
  Vim_Doc doc(numbered_lines(200));
  vim::State st;
  vim::Shared sh;
  vim::Ctx ctx{&st, &sh, &doc.ed, nullptr};
  for (int64_t line = 0; line < 101; ++line) vim::push_jump(ctx, editor::line_start(doc.ed, line) + 1);
  ASSERT_EQ(st.jumps.size(), 100u);
  EXPECT_EQ(st.jumps.front(), editor::line_start(doc.ed, 1) + 1);
  EXPECT_EQ(st.jumps.back(), editor::line_start(doc.ed, 100) + 1);
  // The index equals the size, one past the newest entry: no jump has been walked back yet.
  EXPECT_EQ(st.jump_index, 100);
  EXPECT_EQ(st.marks[vim::JUMP_MARK], editor::line_start(doc.ed, 100) + 1);

  int64_t again = editor::line_start(doc.ed, 50) + 3;
  vim::push_jump(ctx, again);
  EXPECT_EQ(st.jumps.size(), 100u) << "the older entry of line 50 gave way";
  EXPECT_EQ(st.jumps.back(), again);
  EXPECT_EQ(std::count_if(st.jumps.begin(), st.jumps.end(), [&](int64_t j) { return vim::line_of(doc.ed, j) == 50; }),
            1);
  EXPECT_EQ(st.jumps[48], editor::line_start(doc.ed, 49) + 1) << "the others keep their order";
  EXPECT_EQ(st.jumps[49], editor::line_start(doc.ed, 51) + 1);
}

TEST(Marks, FollowTheBuffersEdits) {
  Vim_Doc doc("alpha beta gamma\n");
  vim::State st;
  // The listener gets a plain pointer to st, so st has to stay alive for as long as the buffer can
  // report edits to it.
  text::add_listener(doc.buffer, vim::on_buffer_change, &st);
  st.buffer = doc.buffer;
  // Replaces [start, end) inside a transaction of its own; equal offsets make a pure insertion.
  // The offsets of each call refer to the text as the previous call left it.
  auto edit = [&](int64_t start, int64_t end, std::string_view with) {
    text::transaction_begin(doc.buffer, text::Edit_Kind::Other);
    text::replace(doc.buffer, start, end, with);
    text::transaction_end(doc.buffer);
  };
  vim::set_mark(st, 'a', 8);   // inside "beta"
  vim::set_mark(st, 'b', 11);  // "gamma"
  st.jumps.push_back(13);
  st.insert_start = 2;
  st.last_visual.selection = {6, 10};
  // Removes four bytes, [6, 10). Positions inside or at the end of the range fall to 6, later ones
  // lose 4 (11 becomes 7 and 13 becomes 9), and earlier ones such as 2 stay. The selection [6, 10)
  // therefore collapses to an empty one at 6.
  edit(6, 10, "");  // delete "beta"
  EXPECT_EQ(vim::get_mark(st, 'a').offset, 6) << "to the start of the deleted range";
  EXPECT_EQ(vim::get_mark(st, 'b').offset, 7);
  EXPECT_EQ(st.jumps[0], 9);
  EXPECT_EQ(st.insert_start, 2);
  EXPECT_EQ(st.last_visual.selection.anchor, 6);
  EXPECT_EQ(st.last_visual.selection.head, 6);
  // Four bytes inserted at 0 move everything by 4: mark a from 6 to 10, mark b from 7 to 11 and
  // insert_start from 2 to 6.
  edit(0, 0, "new ");  // insert before the marks
  EXPECT_EQ(vim::get_mark(st, 'a').offset, 10);
  EXPECT_EQ(vim::get_mark(st, 'b').offset, 11);
  EXPECT_EQ(st.insert_start, 6);
  edit(11, 11, "XY");  // insert exactly at mark b: it stays on its character
  EXPECT_EQ(vim::get_mark(st, 'b').offset, 13);
  EXPECT_FALSE(vim::get_mark(st, 'c').ok) << "unset marks stay unset";
  // Runs while both the state and the buffer it was attached to still exist.
  vim::destroy(st);
}

}
