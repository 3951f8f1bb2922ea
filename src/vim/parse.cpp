/*
 * Turns the keys pending in Normal or Visual mode into one Command, or reports that they need more
 * keys or form no command. The command spellings live in constant tables; the first lookup parses
 * them into keys and buckets the rows by first key, and later lookups reuse that result. parse()
 * reads registers and counts, asks match() for a row and, after a Normal mode operator, goes on to
 * a second count and then a doubled operator, a text object or a motion. No progress is kept
 * between calls, so the pending keys must be passed from their beginning each time.
 */
#include "vim/parse.h"

#include "base/assert.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace vim {

namespace {

constexpr Command_Entry op_row(std::string_view keys, Operator op) { return {keys, Entry_Kind::Operator, op}; }
constexpr Command_Entry motion_row(std::string_view keys, Motion m, bool needs_char = false) {
  return {keys, Entry_Kind::Motion, Operator::None, m, Action::None, needs_char};
}
constexpr Command_Entry action_row(std::string_view keys, Action a, bool needs_char = false) {
  return {keys, Entry_Kind::Action, Operator::None, Motion::None, a, needs_char};
}

using Op = Operator;
using Mo = Motion;
using Ac = Action;

}

// The size is also written in the header's extern declaration, so a new row means changing both
// numbers. A size larger than the list would leave rows with empty keys, which parsed_table()
// asserts against. "<" is spelt "<lt>" because a bare "<" opens names such as "<Left>".
const Command_Entry OPERATORS[12] = {
    op_row("d", Op::Delete),      op_row("c", Op::Change),        op_row("y", Op::Yank),
    op_row(">", Op::Shift_Right), op_row("<lt>", Op::Shift_Left), op_row("=", Op::Reindent),
    op_row("gu", Op::Lowercase),  op_row("gU", Op::Uppercase),    op_row("g~", Op::Toggle_Case),
    op_row("gq", Op::Format),     op_row("gw", Op::Format_Keep),  op_row("g?", Op::Rot13),
};

// Used in three places: as commands in Normal mode, as commands in Visual mode, and as the target
// after an operator, so a row added here works in all of them. "/" and "?" complete on their
// single key; the pattern is not read by this parser.
const Command_Entry MOTIONS[64] = {
    motion_row("h", Mo::Left),
    motion_row("<Left>", Mo::Left),
    motion_row("<BS>", Mo::Back_Char),
    motion_row("l", Mo::Right),
    motion_row("<Right>", Mo::Right),
    motion_row(" ", Mo::Forward_Char),
    motion_row("k", Mo::Up),
    motion_row("<Up>", Mo::Up),
    motion_row("<C-p>", Mo::Up),
    motion_row("gk", Mo::Up),
    motion_row("j", Mo::Down),
    motion_row("<Down>", Mo::Down),
    motion_row("<C-n>", Mo::Down),
    motion_row("<C-j>", Mo::Down),
    motion_row("gj", Mo::Down),
    motion_row("w", Mo::Word_Forward),
    motion_row("W", Mo::Bigword_Forward),
    motion_row("b", Mo::Word_Back),
    motion_row("B", Mo::Bigword_Back),
    motion_row("e", Mo::Word_End),
    motion_row("E", Mo::Bigword_End),
    motion_row("ge", Mo::Word_End_Back),
    motion_row("gE", Mo::Bigword_End_Back),
    motion_row("0", Mo::Line_Start),
    motion_row("<Home>", Mo::Line_Start),
    motion_row("^", Mo::First_Nonblank),
    motion_row("$", Mo::Line_End),
    motion_row("<End>", Mo::Line_End),
    motion_row("g_", Mo::Last_Nonblank),
    motion_row("f", Mo::Find_Char, true),
    motion_row("t", Mo::Till_Char, true),
    motion_row("F", Mo::Find_Char_Back, true),
    motion_row("T", Mo::Till_Char_Back, true),
    motion_row(";", Mo::Repeat_Find),
    motion_row(",", Mo::Repeat_Find_Reverse),
    motion_row("gg", Mo::Document_Start),
    motion_row("G", Mo::Document_End),
    motion_row("H", Mo::Screen_Top),
    motion_row("M", Mo::Screen_Middle),
    motion_row("L", Mo::Screen_Bottom),
    motion_row("%", Mo::Match_Pair),
    motion_row("}", Mo::Paragraph_Forward),
    motion_row("{", Mo::Paragraph_Back),
    motion_row(")", Mo::Sentence_Forward),
    motion_row("(", Mo::Sentence_Back),
    motion_row("*", Mo::Star),
    motion_row("#", Mo::Hash),
    motion_row("g*", Mo::Star_Partial),
    motion_row("g#", Mo::Hash_Partial),
    motion_row("n", Mo::Search_Next),
    motion_row("N", Mo::Search_Prev),
    motion_row("`", Mo::Mark_Exact, true),
    motion_row("'", Mo::Mark_Line, true),
    motion_row("+", Mo::Next_Line_Start),
    motion_row("<CR>", Mo::Next_Line_Start),
    motion_row("-", Mo::Prev_Line_Start),
    motion_row("_", Mo::Line_Down_Start),
    motion_row("|", Mo::Column),
    motion_row("/", Mo::Search_Forward),
    motion_row("?", Mo::Search_Backward),
    motion_row("[(", Mo::Unmatched_Paren_Back),
    motion_row("[{", Mo::Unmatched_Brace_Back),
    motion_row("])", Mo::Unmatched_Paren_Forward),
    motion_row("]}", Mo::Unmatched_Brace_Forward),
};

