// Seeded random key sequences over the command grammar (counts, registers, operators with
// motions or doubled, actions, inserts, "." and macros) typed into vim and into the engine on the
// same random texts: the text, the cursor and the registers after each sequence are vim's.
#include "vim/normal.h"

#include "editor/editor.h"
#include "editor/selection.h"
#include "motion_cases.h"
#include "vim/register.h"
#include "vim/visual.h"
#include "vim_doc.h"
#include "vim_oracle.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace normal_oracle {

using namespace motion_cases;

// Lines of words without indentation, empty lines or blanks at their ends: "o" and "O" indent,
// "J" over an empty line and Backspace over indentation follow the editor's rules there, not vim's.
std::string sequence_text(std::mt19937 &rng) {
  static const char *const words[] = {"foo", "bar", "x", "a1", "(b)", "c.d", "12", "Qz", "end."};
  std::string t;
  int lines = 3 + int(rng() % 6);
  for (int l = 0; l < lines; ++l) {
    int n = 1 + int(rng() % 6);
    for (int i = 0; i < n; ++i) {
      if (i)
        t += ' ';
      t += words[rng() % std::size(words)];
    }
    t += "\n";
  }
  return t;
}

// Typed text for an insert, ended by Escape: characters, Enter and Backspace.
// No Backspace in Replace mode (past the start of the replacement vim restores characters of an
// earlier one) nor with a count (vim repeats the text typed, the engine the keys).
std::string typed(std::mt19937 &rng, bool replace = false) {
  static const char *const pieces[] = {"ab", "x", " ", "yz", "\r", "\x08", "q"};
  std::string s;
  int n = int(rng() % 4);
  for (int i = 0; i < n; ++i) {
    std::string p = pieces[rng() % std::size(pieces)];
    if (!(replace && p == "\x08"))
      s += p;
  }
  return s + "\x1b";
}

std::string command(std::mt19937 &rng, bool in_macro, bool &changed) {
  static const char *const motions[] = {"h", "l", "w", "b",  "e",  "$",  "0", "^",
                                        "j", "k", "G", "gg", "fa", "tb", "W", "E"};
  static const char *const ops[] = {"d", "c", "y", ">", "<", "gu", "gU", "g~"};
  static const char *const actions[] = {"x", "X", "D", "C", "s", "S", "p", "P",    "J",    "gJ", "rk",
                                        "~", "i", "a", "I", "A", "o", "O", "\x01", "\x18", ".",  "R"};
  std::string s;
  int kind = int(rng() % 10);
  std::string count = rng() % 4 == 0 ? std::to_string(1 + rng() % 3) : "";
  s += count;
  if (kind < 4) {
    const char *op = ops[rng() % std::size(ops)];
    if (op[0] == 'd' || op[0] == 'y' || op[0] == 'c')
      if (rng() % 4 == 0)
        s = "\"a" + s;
    s += op;
    std::string m = motions[rng() % std::size(motions)];
    // vim's case operators toggle characters around an empty range ("g~^" at the first
    // non-blank); the engine's change nothing.
    // vim's "c" starts Insert mode where "l" fails (an empty line); "$" with a count past the
    // last line fails here and not in vim.
    // "^" on a line of blanks: its content end here, its last blank in vim.
    while (m == "^" || (op[0] == 'g' && m == "0") ||
           ((op[0] == 'c' || op[0] == 'g') && (m == "h" || m == "l" || m == "j" || m == "k")) ||
           ((op[0] == '<' || op[0] == '>') && m == "h") ||  // vim shifts where "h" fails at column 0
           (!count.empty() && m == "$"))
      m = motions[rng() % std::size(motions)];
    if (rng() % 3 == 0 && op[0] != 'g')
      s += op;  // doubled
    else
      s += m;
    changed = changed || op[0] != 'y';
    if (op[0] == 'c')
      s += typed(rng, !count.empty());
  } else if (kind < 9) {
    std::string a = actions[rng() % std::size(actions)];
    // vim keeps the last change of the case before: "." only after a change of this sequence.
    // Joins, "C" and "D" with a count reaching past the last line move vim's cursor or fail there.
    while ((a == "." && !changed) || (!count.empty() && (a == "J" || a == "gJ" || a == "C" || a == "D")))
      a = actions[rng() % std::size(actions)];
    changed = true;
    if ((a == "p" || a == "P") && rng() % 3 == 0)
      s = "\"a" + s;
    s += a;
    if (a == "C" || a == "s" || a == "S" || a == "i" || a == "a" || a == "I" || a == "A" || a == "o" || a == "O" ||
        a == "R")
      s += typed(rng, a == "R" || !count.empty());
  } else {
    s = motions[rng() % std::size(motions)];
  }
  if (!in_macro && count.empty() && rng() % 12 == 0)
    s = "qb" + s + "q@b";
  return s;
}

