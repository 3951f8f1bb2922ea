// Seeded random texts: "d" or "y" over a text object (words, sentences, paragraphs, blocks,
// quotes, tags; inner and around, with counts) leaves the text, the cursor and the unnamed
// register vim leaves.
#include "vim/textobj.h"

#include "editor/editor.h"
#include "editor/selection.h"
#include "motion_cases.h"
#include "vim/motion.h"
#include "vim/ops.h"
#include "vim/register.h"
#include "vim_doc.h"
#include "vim_oracle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace motion_cases;

struct Object_Plan {
  int64_t start = 0;
  char op = 'd';
  bool inner = true;
  char ch = 'w';
  int64_t count = 0;
};

struct Object_Ours {
  bool skip = false;
  bool failed = false;
  std::string text;
  int64_t line = 0, col = 0;
  std::string reg_type, reg_text;
};

struct Object_Doc {
  Vim_Doc doc;
  vim::State state;
  vim::Shared shared;
  vim::Ctx ctx{&state, &shared, &doc.ed, nullptr};
  explicit Object_Doc(const std::string &text) : doc(text) { editor::attach(doc.ed); }
  ~Object_Doc() { editor::detach(doc.ed); }
};

Object_Ours run_object(const std::string &text, const Object_Plan &p) {
  Object_Doc d(text);
  editor::Editor &ed = d.doc.ed;
  editor::set_single(ed, p.start, p.start);
  vim::Object_Result r = vim::text_object(d.ctx, uint32_t(p.ch), p.inner, p.start, p.start, p.count, false);
  Object_Ours o;
  // Outside every block vim looks for a block further on (on later lines too, pairing an
  // unmatched closing bracket first); the block object looks for the next one on the cursor's line.
  static const std::string BLOCKS = "()b{}B[]<>";
  if (size_t k = BLOCKS.find(p.ch); k != std::string::npos) {
    char open = "((({{{[[<<"[k], close = ")))}}}]]>>"[k];
    vim::Line_Cursor cur = vim::cur_make(ed, p.start);
    char here = cur.pos < int64_t(cur.text.size()) ? cur.text[size_t(cur.pos)] : 0;
    bool inside = here == open || (here == close && vim::scan_balanced(ed, p.start, open, close, false).found) ||
                  vim::find_unmatched(ed, p.start, open, close, false, 1).found;
    if (!inside)
      o.skip = true;
  }
  // An inner tag whose closing tag starts a line ends on the line before's break, which vim takes
  // and a charwise range on one line does not.
  if (r.ok && p.ch == 't' && p.inner && r.type == vim::Motion_Type::Inclusive && vim::char_at(ed, r.end) == 0)
    o.skip = true;
  // vim moves the cursor where a failed word or sentence object's scan stopped; nothing is found here.
  o.failed = !r.ok;
  // An inclusive object ending on an empty later line takes that line's break (vim: only in Visual).
  if (r.ok && r.type == vim::Motion_Type::Inclusive && vim::line_of(ed, r.end) > vim::line_of(ed, r.start) &&
      vim::ltext(ed, vim::line_of(ed, r.end)).empty())
    o.skip = true;
  vim::Operator op = p.op == 'd' ? vim::Operator::Delete : vim::Operator::Yank;
  if (r.ok) {
    std::vector<vim::Range> ranges = {vim::to_range(ed, r.start, r.end, r.type, op)};
    if (op == vim::Operator::Delete)
      vim::op_delete(d.ctx, ranges, 0);
    else
      vim::op_yank(d.ctx, ranges, 0, true);
  }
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

// Well-formed elements only: vim's tag object knows no comments, and pairs stray or unclosed
// tags its own way (the tag object skips them; its own cases show it).
void tag_element(std::mt19937 &rng, std::string &t, int depth) {
  static const char *const names[] = {"a", "b", "p"};
  static const char *const texts[] = {"x", "yz", " ", "\n", "q r"};
  const char *name = names[rng() % std::size(names)];
  t += std::string("<") + name + (rng() % 4 == 0 ? " k=1>" : ">");
  for (int i = 0, n = int(rng() % 4); i < n; ++i) {
    if (depth < 3 && rng() % 2)
      tag_element(rng, t, depth + 1);
    else
      t += texts[rng() % std::size(texts)];
  }
  t += std::string("</") + name + ">";
}

std::string tag_text(std::mt19937 &rng) {
  std::string t;
  for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i) {
    tag_element(rng, t, 0);
    t += rng() % 2 ? " " : "\n";
  }
  return t + "\n";
}

void compare_objects_with_vim(std::initializer_list<uint32_t> seeds, int cases_per_text, int texts) {
  static const char OBJECTS[] = "wWsp()b{}B[<\"'t";
  std::mt19937 rng;
  Oracle_Batch<Object_Plan> batch;
  for (int t = 0; t < texts * int(seeds.size()); ++t) {
    if (t % texts == 0)
      rng.seed(seeds.begin()[t / texts]);
    bool tags = t % 4 == 3;
    std::string text = tags ? tag_text(rng) : oracle_text(rng, false);
    Vim_Doc doc(text);
    for (int i = 0; i < cases_per_text; ++i) {
      Object_Plan p;
      Start at = random_start(rng, doc.ed);
      p.start = at.offset;
      p.op = rng() % 3 ? 'd' : 'y';
      p.inner = rng() % 2;
      p.ch = tags && rng() % 2 ? 't' : OBJECTS[rng() % (sizeof OBJECTS - 1)];
      // Counts of quotes mean something else in vim (an inner string with its quotes).
      if (p.ch != '"' && p.ch != '\'' && rng() % 3 == 0)
        p.count = 1 + int64_t(rng() % 3);
      std::string keys(1, p.op);
      if (p.count)
        keys += std::to_string(p.count);
      keys += p.inner ? 'i' : 'a';
      keys += p.ch;
      batch.add(text, at, keys, p);
    }
  }
  compare_batch(batch, [](const vim_oracle::Key_Case &c, const Object_Plan &plan, const vim_oracle::Key_Result &v) {
    Object_Ours o = run_object(c.text, plan);
    if (o.skip)
      return true;
    if (v.registers.empty()) {
      ADD_FAILURE() << where(c) << "\nvim gave no register";
      return false;
    }
    const vim_oracle::Register_State &reg = v.registers[0];
    std::string vim_type = reg.text.empty() ? "" : reg.type;
    bool same = o.text == v.text && (o.failed || (o.line == v.line && o.col == v.col)) && o.reg_text == reg.text &&
                o.reg_type == vim_type;
    EXPECT_TRUE(same) << where(c) << "\nvim:  line " << v.line << " column " << v.col << " " << reg.type << " «"
                      << show(reg.text) << "»\n"
                      << show(v.text) << "\nours: line " << o.line << " column " << o.col << " " << o.reg_type << " «"
                      << show(o.reg_text) << "»\n"
                      << show(o.text);
    return same;
  });
}

TEST(TextObjectOracle, DeleteAndYankObjectsAsInVim) { compare_objects_with_vim({21, 22, 23, 24}, 40, 10); }

}
