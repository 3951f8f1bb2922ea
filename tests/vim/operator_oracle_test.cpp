// Seeded random texts: "d" or "y" with a motion (or doubled, with a count), then a put ("p", "P",
// "gp" or "gP", with a count) leave the text, the cursor and the unnamed register vim leaves.
#include "vim/ops.h"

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

namespace {

using namespace motion_cases;

struct Op_Plan {
  Planned motion;  // op 'd' or 'y'; a null motion for a doubled operator
  bool doubled = false;
  const char *put_keys;
  bool after, cursor_after_text;
  int64_t put_count = 0;
};

struct Op_Doc {
  Vim_Doc doc;
  vim::State state;
  vim::Shared shared;
  vim::Ctx ctx{&state, &shared, &doc.ed, nullptr};
  explicit Op_Doc(const std::string &text) : doc(text) { editor::attach(doc.ed); }
  ~Op_Doc() { editor::detach(doc.ed); }
};

struct Op_Ours {
  bool skip = false;
  std::string text;
  int64_t line = 0, col = 0;
  std::string reg_type, reg_text;
};

Op_Ours run_op(const std::string &text, const Op_Plan &p) {
  Op_Doc d(text);
  editor::Editor &ed = d.doc.ed;
  Op_Ours o;
  int64_t head = p.motion.start;
  editor::set_single(ed, head, head);
  vim::Operator op = p.motion.op == 'd' ? vim::Operator::Delete : vim::Operator::Yank;
  vim::Motion m = p.doubled ? vim::Motion::Line_Down_Start : p.motion.motion->motion;
  vim::Motion_Result r = vim::motion(d.ctx, m, {head, head}, p.motion.count, p.motion.ch, op, false);
  if (!p.doubled)
    o.skip = differs_on_purpose(p.motion, r, d.ctx, head);
  if (r.ok) {
    std::vector<vim::Range> ranges = {vim::to_range(ed, head, r.pos, r.type, op)};
    vim::sort_ranges(ed, ranges);
    if (op == vim::Operator::Delete)
      vim::op_delete(d.ctx, ranges, 0);
    else
      vim::op_yank(d.ctx, ranges, 0, true);
    // Deleting every line empties the text (vim keeps one empty line).
    if (editor::text_length(ed) == 0)
      o.skip = true;
  } else {
    // A failed motion still moves the cursor where it stopped.
    int64_t at = vim::clamp_normal(ed, r.pos);
    editor::set_single(ed, at, at);
  }
  // After "gp" or "gP" of lines put at the text's end the cursor is at that end (vim: on the last
  // line's start).
  const vim::Register &put_reg = d.shared.registers[0];
  if (p.cursor_after_text && put_reg.kind == vim::Range_Kind::Linewise && !put_reg.text.empty()) {
    int64_t at = vim::clamp_normal(ed, ed.selections[size_t(ed.primary)].head), line = vim::line_of(ed, at);
    if (line + (p.after ? 1 : 0) >= vim::nlines(ed))
      o.skip = true;
  }
  vim::put(d.ctx, 0, p.after, p.cursor_after_text, p.put_count);
  vim::clamp_cursors(ed);
  o.text = editor::read_text(ed, 0, editor::text_length(ed));
  if (o.text.empty() || o.text.back() != '\n')
    o.text += '\n';  // vim's lines always end with a line break
  int64_t at = ed.selections[size_t(ed.primary)].head;
  o.line = vim::line_of(ed, at);
  o.col = at - editor::line_start(ed, o.line);
  const vim::Register &reg = d.shared.registers[0];
  o.reg_text = std::string(reg.text);
  o.reg_type = reg.text.empty() ? "" : reg.kind == vim::Range_Kind::Linewise ? "V" : "v";
  return o;
}

void compare_ops_with_vim(std::initializer_list<uint32_t> seeds, int cases_per_text, int texts) {
  static const struct {
    const char *keys;
    bool after, gp;
  } PUTS[] = {{"p", true, false}, {"P", false, false}, {"gp", true, true}, {"gP", false, true}};
  std::mt19937 rng;
  Oracle_Batch<Op_Plan> batch;
  for (int t = 0; t < texts * int(seeds.size()); ++t) {
    if (t % texts == 0)
      rng.seed(seeds.begin()[t / texts]);
    std::string text = oracle_text(rng, false);
    Vim_Doc doc(text);
    for (int i = 0; i < cases_per_text; ++i) {
      Op_Plan p{};
      Planned &m = p.motion;
      do m.motion = &ORACLE_MOTIONS[rng() % std::size(ORACLE_MOTIONS)];
      while (m.motion->first || m.motion->motion == Motion::Back_Char || m.motion->motion == Motion::Forward_Char);
      p.doubled = rng() % 4 == 0;
      Start at = random_start(rng, doc.ed);
      m.start = at.offset;
      if ((p.doubled || m.motion->counted) && rng() % 2)
        m.count =
            m.motion->motion == Motion::Match_Pair && !p.doubled ? 1 + int64_t(rng() % 100) : 1 + int64_t(rng() % 4);
      if (m.motion->takes_char)
        m.ch = uint32_t(std::string("abxfo.()\"Q ")[rng() % 11]);
      m.op = rng() % 2 ? 'd' : 'y';
      const auto &put = PUTS[rng() % std::size(PUTS)];
      p.put_keys = put.keys, p.after = put.after, p.cursor_after_text = put.gp;
      p.put_count = rng() % 3 == 0 ? 1 + int64_t(rng() % 3) : 0;
      std::string keys(1, m.op);
      if (m.count)
        keys += std::to_string(m.count);
      if (p.doubled) {
        keys += m.op;
      } else {
        keys += m.motion->keys;
        if (m.motion->takes_char)
          keys += char(m.ch);
      }
      // A failed operator leaves the rest of the keys alone; Ctrl-\ Ctrl-N ends a pending one.
      keys += "\x1c\x0e";
      if (p.put_count)
        keys += std::to_string(p.put_count);
      keys += p.put_keys;
      batch.add(text, at, keys, p);
    }
  }
  compare_batch(batch, [](const vim_oracle::Key_Case &c, const Op_Plan &plan, const vim_oracle::Key_Result &v) {
    Op_Ours o = run_op(c.text, plan);
    if (o.skip)
      return true;
    if (v.registers.empty()) {
      ADD_FAILURE() << where(c) << "\nvim gave no register";
      return false;
    }
    const vim_oracle::Register_State &reg = v.registers[0];
    std::string vim_type = reg.text.empty() ? "" : reg.type;
    bool same =
        o.text == v.text && o.line == v.line && o.col == v.col && o.reg_text == reg.text && o.reg_type == vim_type;
    EXPECT_TRUE(same) << where(c) << "\nvim:  line " << v.line << " column " << v.col << " " << reg.type << " «"
                      << show(reg.text) << "»\n"
                      << show(v.text) << "\nours: line " << o.line << " column " << o.col << " " << o.reg_type << " «"
                      << show(o.reg_text) << "»\n"
                      << show(o.text);
    return same;
  });
}

TEST(OperatorOracle, DeleteYankAndPutAsInVim) { compare_ops_with_vim({11, 12, 13, 14}, 40, 10); }

}