// One Visual-mode command: a start ("v" with an object now and then, "V", Ctrl-V, or "gv" after
// a selection left with Escape), motions and other-end keys, then an operator or a Visual command
// that leaves the mode; now and then a "." after a move. Left out where vim differs on purpose:
// "l" and "$" (vim's head may stand on a line's end: "l" there, "." over "$" to each line's end);
// objects after the first (vim keeps the columns of a linewise selection); "I" and "A" outside a
// block (vim makes them linewise and appends at the last line's end); "Y", "X", "R" and "S" in a
// block ("Y" and "X" take the block, "R" and "S" whole lines); "." after a put or a block command (vim keeps the block's width and left column
// where "j" reaches a shorter line); a put over a block (vim puts a charwise text on every line of
// it, linewise text beside its lines); "gv" of a block. With `loose` set the cursor's column is
// not compared: a case operator, a join or a yank in linewise Visual mode, "Y", a case operator
// in a block (vim may keep the column the selection started at; here the cursor goes to the line's
// start, the block's top-left corner or stays).
std::string visual_command(std::mt19937 &rng, bool &changed, bool &loose) {
  static const char *const moves[] = {"h", "j",  "k",  "w", "b", "e",  "0",  "^",
                                      "G", "gg", "fa", "W", "o", "2h", "2j", "B"};
  static const char *const objects[] = {"iw", "aw", "ip", "ap", "i(", "a(", "iW", "aW"};
  static const char *const ends[] = {"d", "x", "y", "c", "s", ">", "<", "~", "u", "U",    "J",    "gJ", "rk", "p",
                                     "P", "I", "A", "D", "X", "Y", "C", "S", "R", "\x1b", "\x1b", "gu", "g?"};
  int kind = int(rng() % 4);
  std::string s = kind == 0 ? "V" : kind == 1 ? "\x16" : "v";
  bool block = kind == 1;
  if (kind >= 2 && rng() % 2 == 0)
    s += objects[rng() % std::size(objects)];
  int n = int(rng() % 3);
  for (int i = 0; i < n; ++i) {
    std::string m = moves[rng() % std::size(moves)];
    if (block && m == "o" && rng() % 2 == 0)
      m = "O";
    s += m;
  }
  if (!block && rng() % 6 == 0)
    s += "\x1bgv";
  std::string e;
  do e = ends[rng() % std::size(ends)];
  while (block ? (e == "Y" || e == "X" || e == "R" || e == "S" || e == "p" || e == "P") : (e == "I" || e == "A"));
  // Block inserts and changes type plain text: vim copies only a single line's typing to the
  // other lines, the engine types at every line's cursor. No Backspace: at the start of a changed
  // line vim joins it to the line before.
  bool inserts = e == "c" || e == "s" || e == "I" || e == "A" || e == "C" || e == "S" || e == "R";
  // vim's "p" with an empty register still deletes the selection; here it fails.
  bool put = e == "p" || e == "P";
  if (put)
    s = (rng() % 2 ? "yiw" : "yy") + s;
  bool lines = kind == 0 || s.find("ip") != std::string::npos || s.find("ap") != std::string::npos;
  bool case_op = e == "~" || e == "u" || e == "U" || e == "gu" || e == "g?";
  if ((lines && (case_op || e == "J" || e == "gJ" || e == "y")) || (block && case_op) || e == "Y")
    loose = true;
  s += e;
  if (inserts)
    s += block ? std::string(rng() % 2 ? "ab" : "q") + "\x1b" : typed(rng, true);
  bool change = e != "y" && e != "Y" && e != "\x1b";
  changed = changed || change;
  if (change && !put && !block && rng() % 3 == 0)
    s += std::string(rng() % 2 ? "j" : "0") + ".";
  return s;
}