// Shorthands such as "x", "D" and "Y" are actions and not operators, so parse() completes them at
// once instead of waiting for a motion.
const Command_Entry NORMAL_ACTIONS[62] = {
    action_row("i", Ac::Insert),
    action_row("<Insert>", Ac::Insert),
    action_row("a", Ac::Append),
    action_row("I", Ac::Insert_Line_Start),
    action_row("A", Ac::Append_Line_End),
    action_row("gI", Ac::Insert_Column_One),
    action_row("gi", Ac::Insert_At_Last),
    action_row("o", Ac::Open_Below),
    action_row("O", Ac::Open_Above),
    action_row("R", Ac::Replace_Mode),
    action_row("x", Ac::Delete_Char),
    action_row("<Del>", Ac::Delete_Char),
    action_row("X", Ac::Delete_Char_Back),
    action_row("D", Ac::Delete_To_End),
    action_row("C", Ac::Change_To_End),
    action_row("s", Ac::Substitute_Char),
    action_row("S", Ac::Substitute_Line),
    action_row("Y", Ac::Yank_Line),
    action_row("r", Ac::Replace_Char, true),
    action_row("J", Ac::Join),
    action_row("gJ", Ac::Join_Raw),
    action_row("p", Ac::Put_After),
    action_row("P", Ac::Put_Before),
    action_row("gp", Ac::Put_After_Move),
    action_row("gP", Ac::Put_Before_Move),
    action_row(".", Ac::Repeat_Last),
    action_row("u", Ac::Undo),
    action_row("<C-r>", Ac::Redo),
    action_row("~", Ac::Tilde),
    action_row("v", Ac::Start_Visual),
    action_row("V", Ac::Start_Visual_Line),
    action_row("<C-v>", Ac::Start_Visual_Block),
    action_row("<C-q>", Ac::Start_Visual_Block),
    action_row("gv", Ac::Reselect),
    action_row("q", Ac::Record_Macro, true),
    action_row("@", Ac::Play_Macro, true),
    action_row("m", Ac::Set_Mark, true),
    action_row("<C-a>", Ac::Increment),
    action_row("<C-x>", Ac::Decrement),
    action_row("zz", Ac::Scroll_Center),
    action_row("zt", Ac::Scroll_Top),
    action_row("zb", Ac::Scroll_Bottom),
    action_row("z<CR>", Ac::Scroll_Top_First),
    action_row("z.", Ac::Scroll_Center_First),
    action_row("z-", Ac::Scroll_Bottom_First),
    action_row("<C-e>", Ac::Scroll_Line_Down),
    action_row("<C-y>", Ac::Scroll_Line_Up),
    action_row("<C-d>", Ac::Half_Page_Down),
    action_row("<C-u>", Ac::Half_Page_Up),
    action_row("<C-f>", Ac::Page_Down),
    action_row("<PageDown>", Ac::Page_Down),
    action_row("<C-b>", Ac::Page_Up),
    action_row("<PageUp>", Ac::Page_Up),
    action_row(":", Ac::Ex_Command),
    action_row("&", Ac::Repeat_Substitute),
    action_row("ZZ", Ac::Write_Quit),
    action_row("ZQ", Ac::Quit_Discard),
    action_row("<C-o>", Ac::Jump_Older),
    action_row("<C-i>", Ac::Jump_Newer),
    action_row("<Tab>", Ac::Jump_Newer),
    action_row("<Esc>", Ac::Escape),
    action_row("<C-c>", Ac::Escape),
};

