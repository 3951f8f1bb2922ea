// Seeded random texts and starts: every bare motion, with and without a count, lands where vim's
// cursor does, and "d" and "y" with each motion leave vim's register text and kind equal to the
// text of the operator's range.
#include "vim/motion.h"
#include "vim/ops.h"

#include "editor/columns.h"

#include "vim_doc.h"
#include "motion_cases.h"
#include "vim_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace motion_cases;

// The context holds pointers to the members declared before it, so an object must stay where it
// was built: a copy would still point into the old one.
struct Oracle_Doc {
  Vim_Doc doc;
  vim::State state;
  vim::Shared shared;
  vim::Ctx ctx{&state, &shared, &doc.ed, nullptr};
  explicit Oracle_Doc(const std::string &text) : doc(text) {}
};

// What the engine does for the planned keys: the cursor after a bare motion, or the register an
// operator fills (empty when its motion fails).
struct Ours {
  bool skip = false;
  int64_t cursor = 0;
  std::string reg_type;
  std::string reg_text;
};

// Replays one plan on a fresh document and fresh state, so a find or register left by one case
// cannot reach another.
Ours run_ours(const std::string &text, const Planned &p) {
  Oracle_Doc d(text);
  int64_t head = p.start;
  // The prefix find runs bare on the same context as the motion below, so the find state it stores
  // is there for that motion to repeat.
  if (p.motion->first) {
    Motion first = p.motion->first[0] == 't'   ? Motion::Till_Char
                   : p.motion->first[0] == 'f' ? Motion::Find_Char
                   : p.motion->first[0] == 'F' ? Motion::Find_Char_Back
                                               : Motion::Till_Char_Back;
    vim::Motion_Result r = vim::motion(d.ctx, first, {head, head}, 0, p.ch, vim::Operator::None, false);
    head = vim::clamp_normal(d.doc.ed, r.pos);
  }
  vim::Operator op = p.op == 'd' ? vim::Operator::Delete : p.op == 'y' ? vim::Operator::Yank : vim::Operator::None;
  vim::Motion_Result r = vim::motion(d.ctx, p.motion->motion, {head, head}, p.count, p.ch, op, false);
  Ours o;
  o.skip = differs_on_purpose(p, r, d.ctx, head);
  if (op == vim::Operator::None) {
    o.cursor = vim::clamp_normal(d.doc.ed, r.pos);
    return o;
  }
  o.cursor = head;
  // A failed motion returns with both register strings empty, which matches a vim register without
  // text.
  if (!r.ok)
    return o;
  vim::Range range = vim::to_range(d.doc.ed, head, r.pos, r.type, op);
  o.reg_type = range.kind == vim::Range_Kind::Linewise ? "V" : "v";
  o.reg_text = vim::range_text(d.doc.ed, range);
  return o;
}

// One vim runs every case of the seeds.
void compare_with_vim(bool latin, std::initializer_list<uint32_t> seeds, int cases_per_text, int texts) {
  std::mt19937 rng;
  Oracle_Batch<Planned> batch;
  for (int t = 0; t < texts * int(seeds.size()); ++t) {
    // With 10 texts per seed, t = 10 takes the second seed. Reseeding makes a seed's cases
    // independent of the seeds before it; within a seed, an added rng() draw changes the cases
    // that follow.
    if (t % texts == 0)
      rng.seed(seeds.begin()[t / texts]);
    std::string text = oracle_text(rng, latin);
    Vim_Doc doc(text);
    for (int i = 0; i < cases_per_text; ++i) {
      Planned p{};
      p.motion = &ORACLE_MOTIONS[rng() % std::size(ORACLE_MOTIONS)];
      Start at = random_start(rng, doc.ed);
      p.start = at.offset;
      // A count of 0 stands for none. For Match_Pair a count is a percentage of the lines, hence 1
      // to 100.
      if (p.motion->counted && rng() % 2)
        p.count = p.motion->motion == Motion::Match_Pair ? 1 + int64_t(rng() % 100) : 1 + int64_t(rng() % 4);
      if (p.motion->takes_char) {
        // Mostly a character of the text, now and then one it lacks.
        std::string chars = "abxfo.()\"Q ";
        p.ch = uint32_t(chars[rng() % chars.size()]);
      }
      int op = int(rng() % 3);
      p.op = op == 0 ? 0 : op == 1 ? 'd' : 'y';
      std::string keys;
      // The prefix takes the character and precedes the operator, so it stays a bare motion:
      // prefix "t", character x, "d", count 2 and keys ";" give "txd2;", while "f" without a
      // prefix gives "d2fx".
      if (p.motion->first)
        keys += std::string(p.motion->first) + char(p.ch);
      if (p.op)
        keys += p.op;
      if (p.count)
        keys += std::to_string(p.count);
      keys += p.motion->keys;
      if (p.motion->takes_char && !p.motion->first)
        keys += char(p.ch);
      batch.add(text, at, keys, p);
    }
  }
  compare_batch(batch, [](const vim_oracle::Key_Case &c, const Planned &plan, const vim_oracle::Key_Result &v) {
    Ours o = run_ours(c.text, plan);
    if (o.skip)
      return true;
    Vim_Doc doc(c.text);
    if (!plan.op) {
      // The column is the distance in bytes from the line's start, also in the Latin texts.
      int64_t line = vim::line_of(doc.ed, o.cursor), col = o.cursor - editor::line_start(doc.ed, line);
      bool same = line == v.line && col == v.col;
      EXPECT_TRUE(same) << where(c) << "\nvim: line " << v.line << " column " << v.col << "; ours: line " << line
                        << " column " << col;
      return same;
    }
    if (v.registers.empty()) {
      ADD_FAILURE() << where(c) << "\nvim gave no register";
      return false;
    }
    const vim_oracle::Register_State &reg = v.registers[0];
    // Kinds count only where there is text: an empty range gives "v" here and a failed motion
    // gives "", and both must equal an empty register of vim's.
    std::string vim_type = reg.text.empty() ? "" : reg.type;
    std::string our_type = o.reg_text.empty() ? "" : o.reg_type;
    bool same = reg.text == o.reg_text && vim_type == our_type;
    EXPECT_TRUE(same) << where(c) << "\nvim: " << reg.type << " «" << show(reg.text) << "»; ours: " << o.reg_type
                      << " «" << show(o.reg_text) << "»";
    return same;
  });
}

// Four seeds of 10 texts with 40 cases each: 1600 cases.
TEST(MotionOracle, AsciiTextsAsInVim) { compare_with_vim(false, {1, 2, 3, 4}, 40, 10); }

TEST(MotionOracle, LatinTextsAsInVim) { compare_with_vim(true, {101, 102, 103, 104}, 40, 10); }

}