struct Doc {
  Vim_Doc doc;
  vim::State state;
  vim::Shared shared;
  vim::Host host;
  vim::Ctx ctx{&state, &shared, &doc.ed, &host};
  explicit Doc(const std::string &text) : doc(text) {
    doc.ed.settings.auto_close = false;
    doc.ed.settings.auto_indent = false;
    doc.ed.settings.insert_spaces = false;
    editor::attach(doc.ed);
  }
  ~Doc() { editor::detach(doc.ed); }
};

struct Ours {
  std::string text;
  int64_t line = 0, col = 0;
  std::vector<vim_oracle::Register_State> registers;
};

constexpr const char *REGISTERS = "\"01-a";

// Whether a "." of a charwise Visual change can make its selection again from the cursor: its
// "l" steps must fit on the line they are taken on (vim's selection then runs on to the line's
// end and takes its break; here "l" stops at the last character).
bool dot_fits(const editor::Editor &ed, const vim::Keys &keys, int64_t head) {
  if (keys.empty() || keys[0] != vim::plain('v'))
    return true;
  size_t i = 1;
  auto number = [&] {
    int64_t n = 0;
    bool any = false;
    while (i < keys.size() && vim::is_plain(keys[i]) && keys[i].rune >= '0' && keys[i].rune <= '9' &&
           !(keys[i].rune == '0' && !any))
      n = n * 10 + (keys[i++].rune - '0'), any = true;
    return any ? n : 1;
  };
  int64_t line = vim::line_of(ed, head), col = head - editor::line_start(ed, line);
  size_t at = i;
  int64_t n = number();
  if (i < keys.size() && keys[i] == vim::plain('j')) {
    line += n, col = 0, ++i;
    if (i < keys.size() && keys[i] == vim::plain('0'))
      ++i;
    at = i;
    n = number();
  }
  if (line >= vim::nlines(ed))
    return false;
  if (i < keys.size() && keys[i] == vim::plain('l'))
    return col + n < int64_t(vim::ltext(ed, line).size());  // the texts are ASCII
  (void)at;
  return true;
}

