// The motions the vim oracles type, seeded random texts for them, and the cases where the
// engine differs from vim on purpose.
#pragma once
#include "editor/columns.h"
#include "vim/motion.h"
#include "vim/ops.h"

#include "vim_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace motion_cases {

using vim::Motion;

struct Oracle_Motion {
  Motion motion;
  const char *keys;
  bool counted;       // takes a count
  bool takes_char;    // f, t, F, T
  const char *first;  // ";" and ",": the find that sets their state, as keys
};

inline const Oracle_Motion ORACLE_MOTIONS[] = {
    {Motion::Left, "h", true, false, nullptr},
    {Motion::Right, "l", true, false, nullptr},
    {Motion::Back_Char, "\x08", true, false, nullptr},
    {Motion::Forward_Char, " ", true, false, nullptr},
    {Motion::Up, "k", true, false, nullptr},
    {Motion::Down, "j", true, false, nullptr},
    {Motion::Word_Forward, "w", true, false, nullptr},
    {Motion::Bigword_Forward, "W", true, false, nullptr},
    {Motion::Word_Back, "b", true, false, nullptr},
    {Motion::Bigword_Back, "B", true, false, nullptr},
    {Motion::Word_End, "e", true, false, nullptr},
    {Motion::Bigword_End, "E", true, false, nullptr},
    {Motion::Word_End_Back, "ge", true, false, nullptr},
    {Motion::Bigword_End_Back, "gE", true, false, nullptr},
    {Motion::Line_Start, "0", false, false, nullptr},
    {Motion::First_Nonblank, "^", false, false, nullptr},
    {Motion::Line_End, "$", true, false, nullptr},
    {Motion::Last_Nonblank, "g_", true, false, nullptr},
    {Motion::Find_Char, "f", true, true, nullptr},
    {Motion::Till_Char, "t", true, true, nullptr},
    {Motion::Find_Char_Back, "F", true, true, nullptr},
    {Motion::Till_Char_Back, "T", true, true, nullptr},
    {Motion::Repeat_Find, ";", true, true, "t"},
    {Motion::Repeat_Find, ";", true, true, "F"},
    {Motion::Repeat_Find_Reverse, ",", true, true, "f"},
    {Motion::Repeat_Find_Reverse, ",", true, true, "T"},
    {Motion::Document_Start, "gg", true, false, nullptr},
    {Motion::Document_End, "G", true, false, nullptr},
    {Motion::Match_Pair, "%", true, false, nullptr},
    {Motion::Paragraph_Forward, "}", true, false, nullptr},
    {Motion::Paragraph_Back, "{", true, false, nullptr},
    {Motion::Sentence_Forward, ")", true, false, nullptr},
    {Motion::Sentence_Back, "(", true, false, nullptr},
    {Motion::Star, "*", true, false, nullptr},
    {Motion::Hash, "#", true, false, nullptr},
    {Motion::Star_Partial, "g*", true, false, nullptr},
    {Motion::Hash_Partial, "g#", true, false, nullptr},
    {Motion::Next_Line_Start, "+", true, false, nullptr},
    {Motion::Next_Line_Start, "\r", true, false, nullptr},
    {Motion::Prev_Line_Start, "-", true, false, nullptr},
    {Motion::Line_Down_Start, "_", true, false, nullptr},
    {Motion::Column, "|", true, false, nullptr},
    {Motion::Unmatched_Paren_Back, "[(", true, false, nullptr},
    {Motion::Unmatched_Brace_Back, "[{", true, false, nullptr},
    {Motion::Unmatched_Paren_Forward, "])", true, false, nullptr},
    {Motion::Unmatched_Brace_Forward, "]}", true, false, nullptr},
};

// Words, punctuation, brackets, sentence ends, blanks; Latin letters and punctuation beyond
// ASCII where both sides agree on the class (not U+00A0, nor U+00D7, U+00F7 and symbols such as
// U+00B0, word characters here and punctuation to vim).
inline std::string oracle_text(std::mt19937 &rng, bool latin) {
  static const char *const ascii[] = {"foo", "bar", "x",  "a1", "_id", "Ab", "z9_", ".",  ",",   ";",       "-",    "+",
                                      "=",   "->",  "(",  ")",  "[",   "]",  "{",   "}",  "\"",  "'",       "!",    "?",
                                      ". ",  ".) ", "! ", " ",  " ",   " ",  "  ",  "\t", "x.y", "f(a, b)", "\"q\""};
  static const char *const beyond[] = {"\xC3\xA9t\xC3\xA9",
                                       "\xC3\xA0",
                                       "\xC3\xBC"
                                       "ber",
                                       "stra\xC3\x9F"
                                       "e",
                                       "\xC3\xBF",
                                       "\xC3\x89",
                                       "\xC3\x96l",
                                       "\xC3\xB1",
                                       "\xC2\xAB",
                                       "\xC2\xBB",
                                       "\xC2\xBF"};
  std::string t;
  int lines = 3 + int(rng() % 10);
  for (int l = 0; l < lines; ++l) {
    int kind = int(rng() % 10);
    if (kind == 0) {
      t += "\n";  // an empty line
      continue;
    }
    if (kind == 1) {
      t += std::string(1 + rng() % 3, ' ') + "\n";  // a line of blanks
      continue;
    }
    int n = 1 + int(rng() % 12);
    for (int i = 0; i < n; ++i) {
      if (latin && rng() % 3 == 0)
        t += beyond[rng() % std::size(beyond)];
      else
        t += ascii[rng() % std::size(ascii)];
      if (rng() % 3 == 0)
        t += ' ';
    }
    t += "\n";
  }
  return t;
}