// Visual mode does not consult NORMAL_ACTIONS, so an action wanted in both modes needs a row here
// too, as the scrolling commands have. The operator rows give single keys such as "x" and "u" the
// operators that Normal mode spells "d" and "gu".
const Command_Entry VISUAL_COMMANDS[38] = {
    op_row("x", Op::Delete),
    op_row("<Del>", Op::Delete),
    op_row("s", Op::Change),
    op_row("~", Op::Toggle_Case),
    op_row("u", Op::Lowercase),
    op_row("U", Op::Uppercase),
    action_row("X", Ac::Visual_Delete_Lines),
    action_row("D", Ac::Visual_Delete_Lines),
    action_row("C", Ac::Visual_Change_Lines),
    action_row("S", Ac::Visual_Change_Lines),
    action_row("R", Ac::Visual_Change_Lines),
    action_row("Y", Ac::Visual_Yank_Lines),
    action_row("r", Ac::Visual_Replace, true),
    action_row("J", Ac::Join),
    action_row("gJ", Ac::Join_Raw),
    action_row("p", Ac::Visual_Put),
    action_row("P", Ac::Visual_Put_Keep),
    action_row("o", Ac::Visual_Other_End),
    action_row("O", Ac::Visual_Other_Corner),
    action_row("I", Ac::Visual_Insert),
    action_row("A", Ac::Visual_Append),
    action_row("v", Ac::Start_Visual),
    action_row("V", Ac::Start_Visual_Line),
    action_row("<C-v>", Ac::Start_Visual_Block),
    action_row("<C-q>", Ac::Start_Visual_Block),
    action_row("gv", Ac::Reselect),
    action_row(":", Ac::Ex_Command),
    action_row("<Esc>", Ac::Escape),
    action_row("<C-c>", Ac::Escape),
    action_row("zz", Ac::Scroll_Center),
    action_row("zt", Ac::Scroll_Top),
    action_row("zb", Ac::Scroll_Bottom),
    action_row("<C-e>", Ac::Scroll_Line_Down),
    action_row("<C-y>", Ac::Scroll_Line_Up),
    action_row("<C-d>", Ac::Half_Page_Down),
    action_row("<C-u>", Ac::Half_Page_Up),
    action_row("<C-f>", Ac::Page_Down),
    action_row("<C-b>", Ac::Page_Up),
};

// The ASCII test must come before the cast to char: U+0162 cut to one byte is 0x62, "b", and would
// pass as an object.
bool valid_object(char32_t c) {
  constexpr std::string_view OBJECTS = "\"'()<>BW[]`abcfpstw{}";
  return c < 0x80 && c != 0 && OBJECTS.find(char(c)) != std::string_view::npos;
}