// `failed`: a key in Visual mode failed (vim's beep then drops the keys typed after it), or "j"
// or "k" left a tab (vim keeps the tab's last display column, the engine its first).
Ours run(const vim_oracle::Key_Case &c, bool *skip = nullptr, bool *failed = nullptr) {
  Doc d(c.text);
  editor::Editor &ed = d.doc.ed;
  int64_t at = editor::line_start(ed, c.line) + c.col;
  editor::set_single(ed, at, at);
  // Without the Ctrl-\ Ctrl-N that ends vim's case.
  for (vim::Key k : vim::parse_keys(std::string_view(c.keys).substr(0, c.keys.size() - 2))) {
    d.state.out = vim::Outcome();
    d.state.out.handled = true;
    // A "." whose replay stopped, and a bracket object in Visual mode that found no block
    // (vim then looks on later lines, here only on the cursor's): the case is left out.
    bool dot = d.state.mode == vim::Mode::Normal && d.state.pending.empty() && k == vim::plain('.');
    if (dot && skip && !dot_fits(ed, d.state.last_change_keys, ed.selections[size_t(ed.primary)].head))
      *skip = true;
    bool object = vim::is_visual(d.state.mode) && !d.state.pending.empty() &&
                  (d.state.pending.back() == vim::plain('i') || d.state.pending.back() == vim::plain('a'));
    // A join in Visual mode below the last line (vim moves the cursor to the line's start).
    bool join = vim::is_visual(d.state.mode) && k == vim::plain('J');
    // An operator over an empty last line (vim's selection there holds its line break) and a
    // word motion that stops at the text's end (vim's head then stands past its last character).
    if (skip && vim::is_visual(d.state.mode) && d.state.pending.empty()) {
      for (const vim::Range &r : vim::visual_ranges(d.ctx))
        if (r.kind == vim::Range_Kind::Charwise && r.start == r.end)
          *skip = true;
    }
    bool word = vim::is_visual(d.state.mode) && d.state.pending.empty() &&
                (k == vim::plain('w') || k == vim::plain('W') || k == vim::plain('e') || k == vim::plain('E'));
    // A put from an empty register ("yiw" on an empty line yanks nothing here).
    if (skip && vim::is_visual(d.state.mode) && d.state.pending.empty() &&
        (k == vim::plain('p') || k == vim::plain('P')) && d.shared.registers[0].text.empty())
      *skip = true;
    // "I" or "A" at a column inside a tab on the block's first line: vim types beside the tab
    // there and copies the typing to the other lines by a column of its own (or not at all);
    // here the tab is split into spaces on that line as on the others.
    if (skip && d.state.mode == vim::Mode::Visual_Block && d.state.pending.empty() &&
        (k == vim::plain('I') || k == vim::plain('A'))) {
      const std::vector<vim::Range> ranges = vim::visual_ranges(d.ctx);
      const vim::Range &r = ranges.front();
      const bool at_right = k == vim::plain('A');
      if (!(at_right && r.right_col >= vim::GOAL_LINE_END) &&
          vim::tab_split(ed, r.first_line, at_right ? r.right_col : r.left_col).found)
        *skip = true;
    }
    d.state.failed = false;
    const bool visual_before = vim::is_visual(d.state.mode);
    if (failed && visual_before && (k == vim::plain('j') || k == vim::plain('k')) &&
        !d.state.visual_selections.empty() && vim::char_at(ed, d.state.visual_selections.back().head) == '\t')
      *failed = true;
    vim::dispatch(d.ctx, k);
    if (failed && visual_before && d.state.failed)
      *failed = true;
    if ((dot || object || join) && d.state.failed && skip)
      *skip = true;
    if (word && skip && !d.state.visual_selections.empty() &&
        d.state.visual_selections.back().head >= vim::last_char(ed, vim::nlines(ed) - 1))
      *skip = true;
    // A head moved onto a shorter line keeps its goal column here and stands on the line's last
    // character; vim's stands past it, on the line break.
    for (const editor::Selection &s : d.state.visual_selections) {
      int64_t line = vim::line_of(ed, s.head);
      if (skip && s.goal_column.value >= 0 && s.goal_column.value < vim::GOAL_LINE_END &&
          s.head == vim::last_char(ed, line) && editor::content_end(ed, line) > editor::line_start(ed, line) &&
          s.goal_column.value > editor::visual_column(ed, s.head).value)
        *skip = true;
    }
  }
  Ours o;
  o.text = editor::read_text(ed, 0, editor::text_length(ed));
  if (o.text.empty() || o.text.back() != '\n')
    o.text += '\n';
  int64_t head = ed.selections[size_t(ed.primary)].head;
  o.line = vim::line_of(ed, head);
  o.col = head - editor::line_start(ed, o.line);
  for (const char *r = REGISTERS; *r; ++r) {
    const vim::Register &reg = d.shared.registers[size_t(vim::register_slot(uint32_t(*r)))];
    o.registers.push_back({*r,
                           reg.text.empty()                         ? ""
                           : reg.kind == vim::Range_Kind::Linewise  ? "V"
                           : reg.kind == vim::Range_Kind::Blockwise ? "b"
                                                                    : "v",
                           std::string(reg.text)});
  }
  return o;
}

TEST(NormalOracle, KeySequencesAsInVim) {
  std::mt19937 rng(93);
  Oracle_Batch<int> batch;
  for (int t = 0; t < 40; ++t) {
    std::string text = sequence_text(rng);
    Vim_Doc doc(text);
    for (int i = 0; i < 10; ++i) {
      std::string keys;
      int n = 1 + int(rng() % 5);
      bool changed = false;
      for (int k = 0; k < n; ++k) keys += command(rng, false, changed);
      // "a<Esc>" first: a change that changes nothing, so that "." in vim cannot repeat the
      // change of the case before.
      batch.add(text, random_start(rng, doc.ed), "a\x1b" + keys + "\x1c\x0e", 0);
    }
  }
  compare_batch(
      batch,
      [](const vim_oracle::Key_Case &c, int, const vim_oracle::Key_Result &v) {
        Ours o = run(c);
        if (o.text == "\n" && v.text == "\n")
          return true;
        bool same = o.text == v.text && o.line == v.line && o.col == v.col;
        // With a named register vim fills the numbered and small-delete registers too.
        bool named = c.keys.find("\"a") != std::string::npos;
        std::string regs_ours, regs_vim;
        for (size_t i = 0; i < o.registers.size() && i < v.registers.size(); ++i) {
          std::string vim_type = v.registers[i].text.empty() ? "" : v.registers[i].type;
          if (named && (o.registers[i].name == '1' || o.registers[i].name == '-'))
            continue;
          // A change that deletes nothing empties vim's small-delete register.
          if ((o.registers[i].name == '-' || o.registers[i].name == '"') && v.registers[i].text.empty())
            continue;
          same = same && o.registers[i].text == v.registers[i].text && o.registers[i].type == vim_type;
          regs_ours +=
              std::string(1, o.registers[i].name) + o.registers[i].type + "«" + show(o.registers[i].text) + "» ";
          regs_vim += std::string(1, v.registers[i].name) + vim_type + "«" + show(v.registers[i].text) + "» ";
        }
        EXPECT_TRUE(same) << "keys «" << vim::keys_to_string(vim::parse_keys(c.keys)) << "» from line " << c.line
                          << " column " << c.col << " in\n"
                          << show(c.text) << "\nvim:  line " << v.line << " column " << v.col << " " << regs_vim << "\n"
                          << show(v.text) << "\nours: line " << o.line << " column " << o.col << " " << regs_ours
                          << "\n"
                          << show(o.text);
        return same;
      },
      REGISTERS);
}

}