struct Planned {
  const Oracle_Motion *motion;
  int64_t start;
  int64_t count;
  uint32_t ch;
  char op;  // 0, 'd' or 'y'
};

// Where the engine's rules differ from vim's, on purpose: the case is left out.
inline bool differs_on_purpose(const Planned &p, const vim::Motion_Result &r, const vim::Ctx &ctx, int64_t head) {
  const editor::Editor &ed = *ctx.editor;
  Motion m = p.motion->motion;
  int64_t line = vim::line_of(ed, head), last = vim::nlines(ed) - 1, n = std::max<int64_t>(p.count, 1);
  // "$" and "g_" with a count past the last line fail and never fail (vim goes to the last line
  // unless it is on it).
  if ((m == Motion::Line_End || m == Motion::Last_Nonblank) && line + n - 1 > last)
    return true;
  // "g_" lands on the start of a character of several bytes (vim, from after it, on its last byte).
  if (p.op && m == Motion::Last_Nonblank && r.pos < head && vim::char_at(ed, r.pos) >= 0x80)
    return true;
  // "j" and "k" from a tab keep the tab's first display column (vim: its last, where Normal mode
  // shows the cursor).
  if ((m == Motion::Up || m == Motion::Down) && vim::char_at(ed, head) == '\t')
    return true;
  // "^" on a line of blanks is its content end (vim: its last character).
  if (p.op && m == Motion::First_Nonblank && vim::first_nonblank(ed, line) == editor::content_end(ed, line))
    return true;
  // An operator over an inclusive motion whose later end is a later line's end takes that line's
  // break (vim only in Visual mode).
  if (p.op && r.ok && r.type == vim::Motion_Type::Inclusive) {
    int64_t hi = std::max(head, r.pos), lo = std::min(head, r.pos);
    int64_t g = vim::line_of(ed, hi);
    if (g > vim::line_of(ed, lo) && hi == editor::content_end(ed, g) && g < last &&
        vim::to_range(ed, head, r.pos, r.type, p.op == 'd' ? vim::Operator::Delete : vim::Operator::Yank).kind ==
            vim::Range_Kind::Charwise)
      return true;
  }
  bool unmatched = m == Motion::Unmatched_Paren_Back || m == Motion::Unmatched_Brace_Back ||
                   m == Motion::Unmatched_Paren_Forward || m == Motion::Unmatched_Brace_Forward;
  // "])" and "]}" are inclusive; with fewer unmatched brackets than the count the motion fails
  // (vim goes to the last one it found).
  if (unmatched && ((p.op && (m == Motion::Unmatched_Paren_Forward || m == Motion::Unmatched_Brace_Forward)) ||
                    (p.count > 1 && !r.ok)))
    return true;
  // With an operator, <BS> and space across a line break step onto characters only (vim counts
  // the line break as one).
  if (p.op && (m == Motion::Back_Char || m == Motion::Forward_Char) && r.ok &&
      vim::line_of(ed, r.pos) != vim::line_of(ed, head))
    return true;
  return false;
}

// A start on a character of a random line: its line and byte column.
struct Start {
  int64_t line = 0, col = 0, offset = 0;
};
inline Start random_start(std::mt19937 &rng, const editor::Editor &ed) {
  Start s;
  s.line = int64_t(rng() % uint64_t(vim::nlines(ed)));
  std::string text = vim::ltext(ed, s.line);
  for (int64_t steps = int64_t(rng() % 40); steps > 0 && vim::str_next(text, s.col) < int64_t(text.size()); --steps)
    s.col = vim::str_next(text, s.col);
  s.offset = editor::line_start(ed, s.line) + s.col;
  return s;
}

inline std::string show(std::string s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c);
  return out;
}

// The cases of one vim run, each with the test's own plan of what ours is to do.
template <class Plan> struct Oracle_Batch {
  std::vector<vim_oracle::Key_Case> cases;
  std::vector<Plan> plans;
  void add(const std::string &text, const Start &at, std::string keys, Plan plan) {
    cases.push_back({text, at.line, at.col, std::move(keys)});
    plans.push_back(std::move(plan));
  }
};

// Where a case starts, for the messages of a disagreement.
inline std::string where(const vim_oracle::Key_Case &c) {
  return "keys «" + show(c.keys) + "» from line " + std::to_string(c.line) + " column " + std::to_string(c.col) +
         " in\n" + show(c.text);
}

// Types the whole batch into one vim and hands each case, its plan and what vim did to `agrees`,
// which reports a disagreement itself and returns false for it (true for a case it leaves out);
// the comparison stops after 20 disagreements.
template <class Plan, class Agrees>
void compare_batch(const Oracle_Batch<Plan> &batch, Agrees agrees, const std::string &registers = "\"",
                   vim_oracle::Options options = {}) {
  std::vector<vim_oracle::Key_Result> theirs = vim_oracle::run_keys(batch.cases, registers, options);
  ASSERT_EQ(theirs.size(), batch.cases.size());
  int failures = 0;
  for (size_t i = 0; i < batch.cases.size() && failures < 20; ++i) {
    ASSERT_TRUE(theirs[i].ok) << "vim did not finish case " << i << " (" << show(batch.cases[i].keys) << ")";
    failures += !agrees(batch.cases[i], batch.plans[i], theirs[i]);
  }
}

}
