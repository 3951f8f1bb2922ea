// Seeded random texts and starts: every bare motion, with and without a count, lands where vim's
// cursor does, and "d" and "y" with each motion leave vim's register text and kind equal to the
// text of the operator's range.
#include "vim/motion.h"
#include "vim/ops.h"

#include "editor/columns.h"

#include "vim_doc.h"
#include "vim_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace {

using vim::Motion;

struct Oracle_Motion {
  Motion motion;
  const char *keys;
  bool counted;       // takes a count
  bool takes_char;    // f, t, F, T
  const char *first;  // ";" and ",": the find that sets their state, as keys
};

const Oracle_Motion ORACLE_MOTIONS[] = {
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
std::string oracle_text(std::mt19937 &rng, bool latin) {
  static const char *const ascii[] = {"foo", "bar", "x", "a1", "_id", "Ab", "z9_", ".", ",", ";", "-", "+", "=",
                                      "->", "(", ")", "[", "]", "{", "}", "\"", "'", "!", "?", ". ", ".) ", "! ",
                                      " ", " ", " ", "  ", "\t", "x.y", "f(a, b)", "\"q\""};
  static const char *const beyond[] = {"\xC3\xA9t\xC3\xA9", "\xC3\xA0", "\xC3\xBC" "ber", "stra\xC3\x9F" "e",
                                       "\xC3\xBF", "\xC3\x89", "\xC3\x96l", "\xC3\xB1", "\xC2\xAB", "\xC2\xBB",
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

struct Oracle_Doc {
  Vim_Doc doc;
  vim::State state;
  vim::Shared shared;
  vim::Ctx ctx{&state, &shared, &doc.ed, nullptr};
  explicit Oracle_Doc(const std::string &text) : doc(text) {}
};

// Where the engine's rules differ from vim's, on purpose: the case is left out.
bool differs_on_purpose(const Planned &p, const vim::Motion_Result &r, const vim::Ctx &ctx, int64_t head) {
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
  // Word bounds in patterns are ASCII ones: "*" and "#" find no word beyond ASCII, and bound
  // ASCII words next to other letters.
  if (m >= Motion::Star && m <= Motion::Hash_Partial)
    for (char c : editor::read_text(ed, 0, editor::text_length(ed)))
      if (static_cast<unsigned char>(c) >= 0x80)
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

// What the engine does for the planned keys: the cursor after a bare motion, or the register an
// operator fills (empty when its motion fails).
struct Ours {
  bool skip = false;
  int64_t cursor = 0;
  std::string reg_type;
  std::string reg_text;
};

Ours run_ours(const std::string &text, const Planned &p) {
  Oracle_Doc d(text);
  int64_t head = p.start;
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
  if (!r.ok)
    return o;
  vim::Range range = vim::to_range(d.doc.ed, head, r.pos, r.type, op);
  o.reg_type = range.kind == vim::Range_Kind::Linewise ? "V" : "v";
  o.reg_text = vim::range_text(d.doc.ed, range);
  return o;
}

std::string show(std::string s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c);
  return out;
}

// One vim runs every case of the seeds.
void compare_with_vim(bool latin, std::initializer_list<uint32_t> seeds, int cases_per_text, int texts) {
  std::mt19937 rng;
  std::vector<std::string> text_of;
  std::vector<Planned> plans;
  std::vector<vim_oracle::Key_Case> cases;
  for (int t = 0; t < texts * int(seeds.size()); ++t) {
    if (t % texts == 0)
      rng.seed(seeds.begin()[t / texts]);
    std::string text = oracle_text(rng, latin);
    Vim_Doc doc(text);
    int64_t lines = vim::nlines(doc.ed);
    for (int i = 0; i < cases_per_text; ++i) {
      Planned p{};
      p.motion = &ORACLE_MOTIONS[rng() % std::size(ORACLE_MOTIONS)];
      int64_t line = int64_t(rng() % uint64_t(lines));
      std::string lt = vim::ltext(doc.ed, line);
      int64_t col = 0;
      for (int64_t steps = int64_t(rng() % 40); steps > 0 && vim::str_next(lt, col) < int64_t(lt.size()); --steps)
        col = vim::str_next(lt, col);
      p.start = editor::line_start(doc.ed, line) + col;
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
      if (p.motion->first)
        keys += std::string(p.motion->first) + char(p.ch);
      if (p.op)
        keys += p.op;
      if (p.count)
        keys += std::to_string(p.count);
      keys += p.motion->keys;
      if (p.motion->takes_char && !p.motion->first)
        keys += char(p.ch);
      cases.push_back({text, line, col, keys});
      plans.push_back(p);
      text_of.push_back(text);
    }
  }
  std::vector<vim_oracle::Key_Result> theirs = vim_oracle::run_keys(cases);
  ASSERT_EQ(theirs.size(), cases.size());
  int failures = 0;
  for (size_t i = 0; i < cases.size() && failures < 20; ++i) {
    const vim_oracle::Key_Result &v = theirs[i];
    ASSERT_TRUE(v.ok) << "vim did not finish case " << i << " (" << show(cases[i].keys) << ")";
    Ours o = run_ours(text_of[i], plans[i]);
    if (o.skip)
      continue;
    Vim_Doc doc(text_of[i]);
    std::string what = "keys «" + show(cases[i].keys) + "» from line " + std::to_string(cases[i].line) + " column " +
                       std::to_string(cases[i].col) + " in\n" + show(text_of[i]);
    if (!plans[i].op) {
      int64_t line = vim::line_of(doc.ed, o.cursor), col = o.cursor - editor::line_start(doc.ed, line);
      bool same = line == v.line && col == v.col;
      EXPECT_TRUE(same) << what << "\nvim: line " << v.line << " column " << v.col << "; ours: line " << line
                        << " column " << col;
      failures += !same;
      continue;
    }
    ASSERT_FALSE(v.registers.empty());
    const vim_oracle::Register_State &reg = v.registers[0];
    std::string vim_type = reg.text.empty() ? "" : reg.type;
    std::string our_type = o.reg_text.empty() ? "" : o.reg_type;
    bool same = reg.text == o.reg_text && vim_type == our_type;
    EXPECT_TRUE(same) << what << "\nvim: " << reg.type << " «" << show(reg.text) << "»; ours: " << o.reg_type << " «"
                      << show(o.reg_text) << "»";
    failures += !same;
  }
}

TEST(MotionOracle, AsciiTextsAsInVim) { compare_with_vim(false, {1, 2, 3, 4}, 40, 10); }

TEST(MotionOracle, LatinTextsAsInVim) { compare_with_vim(true, {101, 102, 103, 104}, 40, 10); }

}