namespace normal_oracle {

TEST(NormalOracle, VisualSequencesAsInVim) {
  std::mt19937 rng(94);
  Oracle_Batch<int> batch;
  for (int t = 0; t < 30; ++t) {
    std::string text = sequence_text(rng);
    Vim_Doc doc(text);
    for (int i = 0; i < 10; ++i) {
      bool changed = false, loose = false;
      std::string keys = visual_command(rng, changed, loose);
      // After a command whose cursor column is not compared the next would start elsewhere.
      if (!loose && rng() % 3 == 0)
        keys += visual_command(rng, changed, loose);
      batch.add(text, random_start(rng, doc.ed), "a\x1b" + keys + "\x1c\x0e", loose ? 1 : 0);
    }
  }
  compare_batch(
      batch,
      [](const vim_oracle::Key_Case &c, int loose, const vim_oracle::Key_Result &v) {
        bool skip = false;
        Ours o = run(c, &skip);
        // vim rebuilds a selection that "." repeats as far as the text reaches; here the
        // replay stops at the motion that fails.
        if (skip || (o.text == "\n" && v.text == "\n"))
          return true;
        bool same = o.text == v.text && o.line == v.line && (loose || o.col == v.col);
        bool block = c.keys.find('\x16') != std::string::npos;
        std::string regs_ours, regs_vim;
        for (size_t i = 0; i < o.registers.size() && i < v.registers.size(); ++i) {
          std::string vim_type = v.registers[i].text.empty() ? "" : v.registers[i].type;
          if (vim_type.size() > 1 && vim_type[0] == 0x16)
            vim_type = "b";
          std::string ours_type = o.registers[i].type;
          // A block deleted from one line is a small delete to vim, and an empty block leaves
          // vim's registers as they were.
          if (block && (o.registers[i].name == '1' || o.registers[i].name == '-' || o.registers[i].text.empty()))
            continue;
          same = same && o.registers[i].text == v.registers[i].text && ours_type == vim_type;
          regs_ours += std::string(1, o.registers[i].name) + ours_type + "«" + show(o.registers[i].text) + "» ";
          regs_vim += std::string(1, v.registers[i].name) + vim_type + "«" + show(v.registers[i].text) + "» ";
        }
        EXPECT_TRUE(same) << "keys «" << vim::keys_to_string(vim::parse_keys(c.keys)) << "» from line " << c.line
                          << " column " << c.col << " in\n"
                          << show(c.text) << "\nvim:  line " << v.line << " column " << v.col << " " << regs_vim << "\n"
                          << show(v.text) << "\nours: line " << o.line << " column " << o.col << " " << regs_ours
                          << "\n"
                          << show(o.text);
        return same;
      },
      REGISTERS);
}

}

