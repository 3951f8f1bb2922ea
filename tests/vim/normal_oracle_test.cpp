// Seeded random key sequences over the command grammar (counts, registers, operators with
// motions or doubled, actions, inserts, "." and macros) typed into vim and into the engine on the
// same random texts: the text, the cursor and the registers after each sequence are vim's.
#include "vim/normal.h"

#include "editor/editor.h"
#include "editor/selection.h"
#include "motion_cases.h"
#include "vim/register.h"
#include "vim_doc.h"
#include "vim_oracle.h"

#include <gtest/gtest.h>

#include <random>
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
  static const char *const motions[] = {"h", "l", "w", "b", "e", "$", "0", "^", "j", "k", "G", "gg", "fa", "tb", "W", "E"};
  static const char *const ops[] = {"d", "c", "y", ">", "<", "gu", "gU", "g~"};
  static const char *const actions[] = {"x", "X", "D", "C", "s", "S", "p", "P", "J", "gJ", "rk", "~", "i", "a",
                                        "I", "A", "o", "O", "\x01", "\x18", ".", "R"};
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

Ours run(const vim_oracle::Key_Case &c) {
  Doc d(c.text);
  editor::Editor &ed = d.doc.ed;
  int64_t at = editor::line_start(ed, c.line) + c.col;
  editor::set_single(ed, at, at);
  // Without the Ctrl-\ Ctrl-N that ends vim's case.
  for (vim::Key k : vim::parse_keys(std::string_view(c.keys).substr(0, c.keys.size() - 2))) {
    d.state.out = vim::Outcome();
    d.state.out.handled = true;
    vim::dispatch(d.ctx, k);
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
    o.registers.push_back({*r, reg.text.empty() ? "" : reg.kind == vim::Range_Kind::Linewise ? "V" : "v",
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
          regs_ours += std::string(1, o.registers[i].name) + o.registers[i].type + "«" + show(o.registers[i].text) + "» ";
          regs_vim += std::string(1, v.registers[i].name) + vim_type + "«" + show(v.registers[i].text) + "» ";
        }
        EXPECT_TRUE(same) << "keys «" << vim::keys_to_string(vim::parse_keys(c.keys)) << "» from line " << c.line
                          << " column " << c.col << " in\n" << show(c.text) << "\nvim:  line " << v.line << " column " << v.col << " " << regs_vim << "\n"
                          << show(v.text) << "\nours: line " << o.line << " column " << o.col << " " << regs_ours
                          << "\n" << show(o.text);
        return same;
      },
      REGISTERS);
}

}
