// Seeded random texts: "c" (typing one character), the case operators, "~", "gq" and "gw" with
// motions or doubled, with and without a count, leave the text, the cursor and the unnamed
// register vim leaves; "d", "y", ">" and "<" leave its messages ("3 fewer lines", "3 lines
// yanked", "3 lines >ed 1 time").
#include "vim/ops.h"

#include "editor/editor.h"
#include "editor/selection.h"
#include "editor/typing.h"
#include "motion_cases.h"
#include "vim/register.h"
#include "vim_doc.h"
#include "vim_oracle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace change_oracle {

using namespace motion_cases;
using vim::Operator;

// Words between single blanks (the engine's "gq" makes every gap one blank, vim keeps a line's
// own), letters with case beyond ASCII (not title-case ones, which vim toggles as capitals).
std::string case_text(std::mt19937 &rng) {
  static const char *const words[] = {"foo",
                                      "Bar",
                                      "BAZ",
                                      "\xC3\xA9t\xC3\xA9",
                                      "Stra\xC3\x9F"
                                      "e",
                                      "\xCE\xA9mega",
                                      "\xCF\x89",
                                      "x",
                                      "qUux",
                                      "a.b",
                                      "(c)",
                                      "12",
                                      "Hello",
                                      "z",
                                      "end."};
  // No indentation of a tab's width in spaces: vim's "gq" writes it again as a tab.
  static const char *const indents[] = {"", "", "", "  ", "\t", "\t  "};
  std::string t;
  int lines = 3 + int(rng() % 9);
  for (int l = 0; l < lines; ++l) {
    if (rng() % 6 == 0) {
      t += "\n";
      continue;
    }
    t += indents[rng() % std::size(indents)];
    int longest = rng() % 3 == 0 ? 30 : 8;  // two draws in one expression would come in either order
    int n = 1 + int(rng() % uint32_t(longest));
    for (int i = 0; i < n; ++i) {
      if (i)
        t += ' ';
      t += words[rng() % std::size(words)];
    }
    t += "\n";
  }
  return t;
}

struct Case_Op {
  const char *keys;  // the operator's keys; its doubled form repeats the last key
  Operator op;
};
const Case_Op OPS[] = {
    {"gu", Operator::Lowercase}, {"gU", Operator::Uppercase},   {"g~", Operator::Toggle_Case}, {"g?", Operator::Rot13},
    {"gq", Operator::Format},    {"gw", Operator::Format_Keep}, {"c", Operator::Change},       {"d", Operator::Delete},
    {"y", Operator::Yank},       {">", Operator::Shift_Right},  {"<", Operator::Shift_Left},   {"~", Operator::None},
};

struct Plan {
  const Case_Op *op;
  Planned motion;  // null motion: doubled
  bool doubled = false;
};

struct Doc {
  Vim_Doc doc;
  vim::State state;
  vim::Shared shared;
  vim::Ctx ctx{&state, &shared, &doc.ed, nullptr};
  explicit Doc(const std::string &text) : doc(text) {
    doc.ed.settings.auto_indent = true;
    doc.ed.settings.insert_spaces = false;
    editor::attach(doc.ed);
  }
  ~Doc() { editor::detach(doc.ed); }
};

struct Ours {
  bool skip = false;
  std::string text, reg, message;
  int64_t line = 0, col = 0;
  bool linewise_or_one_line = true;
  bool cursor_unsure = false;
};

Ours run(const std::string &text, const Plan &p) {
  Doc d(text);
  editor::Editor &ed = d.doc.ed;
  Ours o;
  int64_t head = p.motion.start;
  editor::set_single(ed, head, head);
  Operator op = p.op->op;
  if (op == Operator::None) {
    vim::tilde(d.ctx, p.motion.count);
  } else {
    vim::Motion m = p.doubled ? vim::Motion::Line_Down_Start : p.motion.motion->motion;
    vim::Motion_Result r = vim::motion(d.ctx, m, {head, head}, p.motion.count, p.motion.ch, op, false);
    if (!p.doubled)
      o.skip = differs_on_purpose(p.motion, r, d.ctx, head);
    if (!r.ok) {
      // vim leaves the operator (where its cursor then stands is the motion oracle's matter); the
      // typed character of "c" would then be a command.
      o.skip = true;
      int64_t at = vim::clamp_normal(ed, r.pos);
      editor::set_single(ed, at, at);
    } else {
      vim::Range range = p.doubled ? vim::to_range(ed, head, r.pos, vim::Motion_Type::Linewise, op)
                                   : vim::to_range(ed, head, r.pos, r.type, op);
      o.linewise_or_one_line = range.kind == vim::Range_Kind::Linewise ||
                               vim::line_of(ed, range.start) == vim::line_of(ed, std::max(range.start, range.end - 1));
      // vim's "gq" over an exclusive motion ending at a later line's start (its end moved back to
      // the line before) leaves the cursor one line lower.
      o.cursor_unsure = op == Operator::Format && !p.doubled && r.type == vim::Motion_Type::Exclusive &&
                        vim::line_of(ed, std::max(head, r.pos)) != vim::line_of(ed, std::min(head, r.pos));
      std::vector<vim::Range> ranges = {range};
      switch (op) {
      case Operator::Delete: vim::op_delete(d.ctx, ranges, 0); break;
      case Operator::Yank: vim::op_yank(d.ctx, ranges, 0, true); break;
      case Operator::Shift_Right:
      case Operator::Shift_Left: vim::op_shift(d.ctx, ranges, op == Operator::Shift_Left, 1); break;
      case Operator::Format:
      case Operator::Format_Keep: vim::op_format(d.ctx, ranges, op == Operator::Format_Keep); break;
      case Operator::Change: {
        vim::op_change(d.ctx, ranges, 0);
        editor::type_text(ed, "X");
        // Esc: one character back within the line.
        int64_t at = ed.selections[0].head;
        if (at > editor::line_start(ed, vim::line_of(ed, at)))
          at = vim::prev_char(ed, at);
        editor::set_single(ed, at, at);
        break;
      }
      default: vim::op_case(d.ctx, ranges, op); break;
      }
      if (editor::text_length(ed) == 0)
        o.skip = true;  // vim keeps one empty line
    }
  }
  vim::clamp_cursors(ed);
  o.text = editor::read_text(ed, 0, editor::text_length(ed));
  if (o.text.empty() || o.text.back() != '\n')
    o.text += '\n';
  int64_t at = ed.selections[size_t(ed.primary)].head;
  o.line = vim::line_of(ed, at);
  o.col = at - editor::line_start(ed, o.line);
  o.reg = std::string(d.shared.registers[0].text);
  o.message = std::string(d.state.message);
  return o;
}