namespace normal_oracle {

// Lines of words and tabs, all as wide on screen, so that every line reaches the block.
std::string tabbed_text(std::mt19937 &rng) {
  static const char *const rows[] = {"ab\tcd\tef", "\tabcdefg",  "abcd\tefgh",
                                     "a\tb\tc\td", "  \tx y\tz", "abc def\tgh"};
  std::string t;
  for (int l = 0, n = 3 + int(rng() % 4); l < n; ++l) t += std::string(rows[rng() % std::size(rows)]) + "\n";
  return t;
}

// Blockwise Visual commands over tabs: the block's columns are screen columns, the shifts work
// from its left column.
TEST(NormalOracle, BlocksOverTabsAsInVim) {
  std::mt19937 rng(95);
  // Left out: "O", and the commands that type into the block ("c", "I", "A"): where an edge cuts
  // a tab vim types at a column of its own choosing.
  static const char *const moves[] = {"j", "2j", "l", "h", "w", "e", "o", "ll", "k", "b"};
  static const char *const ends[] = {"d", "y", ">", "<", "2>", "3<", "rk", "U", "x", "~"};
  Oracle_Batch<int> batch;
  for (int t = 0; t < 30; ++t) {
    std::string text = tabbed_text(rng);
    Vim_Doc doc(text);
    for (int i = 0; i < 10; ++i) {
      std::string keys = "\x16";
      for (int n = 1 + int(rng() % 3); n > 0; --n) keys += moves[rng() % std::size(moves)];
      keys += ends[rng() % std::size(ends)];
      batch.add(text, random_start(rng, doc.ed), "a\x1b" + keys + "\x1c\x0e", 0);
    }
  }
  compare_batch(
      batch,
      [](const vim_oracle::Key_Case &c, int, const vim_oracle::Key_Result &v) {
        bool skip = false, failed = false;
        Ours o = run(c, &skip, &failed);
        if (skip || failed)
          return true;
        // A case operator's cursor: vim may keep the column the selection started at.
        bool loose = c.keys.find('U') != std::string::npos || c.keys.find('~') != std::string::npos;
        bool same = o.text == v.text && o.line == v.line && (loose || o.col == v.col);
        std::string vim_reg = v.registers.empty() || v.registers[0].text.empty() ? "" : v.registers[0].text;
        if (c.keys.find('y') != std::string::npos || c.keys.find('d') != std::string::npos)
          same = same && !o.registers.empty() && o.registers[0].text == vim_reg;
        EXPECT_TRUE(same) << "keys «" << vim::keys_to_string(vim::parse_keys(c.keys)) << "» from line " << c.line
                          << " column " << c.col << " in\n"
                          << show(c.text) << "\nvim:  line " << v.line << " column " << v.col << " «" << show(vim_reg)
                          << "»\n"
                          << show(v.text) << "\nours: line " << o.line << " column " << o.col << " «"
                          << (o.registers.empty() ? "" : show(o.registers[0].text)) << "»\n"
                          << show(o.text);
        return same;
      },
      REGISTERS);
}

}

