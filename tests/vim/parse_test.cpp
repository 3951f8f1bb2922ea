/*
 * Checks how the parser turns a sequence of keys into a command with its kind, count, operator,
 * motion or action, character, register and object. Hand-written rows cover the edge cases, loops
 * over the command tables check that what they list can be typed, and a last test compares counts
 * with a real Vim. A helper turns key notation into keys, parses them for Normal or Visual mode
 * and returns status and command together. Needs_More and Invalid are kept apart throughout: the
 * first waits for another key, the second is no command.
 */
#include "vim/parse.h"

#include "vim_oracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vim::Action;
using vim::Command;
using vim::Command_Kind;
using vim::Motion;
using vim::Operator;
using vim::Parse_Status;

namespace {

// The command matters even when the status is not Complete: after a lone "d" the parser asks for
// more keys, yet the command already holds the operator Delete.
struct Parse_Out {
  Parse_Status status;
  Command command;
};

Parse_Out parse_text(std::string_view notation, bool visual = false) {
  vim::Keys keys = vim::parse_keys(notation);
  Parse_Out o{};
  o.status = vim::parse(keys, visual, o.command);
  return o;
}

// Rows fill these fields by position, so a field added anywhere but at the end changes what the
// rows mean. Fields left out take the defaults below, but a {} in the middle of a row gives an
// enum its value 0 and not the default, so the rows need None to be 0.
struct Want {
  Parse_Status status;
  Command_Kind kind = Command_Kind::None;
  int64_t count = 0;
  Operator op = Operator::None;
  Motion motion = Motion::None;
  Action action = Action::None;
  uint32_t character = 0;
  uint32_t register_name = 0;
  uint32_t object = 0;
  bool inner = false;
};

void expect_parse(std::string_view what, std::string_view keys, bool visual, const Want &w) {
  Parse_Out o = parse_text(keys, visual);
  SCOPED_TRACE(std::string(what) + ": " + std::string(keys));
  EXPECT_EQ(o.status, w.status);
  // Rows for Invalid or Needs_More give just a status, so there is nothing further to compare.
  if (w.status != vim::Complete)
    return;
  const Command &c = o.command;
  EXPECT_EQ(c.kind, w.kind);
  EXPECT_EQ(c.count, w.count);
  EXPECT_EQ(c.op, w.op);
  EXPECT_EQ(c.motion, w.motion);
  EXPECT_EQ(c.action, w.action);
  EXPECT_EQ(c.character, w.character);
  EXPECT_EQ(c.register_name, w.register_name);
  EXPECT_EQ(c.object, w.object);
  EXPECT_EQ(c.inner, w.inner);
}

constexpr auto OM = Command_Kind::Operator_Motion;
constexpr auto OL = Command_Kind::Operator_Line;
constexpr auto OO = Command_Kind::Operator_Object;

TEST(Parse, EdgeCases) {
  struct Row {
    const char *what;
    const char *keys;
    bool visual;
    Want want;
  };
  // Counts before and after the operator multiply, so 2d3w is 6, and a count of 0 means none was
  // typed. A 0 is a digit only behind another digit: "10" waits for more, while "0" and "d0" are
  // motions. After gU a g may begin a second gU or a motion such as ge, so gUg has to wait for the
  // next key.
  const Row rows[] = {
      {"counts multiply", "2d3w", false, {vim::Complete, OM, 6, Operator::Delete, Motion::Word_Forward}},
      {"the count after the operator", "d3w", false, {vim::Complete, OM, 3, Operator::Delete, Motion::Word_Forward}},
      {"the count before it", "2dw", false, {vim::Complete, OM, 2, Operator::Delete, Motion::Word_Forward}},
      {"0 alone is a motion", "0", false, {vim::Complete, Command_Kind::Motion, 0, {}, Motion::Line_Start}},
      {"10 is a count", "10", false, {vim::Needs_More}},
      {"10 then a motion", "10j", false, {vim::Complete, Command_Kind::Motion, 10, {}, Motion::Down}},
      {"d0 is the motion 0", "d0", false, {vim::Complete, OM, 0, Operator::Delete, Motion::Line_Start}},
      {"d10w", "d10w", false, {vim::Complete, OM, 10, Operator::Delete, Motion::Word_Forward}},
      {"a register and a doubled operator", "\"ayy", false, {vim::Complete, OL, 0, Operator::Yank, {}, {}, 0, 'a'}},
      {"a later register replaces an earlier one",
       "\"a2\"byy",
       false,
       {vim::Complete, OL, 2, Operator::Yank, {}, {}, 0, 'b'}},
      {"the unnamed register by name",
       "\"\"p",
       false,
       {vim::Complete, Command_Kind::Action, 0, {}, {}, Action::Put_After, 0, '"'}},
      {"a double quote and ! is invalid", "\"!", false, {vim::Invalid}},
      {"a double quote and a special key is invalid", "\"<Esc>", false, {vim::Invalid}},
      {"a double quote alone needs more", "\"", false, {vim::Needs_More}},
      {"gUgU", "gUgU", false, {vim::Complete, OL, 0, Operator::Uppercase}},
      {"gUU", "gUU", false, {vim::Complete, OL, 0, Operator::Uppercase}},
      {"gUg needs more", "gUg", false, {vim::Needs_More}},
      {"gUx is invalid", "gUx", false, {vim::Invalid}},
      {"gUge is a motion after all", "gUge", false, {vim::Complete, OM, 0, Operator::Uppercase, Motion::Word_End_Back}},
      {"<< doubles the written <lt>", "<lt><lt>", false, {vim::Complete, OL, 0, Operator::Shift_Left}},
      {"2d3d", "2d3d", false, {vim::Complete, OL, 6, Operator::Delete}},
      {"di(", "di(", false, {vim::Complete, OO, 0, Operator::Delete, {}, {}, 0, 0, '(', true}},
      {"ca\"", "ca\"", false, {vim::Complete, OO, 0, Operator::Change, {}, {}, 0, 0, '"', false}},
      {"dix is invalid", "dix", false, {vim::Invalid}},
      {"di needs more", "di", false, {vim::Needs_More}},
      {"d needs more", "d", false, {vim::Needs_More}},
      {"d2 needs more", "d2", false, {vim::Needs_More}},
      {"f and Enter", "f<CR>", false, {vim::Complete, Command_Kind::Motion, 0, {}, Motion::Find_Char, {}, 10}},
      {"f and Escape is invalid", "f<Esc>", false, {vim::Invalid}},
      {"f and a Control key is invalid", "f<C-a>", false, {vim::Invalid}},
      {"f alone needs more", "f", false, {vim::Needs_More}},
      {"r and Tab", "r<Tab>", false, {vim::Complete, Command_Kind::Action, 0, {}, {}, Action::Replace_Char, 9}},
      {"dtx", "dtx", false, {vim::Complete, OM, 0, Operator::Delete, Motion::Till_Char, {}, 'x'}},
      {"each count stays at 99,999,999",
       "123456789d987654321w",
       false,
       {vim::Complete, OM, 99999999LL * 99999999LL, Operator::Delete, Motion::Word_Forward}},
      {"unknown key", "<C-g>", false, {vim::Invalid}},
      {"g alone needs more", "g", false, {vim::Needs_More}},
      {"z<CR>", "z<CR>", false, {vim::Complete, Command_Kind::Action, 0, {}, {}, Action::Scroll_Top_First}},
      {"Visual: an operator", "2d", true, {vim::Complete, Command_Kind::Visual_Operator, 2, Operator::Delete}},
      {"Visual: x is Delete", "x", true, {vim::Complete, Command_Kind::Visual_Operator, 0, Operator::Delete}},
      {"Visual: an object", "iw", true, {vim::Complete, Command_Kind::Visual_Object, 0, {}, {}, {}, 0, 0, 'w', true}},
      {"Visual: a bad object", "ix", true, {vim::Invalid}},
      {"Visual: i alone", "i", true, {vim::Needs_More}},
      {"Visual: r and Enter",
       "r<CR>",
       true,
       {vim::Complete, Command_Kind::Action, 0, {}, {}, Action::Visual_Replace, 10}},
      {"Visual: a motion", "3j", true, {vim::Complete, Command_Kind::Motion, 3, {}, Motion::Down}},
  };
  // In the row with two long counts the cap applies to each before they are multiplied: 99,999,999
  // squared is 9,999,999,800,000,001, which needs 64 bits, hence the LL. Enter and Tab reach f and
  // r as the characters 10 and 9.
  for (const Row &r : rows) expect_parse(r.what, r.keys, r.visual, r.want);
}

TEST(Parse, CountKeysMarkTheCountDigits) {
  struct Row {
    const char *keys;
    std::vector<size_t> digits;
  };
  // The numbers are positions in the key sequence: in the first row the quote and the a are 0 and
  // 1, so the count digits stand at 2, 3, 5 and 6. Digits with another meaning are left out: the
  // motion 0, the 2 that f looks for, the 1 that r writes. The row "10" is unfinished, yet its
  // digits are marked.
  const Row rows[] = {
      {"\"a12d34w", {2, 3, 5, 6}}, {"10", {0, 1}}, {"0", {}},    {"d0", {}},
      {"2\"b3d", {0, 3}},          {"3f2", {0}},   {"d3w", {1}}, {"5r1", {0}},
  };
  for (const Row &r : rows) {
    Parse_Out o = parse_text(r.keys);
    std::bitset<128> want;
    for (size_t d : r.digits) want.set(d);
    EXPECT_EQ(o.command.count_keys, want) << r.keys;
  }
  // Positions from 128 on are not marked; the count still stops at its cap.
  Parse_Out o = parse_text(std::string(200, '1') + "w");
  EXPECT_EQ(o.status, vim::Complete);
  EXPECT_EQ(o.command.count, vim::COUNT_MAX);
  EXPECT_TRUE(o.command.count_keys.all());
}

// Feeds a row's keys one by one: every shorter part needs more keys.
void expect_prefixes_need_more(std::string_view keys, bool visual) {
  vim::Keys all = vim::parse_keys(keys);
  // The cuts fall between keys, not between characters of the notation, which would split "<CR>".
  // A row of a single key has no shorter part to check.
  for (size_t n = 1; n < all.size(); n++) {
    Command c;
    EXPECT_EQ(vim::parse(std::span(all).first(n), visual, c), vim::Needs_More) << keys << " cut to " << n;
  }
}

// A row's keys (and "x" when it needs a character, then in `ch`), checking on the way that every
// shorter part needs more keys.
std::string row_keys(const vim::Command_Entry &row, bool visual, uint32_t &ch) {
  expect_prefixes_need_more(row.keys, visual);
  std::string keys(row.keys);
  ch = 0;
  // The character is handed back in ch, which stays 0 for other rows, so callers can compare it
  // without asking whether the row needed one.
  if (row.needs_char) {
    EXPECT_EQ(parse_text(keys, visual).status, vim::Needs_More);
    keys += "x", ch = 'x';
  }
  return keys;
}

TEST(Tables, EveryRowParsesBackToItself) {
  uint32_t ch;
  // A row added to a table is covered here without further work. A clash shows too: if one row's
  // keys begin another's, the shorter command completes early and the longer row fails its check
  // for shorter parts.
  for (const vim::Command_Entry &row : vim::MOTIONS) {
    SCOPED_TRACE(row.keys);
    EXPECT_EQ(row.kind, vim::Entry_Kind::Motion);
    std::string keys = row_keys(row, false, ch);
    for (bool visual : {false, true})
      expect_parse("motion", keys, visual, {vim::Complete, Command_Kind::Motion, 0, {}, row.motion, {}, ch});
    expect_parse("after an operator", "d" + keys, false, {vim::Complete, OM, 0, Operator::Delete, row.motion, {}, ch});
  }
  for (const vim::Command_Entry &row : vim::NORMAL_ACTIONS) {
    SCOPED_TRACE(row.keys);
    EXPECT_EQ(row.kind, vim::Entry_Kind::Action);
    std::string keys = row_keys(row, false, ch);
    expect_parse("action", keys, false, {vim::Complete, Command_Kind::Action, 0, {}, {}, row.action, ch});
  }
  for (const vim::Command_Entry &row : vim::VISUAL_COMMANDS) {
    SCOPED_TRACE(row.keys);
    std::string keys = row_keys(row, true, ch);
    if (row.kind == vim::Entry_Kind::Operator)
      expect_parse("visual operator", keys, true, {vim::Complete, Command_Kind::Visual_Operator, 0, row.op});
    else
      expect_parse("visual action", keys, true, {vim::Complete, Command_Kind::Action, 0, {}, {}, row.action, ch});
  }
  for (const vim::Command_Entry &row : vim::OPERATORS) {
    SCOPED_TRACE(row.keys);
    EXPECT_EQ(row.kind, vim::Entry_Kind::Operator);
    expect_prefixes_need_more(row.keys, false);
    // In Normal mode an operator waits for a motion, an object or its own repetition; in Visual
    // mode the selection is already there, so the same keys are complete.
    Parse_Out alone = parse_text(row.keys);
    EXPECT_EQ(alone.status, vim::Needs_More);
    EXPECT_EQ(alone.command.op, row.op) << "an operator pending";
    expect_parse("in Visual mode", row.keys, true, {vim::Complete, Command_Kind::Visual_Operator, 0, row.op});
    // The last key comes from the parsed keys, because the last character of the notation may be
    // the > of a name such as "<lt>". For gU this tests gUU, and the check after it tests gUgU.
    vim::Keys keys = vim::parse_keys(row.keys);
    std::string last = vim::key_name(keys.back());
    expect_parse("doubled by its last key", std::string(row.keys) + last, false, {vim::Complete, OL, 0, row.op});
    expect_parse("doubled whole", std::string(row.keys) + std::string(row.keys), false, {vim::Complete, OL, 0, row.op});
  }
}

// Compares plain numbers, so a renumbered enum fails here although code that uses the names would
// still compile.
TEST(Tables, ValuesAreTheNumbersCommandsAreKnownBy) {
  EXPECT_EQ(int(Operator::Delete), 1);
  EXPECT_EQ(int(Operator::Rot13), 12);
  EXPECT_EQ(int(Motion::Back_Char), 3);
  EXPECT_EQ(int(Motion::Line_Start), 15);
  EXPECT_EQ(int(Motion::Next_Line_Start), 43);
  EXPECT_EQ(int(Motion::Unmatched_Brace_Forward), 52);
  EXPECT_EQ(int(Action::Redo), 26);
  EXPECT_EQ(int(Action::Page_Up), 48);
  EXPECT_EQ(int(Action::Escape), 55);
  EXPECT_EQ(int(Action::Visual_Delete_Lines), 56);
  EXPECT_EQ(int(Action::Visual_Append), 65);
  for (const vim::Command_Entry &row : vim::NORMAL_ACTIONS) EXPECT_LE(int(row.action), 55) << row.keys;
}

// The counts of operator commands as vim applies them: the words and lines a count deletes.
TEST(Parse, CountsAsVimCountsThem) {
  struct Row {
    const char *keys;
    bool lines;
  };
  const Row rows[] = {{"2d3w", false}, {"d3w", false}, {"2dw", false}, {"3d2w", false},
                      {"2d3d", true},  {"d4d", true},  {"3dd", true},  {"dd", true}};
  std::string words, lines;
  // Words and lines are numbered from 0, so once n are deleted from the front, the first one left
  // is number n: 2d3w leaves w6 first. Thirty are plenty for the largest count here, 6.
  for (int i = 0; i < 30; i++) words += "w" + std::to_string(i) + " ", lines += "l" + std::to_string(i) + "\n";
  for (const Row &r : rows) {
    SCOPED_TRACE(r.keys);
    Parse_Out o = parse_text(r.keys);
    ASSERT_EQ(o.status, vim::Complete);
    // A count of 0 means none was typed, and Vim then deletes one line for dd.
    int64_t n = std::max<int64_t>(o.command.count, 1);
    vim_oracle::Run run = vim_oracle::run_vim(
        r.lines ? lines : words + "\n", {"1", std::string("normal! ") + r.keys, "exe 'w! ' . fnameescape(g:out)"});
    ASSERT_TRUE(run.ok);
    if (r.lines) {
      EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "l" + std::to_string(n));
    } else {
      EXPECT_EQ(run.out.substr(0, run.out.find(' ')), "w" + std::to_string(n));
    }
  }
}

}