namespace {

// A row's keys read from its names once: matching runs at every key typed or replayed.
struct Row_Keys {
  Key keys[3];
  uint8_t count = 0;
};

// A plain ASCII key's own bucket of rows; every other key shares the last.
constexpr size_t FIRST_KEY_BUCKETS = 129;
// The last bucket mixes many different keys, so sharing a bucket does not mean sharing a first
// key; match() still compares from key 0.
size_t first_key_bucket(Key k) { return is_plain(k) && k.rune >= 0 && k.rune < 128 ? size_t(k.rune) : 128; }

struct Parsed_Table {
  const Command_Entry *rows;
  size_t size;
  std::vector<Row_Keys> keys;
  // The rows by their first key, each bucket in the table's order: only those can match.
  std::vector<uint16_t> by_first[FIRST_KEY_BUCKETS];
};

// Keeps a pointer to the table's rows rather than a copy, so the table must outlive the result.
// Entry i of `keys` belongs to row i, which is what lets row_keys() go from a row's address to its
// keys.
Parsed_Table parsed_table(std::span<const Command_Entry> table) {
  Parsed_Table t{table.data(), table.size(), std::vector<Row_Keys>(table.size()), {}};
  for (size_t i = 0; i < table.size(); i++) {
    Row_Keys &r = t.keys[i];
    // Steps by the length of each key's spelling, not by characters: "z<CR>" yields "z" at 0, then
    // "<CR>" at 1, and ends at 5 with two keys.
    for (size_t at = 0; at < table[i].keys.size();) {
      ORVEX_ASSERT(r.count < std::size(r.keys), "a command row names at most three keys");
      const Seq_Key s = seq_key(table[i].keys, at);
      r.keys[r.count++] = s.key;
      at += s.len;
    }
    ORVEX_ASSERT(r.count > 0, "a command row names a key");
    // Rows are pushed in ascending order, so a bucket keeps the table's order and the first
    // matching row still wins. The 16-bit index limits a table to 65536 rows.
    t.by_first[first_key_bucket(r.keys[0])].push_back(uint16_t(i));
  }
  return t;
}

// Finds the parsed form of the table that contains the given span, which may be a whole table or
// part of one, down to the single row doubled() passes. The search goes by address, so a copied
// row is not found and ends in the assertion failure.
const Parsed_Table &parsed(std::span<const Command_Entry> table) {
  // Built once, on the first call. A new command table must be added to this list before its rows
  // can be matched.
  static const Parsed_Table TABLES[] = {parsed_table(OPERATORS), parsed_table(MOTIONS), parsed_table(NORMAL_ACTIONS),
                                        parsed_table(VISUAL_COMMANDS)};
  // std::less_equal: the rows may lie in any of the tables (plain comparison is for one array).
  const std::less_equal<const Command_Entry *> before_or_at;
  for (const Parsed_Table &t : TABLES)
    if (before_or_at(t.rows, table.data()) && before_or_at(table.data() + table.size(), t.rows + t.size))
      return t;
  base::assertion_failed("assertion failed", "command rows come from the engine's tables");
}

// The row must be an element of the table `t` was built from, since its index is the distance
// between the two addresses. The span points into `t`.
std::span<const Key> row_keys(const Parsed_Table &t, const Command_Entry &row) {
  const Row_Keys &r = t.keys[size_t(&row - t.rows)];
  return {r.keys, r.count};
}

}