TEST(ChangeOracle, ChangeCaseFormatAndMessagesAsInVim) {
  std::mt19937 rng(92);
  Oracle_Batch<Plan> batch;
  for (int t = 0; t < 50; ++t) {
    std::string text = case_text(rng);
    Vim_Doc doc(text);
    for (int i = 0; i < 24; ++i) {
      Plan p{};
      p.op = &OPS[rng() % std::size(OPS)];
      Planned &m = p.motion;
      bool format = p.op->op == Operator::Format || p.op->op == Operator::Format_Keep;
      // vim's "gq}" counts the blank line the motion ends on among the formatted lines.
      do m.motion = &ORACLE_MOTIONS[rng() % std::size(ORACLE_MOTIONS)];
      while (m.motion->first || m.motion->motion == Motion::Back_Char || m.motion->motion == Motion::Forward_Char ||
             (format && (m.motion->motion == Motion::Paragraph_Forward || m.motion->motion == Motion::Paragraph_Back)));
      bool tilde = p.op->op == Operator::None;
      p.doubled = !tilde && rng() % 3 == 0;
      Start at = random_start(rng, doc.ed);
      m.start = at.offset;
      if ((tilde || p.doubled || m.motion->counted) && rng() % 2)
        m.count = m.motion->motion == Motion::Match_Pair && !p.doubled && !tilde ? 1 + int64_t(rng() % 100)
                                                                                 : 1 + int64_t(rng() % 5);
      if (m.motion->takes_char)
        m.ch = uint32_t(std::string("aoxe.() ")[rng() % 8]);
      m.op = p.op->op == Operator::Delete ? 'd' : 'y';
      std::string keys;
      if (tilde) {
        keys = (m.count ? std::to_string(m.count) : "") + "~";
      } else {
        // A count before a doubled operator: "gw5w" would be "gw" over "5w".
        if (m.count && p.doubled)
          keys += std::to_string(m.count);
        keys += p.op->keys;
        if (m.count && !p.doubled)
          keys += std::to_string(m.count);
        if (p.doubled) {
          keys += p.op->keys;  // "gwgw": vim reads "gww" as "gw" over "w"
        } else {
          keys += m.motion->keys;
          if (m.motion->takes_char)
            keys += char(m.ch);
        }
        if (p.op->op == Operator::Change)
          keys += "X";
      }
      keys += "\x1c\x0e";
      batch.add(text, at, keys, p);
    }
  }
  vim_oracle::Options options;
  options.auto_indent = true;
  compare_batch(
      batch,
      [](const vim_oracle::Key_Case &c, const Plan &plan, const vim_oracle::Key_Result &v) {
        Ours o = run(c.text, plan);
        if (o.skip)
          return true;
        std::string vim_reg = v.registers.empty() ? "" : v.registers[0].text;
        bool same = o.text == v.text && (o.cursor_unsure || (o.line == v.line && o.col == v.col)) && o.reg == vim_reg;
        // gw from a blank between words: that blank may become part of a gap the two place apart.
        if (plan.op->op == Operator::Format_Keep && o.text == v.text) {
          char here = c.text[size_t(plan.motion.start)];
          if (here == ' ' || here == '\t')
            same = o.reg == vim_reg;
        }
        // vim also counts the lines of a charwise range and reports case changes ("3 lines
        // changed"); the engine reports only the messages of deletes, yanks and shifts of lines.
        Operator op = plan.op->op;
        bool messages =
            op == Operator::Delete || op == Operator::Yank || op == Operator::Shift_Left || op == Operator::Shift_Right;
        // The search motions' wrap-around notice is a message of its own.
        Motion m = plan.motion.motion->motion;
        bool searched = m >= Motion::Star && m <= Motion::Search_Prev;
        if (messages && o.linewise_or_one_line && v.message.empty() && !searched)
          same = same && o.message == v.status;
        EXPECT_TRUE(same) << where(c) << "\nvim:  line " << v.line << " column " << v.col << " «" << show(vim_reg)
                          << "» «" << v.status << "»\n"
                          << show(v.text) << "\nours: line " << o.line << " column " << o.col << " «" << show(o.reg)
                          << "» «" << o.message << "»\n"
                          << show(o.text);
        return same;
      },
      "\"", options);
}

}