namespace normal_oracle {

// Lines of tabs and words of different widths, some ending before a block or just where it
// begins, some empty.
std::string ragged_text(std::mt19937 &rng) {
  static const char *const rows[] = {"ab\tcd\tef", "\tabcdefg", "abcd\tefgh", "a\tb\tc\td", "  \tx y\tz", "abc def\tgh",
                                     "ab",         "",          "abc",        "a\tb",       "abcdefghij", "ab  "};
  std::string t;
  for (int l = 0, n = 3 + int(rng() % 4); l < n; ++l) t += std::string(rows[rng() % std::size(rows)]) + "\n";
  return t;
}

// Blockwise commands that type at a column an edge cuts through a tab at ("c", "I", "A"), the
// other corner ("O") beside tabs, and shifts of blocks that lines end before, at or inside.
TEST(NormalOracle, BlockEditsOverTabsAndShortLinesAsInVim) {
  std::mt19937 rng(96);
  static const char *const moves[] = {"j", "2j", "l", "h", "w", "e", "o", "O", "ll", "k", "b", "O"};
  static const char *const ends[] = {"c", "I", "A", ">", "<", "2>", "d", "y", "rk", "I", "A", "c"};
  Oracle_Batch<int> batch;
  // The cases the random ones may miss: a tab cut by the left or right edge on a line below the
  // first, "O" with a tab at the other edge, shifts over lines that end before, at and inside the
  // block.
  struct Fixed {
    const char *text;
    int64_t line, col;
    const char *keys;
  };
  static const Fixed fixed[] = {
      {"abcdefgh\na\tbcd\nabcdefgh\n", 0, 2,
       "\x16"
       "2jIQ\x1b"},
      {"abcdefgh\na\tbcd\nabcdefgh\n", 0, 2,
       "\x16"
       "2jAQ\x1b"},
      {"abcdefgh\na\tbcd\nabcdefgh\n", 0, 2,
       "\x16"
       "2jcQ\x1b"},
      {"abcdefgh\na\tbcd\nabcdefgh\n", 0, 1,
       "\x16"
       "2jlAxy\x1b"},
      {"abcdefgh\nabcdefgh\na\tbcd\n", 2, 3,
       "\x16"
       "2khhhIQ\x1b"},
      {"abcdefgh\nabcdefgh\na\tbcd\n", 2, 3,
       "\x16"
       "2khhhOAQ\x1b"},
      {"a\tbcd\nabcdefgh\nabcdefgh\n", 0, 0,
       "\x16"
       "2jllOd"},
      {"a\tbcd\nabcdefgh\nabcdefgh\n", 0, 3,
       "\x16"
       "2jhhhOd"},
      {"ab  \nabcdefghij\na\tb\tc\td\nabcdefghij\n", 3, 9, "\x16kOwy"},
      {"abcdefgh\nab\nabcdefgh\n\nabcdefgh\n", 0, 3,
       "\x16"
       "4j>"},
      {"abcdefgh\nabc\nab  \nabcdefgh\n", 0, 3,
       "\x16"
       "3j>"},
      {"abcdefgh\nabcd\nab\tc\nabcdefgh\n", 0, 3,
       "\x16"
       "3jl2>"},
      {"abcdefgh\nabc\nab  \nabcdefgh\n", 0, 3,
       "\x16"
       "3j<"},
  };
  for (const Fixed &f : fixed) batch.add(f.text, {f.line, f.col, 0}, std::string("a\x1b") + f.keys + "\x1c\x0e", 1);
  for (int t = 0; t < 60; ++t) {
    std::string text = ragged_text(rng);
    Vim_Doc doc(text);
    for (int i = 0; i < 10; ++i) {
      std::string keys = "\x16";
      for (int n = 1 + int(rng() % 3); n > 0; --n) keys += moves[rng() % std::size(moves)];
      std::string e = ends[rng() % std::size(ends)];
      keys += e;
      if (e == "c" || e == "I" || e == "A")
        keys += std::string(rng() % 2 ? "ab" : "q") + "\x1b";
      batch.add(text, random_start(rng, doc.ed), "a\x1b" + keys + "\x1c\x0e", 0);
    }
  }
  int compared = 0;
  compare_batch(
      batch,
      [&](const vim_oracle::Key_Case &c, int fixed_case, const vim_oracle::Key_Result &v) {
        bool skip = false, failed = false;
        Ours o = run(c, &skip, &failed);
        EXPECT_FALSE(fixed_case && (skip || failed)) << "a case of the table is compared: " << show(c.keys);
        if (skip || failed)
          return true;
        ++compared;
        // A "<" that shortens the cursor's line leaves vim's column past its end until vim next
        // checks the cursor; Normal mode shows it on the last character.
        int64_t vim_col = v.col;
        {
          std::istringstream lines(v.text);
          std::string l;
          for (int64_t n = 0; n <= v.line && std::getline(lines, l); ++n) {}
          vim_col = std::min<int64_t>(vim_col, std::max<int64_t>(int64_t(l.size()) - 1, 0));
        }
        bool same = o.text == v.text && o.line == v.line && o.col == vim_col;
        std::string vim_reg = v.registers.empty() || v.registers[0].text.empty() ? "" : v.registers[0].text;
        if (c.keys.find('y') != std::string::npos || c.keys.find('d') != std::string::npos)
          same = same && !o.registers.empty() && o.registers[0].text == vim_reg;
        EXPECT_TRUE(same) << "keys «" << vim::keys_to_string(vim::parse_keys(c.keys)) << "» from line " << c.line
                          << " column " << c.col << " in\n"
                          << show(c.text) << "\nvim:  line " << v.line << " column " << v.col << " «" << show(vim_reg)
                          << "»\n"
                          << show(v.text) << "\nours: line " << o.line << " column " << o.col << " «"
                          << (o.registers.empty() ? "" : show(o.registers[0].text)) << "»\n"
                          << show(o.text);
        return same;
      },
      REGISTERS);
  EXPECT_GT(compared, 300) << "most cases are compared";
}

}