// Keys beyond the matched row are ignored, and `consumed` tells where they begin. In Normal mode
// "g" alone is a prefix of several rows and needs more, "gg" completes with 2 consumed, and "fx"
// completes with 2 consumed and the character "x". No keys at all also need more.
Match match(std::span<const Key> keys, std::span<const std::span<const Command_Entry>> tables) {
  bool prefix = false;
  if (keys.empty())
    return {Needs_More};
  for (std::span<const Command_Entry> table : tables) {
    const Parsed_Table &parsed_rows = parsed(table);
    const size_t first = size_t(table.data() - parsed_rows.rows);
    for (uint16_t index : parsed_rows.by_first[first_key_bucket(keys[0])]) {
      // The buckets index the whole table, while the caller may have passed only part of it, so
      // rows outside that part are skipped.
      if (index < first || index >= first + table.size())
        continue;
      const Command_Entry &row = parsed_rows.rows[index];
      const std::span<const Key> want = row_keys(parsed_rows, row);
      size_t k = 0;
      while (k < want.size() && k < keys.size() && want[k] == keys[k]) k++;
      // Both sides still have keys at k, so they differ there and this row is ruled out.
      if (k < want.size() && k < keys.size())
        continue;
      // The typed keys ran out first, so the row is still possible. The search goes on, because a
      // row that completes takes precedence over one that is only begun.
      if (k < want.size()) {
        prefix = true;
        continue;
      }
      if (!row.needs_char)
        return {Complete, &row, k, 0};
      // The row's own keys are all there but its argument is not: "f" or "r" alone waits for one
      // more key.
      if (k == keys.size()) {
        prefix = true;
        continue;
      }
      // Enter and Tab arrive as special keys, so they are turned into the characters they stand
      // for, which lets "r" followed by Enter carry a line break. Any other special key ends the
      // whole match, without trying later rows or tables.
      Key c = keys[k];
      if (is_plain(c))
        return {Complete, &row, k + 1, uint32_t(c.rune)};
      if (c == special(Special::CR))
        return {Complete, &row, k + 1, '\n'};
      if (c == special(Special::Tab))
        return {Complete, &row, k + 1, '\t'};
      return {Invalid};  // f followed by Escape cancels
    }
  }
  return {prefix ? Needs_More : Invalid};
}

// Accepts a two-key operator doubled in full or by its last key: after "gu", a "u" completes with
// 1 consumed and "gu" with 2. An Invalid answer only means that the keys are not a doubling; they
// may still be an object or a motion. The row must be the table's own element, because its keys
// are looked up by address.
Doubled doubled(std::span<const Key> keys, const Command_Entry &row) {
  if (keys.empty())
    return {};
  const std::span<const Key> own = row_keys(parsed({&row, 1}), row);
  if (own.size() == 1)
    return keys[0] == own[0] ? Doubled{Complete, 1} : Doubled{};
  const Key o2 = own[1];
  if (keys[0] == o2)
    return {Complete, 1};
  // After "gu", a lone "g" may become "gugu" or a motion such as "gg", so it needs more. If the
  // next key is not "u", the result falls through to Invalid and the caller tries the motions.
  if (keys[0] == own[0]) {
    if (keys.size() == 1)
      return {Needs_More, 1};
    if (keys[1] == o2)
      return {Complete, 2};
  }
  return {};
}

namespace {

bool is_register_key(Key k) {
  if (!is_plain(k))
    return false;
  char32_t c = char32_t(k.rune);
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
    return true;
  // As in valid_object(), the range test guards the cast: U+012A cut to one byte would be "*".
  return c < 0x80 && c != 0 && std::string_view("\"*+-./:_").find(char(c)) != std::string_view::npos;
}

// A count's digits from `at` on (no leading "0"): adds them to `count` and marks their positions.
size_t read_count(std::span<const Key> keys, size_t at, int64_t &count, std::bitset<128> &marks) {
  // A "0" counts as a digit only once the count is above zero, so "10j" has the count 10 while a
  // lone "0" is left to be matched as the motion to the line's start.
  while (at < keys.size() && is_plain(keys[at]) && keys[at].rune >= '0' && keys[at].rune <= '9' &&
         !(keys[at].rune == '0' && count == 0)) {
    // Clamping at every digit keeps the product within 64 bits however many digits are typed; a
    // count that has reached COUNT_MAX stays there.
    count = std::min(count * 10 + (keys[at].rune - '0'), COUNT_MAX);
    // Digits past the bitset's 128 positions still count but are not marked, as set() throws for a
    // position out of range.
    if (at < marks.size())
      marks.set(at);
    at++;
  }
  return at;
}

}

