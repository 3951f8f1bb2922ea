// Seeded random texts: ">>", "<<", "J", "gJ", "r", Ctrl-A and Ctrl-X, with and without a count,
// leave the text and the cursor vim leaves.
#include "vim/ops.h"

#include "editor/editor.h"
#include "editor/selection.h"
#include "motion_cases.h"
#include "vim_doc.h"
#include "vim_oracle.h"
#include "vim_ranges.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace motion_cases;

// Numbers without leading zeros, and hexadecimal literals between blanks: there the engine
// differs from vim on purpose (it drops leading zeros; its case follows any old letter; a 0x after
// digits begins a hexadecimal literal wherever the cursor is in them).
std::string rewrite_text(std::mt19937 &rng) {
  static const char *const tokens[] = {"foo", "bar", "x", "12", "7", "-3", "x-5", " 0x1f ", " 0xA0 ", "99",  "a1",
                                       "(",   ")",   ".", ",",  " ", " ",  "  ",  "\t",     "\t\t",   "b2c", "105"};
  std::string t;
  int lines = 2 + int(rng() % 8);
  for (int l = 0; l < lines; ++l) {
    if (rng() % 8 == 0) {
      t += "\n";
      continue;
    }
    int n = int(rng() % 8);
    for (int i = 0; i < n; ++i) {
      t += tokens[rng() % std::size(tokens)];
      if (rng() % 2)
        t += ' ';
    }
    t += "\n";
  }
  return t;
}

enum class Rewrite : int { Shift_Right, Shift_Left, Join, Join_Raw, Replace, Increment, Decrement };

struct Rewrite_Plan {
  Rewrite what;
  int64_t start = 0, count = 0;
  char ch = 0;
};

struct Rewrite_Doc {
  Vim_Doc doc;
  vim::State state;
  vim::Shared shared;
  vim::Ctx ctx{&state, &shared, &doc.ed, nullptr};
  explicit Rewrite_Doc(const std::string &text) : doc(text) {
    doc.ed.settings.insert_spaces = false;
    doc.ed.settings.auto_indent = false;
    editor::attach(doc.ed);
  }
  ~Rewrite_Doc() { editor::detach(doc.ed); }
};

struct Rewritten {
  bool skip = false;
  std::string text;
  int64_t line = 0, col = 0;
};

Rewritten run_rewrite(const std::string &text, const Rewrite_Plan &p) {
  Rewrite_Doc d(text);
  editor::Editor &ed = d.doc.ed;
  editor::set_single(ed, p.start, p.start);
  bool skip = false;
  int64_t n = std::max<int64_t>(p.count, 1), line = vim::line_of(ed, p.start), last = vim::nlines(ed) - 1;
  switch (p.what) {
  case Rewrite::Shift_Right:
  case Rewrite::Shift_Left: {
    if (p.count >= 2 && line == last)
      break;  // as "_" with that count fails
    std::vector<vim::Range> r = {vim_ranges::lines(line, std::min(line + n - 1, last))};
    vim::op_shift(d.ctx, r, p.what == Rewrite::Shift_Left, 1);
    break;
  }
  case Rewrite::Join:
  case Rewrite::Join_Raw: {
    std::vector<vim::Join_Span> spans = {{line, std::min(line + std::max<int64_t>(n, 2) - 1, last)}};
    // On the last line a join with a count moves vim's cursor to the line's start; past a line
    // empty or of blanks the engine's separator looks at the last character before it (vim: at
    // none).
    if (line == last && p.count > 0)
      skip = true;
    for (int64_t l = line + 1; l < spans[0].last; ++l)
      if (editor::line_text(ed, l).text.find_first_not_of(" \t") == std::string::npos)
        skip = true;
    vim::join_lines(d.ctx, spans, p.what == Rewrite::Join_Raw);
    break;
  }
  case Rewrite::Replace: vim::replace_chars(d.ctx, uint32_t(p.ch), p.count); break;
  case Rewrite::Increment: vim::increment(d.ctx, n); break;
  case Rewrite::Decrement: vim::increment(d.ctx, -n); break;
  }
  vim::clamp_cursors(ed);
  Rewritten o;
  o.skip = skip;
  o.text = editor::read_text(ed, 0, editor::text_length(ed));
  if (o.text.empty() || o.text.back() != '\n')
    o.text += '\n';
  int64_t at = ed.selections[size_t(ed.primary)].head;
  o.line = vim::line_of(ed, at);
  o.col = at - editor::line_start(ed, o.line);
  return o;
}

TEST(RewriteOracle, AsInVim) {
  static const char *const KEYS[] = {">>", "<<", "J", "gJ", "r", "\x01", "\x18"};
  std::mt19937 rng(77);
  Oracle_Batch<Rewrite_Plan> batch;
  for (int t = 0; t < 60; ++t) {
    std::string text = rewrite_text(rng);
    Vim_Doc doc(text);
    for (int i = 0; i < 20; ++i) {
      Rewrite_Plan p;
      p.what = Rewrite(rng() % std::size(KEYS));
      Start at = random_start(rng, doc.ed);
      p.start = at.offset;
      if (rng() % 2)
        p.count = 1 + int64_t(rng() % 4);
      std::string keys = p.count ? std::to_string(p.count) : "";
      keys += KEYS[int(p.what)];
      if (p.what == Rewrite::Replace) {
        p.ch = "xyz-"[rng() % 4];
        keys += p.ch;
      }
      batch.add(text, at, keys, p);
    }
  }
  compare_batch(batch, [](const vim_oracle::Key_Case &c, const Rewrite_Plan &plan, const vim_oracle::Key_Result &v) {
    Rewritten o = run_rewrite(c.text, plan);
    if (o.skip)
      return true;
    bool same = o.text == v.text && o.line == v.line && o.col == v.col;
    EXPECT_TRUE(same) << where(c) << "\nvim:  line " << v.line << " column " << v.col << "\n"
                      << show(v.text) << "\nours: line " << o.line << " column " << o.col << "\n"
                      << show(o.text);
    return same;
  });
}

}