// Unless the result is Complete, `out.kind` stays None, though the register, count or operator
// read so far may already be filled in. A completed command does not report how many keys it used,
// so extra keys after it go unnoticed; the caller should ask again as each key is added.
Parse_Status parse(std::span<const Key> keys, bool visual, Command &out) {
  out = Command{};
  size_t i = 0;
  // Registers and counts are accepted in either order, as in "a2dd and 2"add, and a later register
  // replaces an earlier one. The loop ends at the first key that is neither.
  for (;;) {
    if (i < keys.size() && is_plain(keys[i], '"')) {
      if (i + 1 == keys.size())
        return Needs_More;
      if (!is_register_key(keys[i + 1]))
        return Invalid;
      out.register_name = uint32_t(keys[i + 1].rune);
      i += 2;
      continue;
    }
    size_t after = read_count(keys, i, out.count, out.count_keys);
    if (after == i)
      break;
    i = after;
  }
  if (i == keys.size())
    return Needs_More;

  // In Visual mode "i" and "a" introduce a text object. They have no row in the Visual tables, so
  // they must be handled before match(), which would call them Invalid.
  if (visual && (is_plain(keys[i], 'i') || is_plain(keys[i], 'a'))) {
    if (i + 1 == keys.size())
      return Needs_More;
    if (!is_plain(keys[i + 1]) || !valid_object(char32_t(keys[i + 1].rune)))
      return Invalid;
    out.kind = Command_Kind::Visual_Object;
    out.object = uint32_t(keys[i + 1].rune);
    out.inner = keys[i].rune == 'i';
    return Complete;
  }

  const std::span<const Command_Entry> visual_tables[] = {VISUAL_COMMANDS, OPERATORS, MOTIONS};
  const std::span<const Command_Entry> normal_tables[] = {OPERATORS, MOTIONS, NORMAL_ACTIONS};
  Match m = match(keys.subspan(i), visual ? std::span(visual_tables) : std::span(normal_tables));
  if (m.status != Complete)
    return m.status;
  // Has to stay a reference: doubled() finds the row's keys by its address, and a copy would fail
  // the table lookup.
  const Command_Entry &row = *m.row;
  switch (row.kind) {
  case Entry_Kind::Action:
    out.kind = Command_Kind::Action;
    out.action = row.action;
    out.character = m.character;
    return Complete;
  case Entry_Kind::Motion:
    out.kind = Command_Kind::Motion;
    out.motion = row.motion;
    out.character = m.character;
    return Complete;
  case Entry_Kind::Operator: break;
  }
  out.op = row.op;
  // The selection already supplies the range, so a Visual operator is complete without a motion or
  // object.
  if (visual) {
    out.kind = Command_Kind::Visual_Operator;
    return Complete;
  }

  size_t j = i + m.consumed;
  if (j == keys.size())
    return Needs_More;
  int64_t second = 0;
  // Positions are counted from the first pending key, so both counts share one set of marks:
  // "2d3w" marks 0 and 2.
  j = read_count(keys, j, second, out.count_keys);
  // Counts before and after the operator multiply: "2d3w" gives 6. In "d3w" the missing first
  // count is taken as 1, giving 3, and in "2dw" the first count is kept. Two counts at COUNT_MAX
  // make about 10^16, which fits in 64 bits, but the product itself is not clamped to COUNT_MAX.
  if (second > 0)
    out.count = second * std::max<int64_t>(out.count, 1);
  if (j == keys.size())
    return Needs_More;

  std::span<const Key> rest = keys.subspan(j);
  Doubled d = doubled(rest, row);
  if (d.status != Invalid) {
    if (d.status == Complete)
      out.kind = Command_Kind::Operator_Line;
    return d.status;
  }
  if (is_plain(rest[0], 'i') || is_plain(rest[0], 'a')) {
    if (rest.size() == 1)
      return Needs_More;
    if (!is_plain(rest[1]) || !valid_object(char32_t(rest[1].rune)))
      return Invalid;
    out.kind = Command_Kind::Operator_Object;
    out.object = uint32_t(rest[1].rune);
    out.inner = rest[0].rune == 'i';
    return Complete;
  }
  // Only motions may follow here, so an action key after an operator, such as "dx", is Invalid.
  const std::span<const Command_Entry> motions[] = {MOTIONS};
  Match mm = match(rest, motions);
  if (mm.status == Complete) {
    out.kind = Command_Kind::Operator_Motion;
    out.motion = mm.row->motion;
    out.character = mm.character;
  }
  return mm.status;
}

}
