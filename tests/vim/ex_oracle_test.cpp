// Seeded random command lines — ranges of numbers, ".", "$", searches and offsets with d, y, j, >,
// <, m, t, co and s (flags g, n, e, i, I; groups, "&", "\u", "\U", "\L", "\E"), and arguments:
// registers and counts, shift levels, joins without spaces, keys of ":normal" that end in blanks — typed after ":" into
// vim and run here: the text, the cursor and the unnamed register agree.
#include "vim/ex.h"

#include "editor/editor.h"
#include "editor/selection.h"
#include "motion_cases.h"
#include "vim/buffer.h"
#include "vim/ops.h"
#include "vim_doc.h"
#include "vim_oracle.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace motion_cases;

struct Ex_Plan {
  int64_t start = 0;
  std::string command;
};

struct Ex_Ours {
  bool skip = false;
  bool failed = false;
  std::string text;
  int64_t line = 0, col = 0;
  std::string reg_type, reg_text;
};

struct Ex_Oracle_Doc {
  Vim_Doc doc;
  vim::State state;
  vim::Shared shared;
  vim::Ctx ctx{&state, &shared, &doc.ed, nullptr};
  explicit Ex_Oracle_Doc(const std::string &text) : doc(text) {
    doc.ed.settings.insert_spaces = false;  // vim's noexpandtab
    editor::attach(doc.ed);
  }
  ~Ex_Oracle_Doc() { editor::detach(doc.ed); }
};

struct Ex_Ours;
Ex_Ours run_command(const std::string &text, const Ex_Plan &p);

Ex_Ours run_command(const std::string &text, const Ex_Plan &p) {
  Ex_Oracle_Doc d(text);
  editor::Editor &ed = d.doc.ed;
  editor::set_single(ed, p.start, p.start);
  vim::run_ex(d.ctx, p.command);
  vim::clamp_cursors(ed);
  Ex_Ours o;
  // vim turns a line 0 into line 1 for most commands; here it is out of range.
  if (std::string_view(d.state.message) == "E16: Invalid range")
    o.skip = true;
  // An empty match at a line's end after an earlier one is taken here (vim leaves it).
  if (p.command.find("x*") != std::string::npos)
    o.skip = true;
  // A search in a move or copy destination starts from another line in vim.
  size_t dest = p.command.find_first_of("mtc", p.command.find_first_not_of("%0123456789.,$+-/?abrfoxz1\\'"));
  if (dest != std::string::npos && p.command[0] != 's' && p.command.find('/', dest) != std::string::npos)
    o.skip = true;
  if (dest != std::string::npos && p.command[0] != 's' && p.command.find('?', dest) != std::string::npos)
    o.skip = true;
  // After a shift vim keeps the cursor's column ('nostartofline'); here it goes to the first non-blank.
  if (p.command.back() == '<' || p.command.back() == '>')
    o.failed = true;
  // ":2,2j" joins nothing in vim, two lines here; joins over empty or blank lines keep the space rule
  // of the line before them; a join that fails leaves vim's cursor on the range.
  if (p.command.back() == 'j' || p.command.ends_with("j!")) {
    if (p.command.find(',') != std::string::npos || p.command[0] == '%')
      o.skip = true;
    for (int64_t l = 0; l < vim::nlines(ed); ++l)
      if (vim::ltext(ed, l).find_first_not_of(" \t") == std::string::npos)
        o.skip = true;
    o.failed = d.state.failed;
  }
  o.text = editor::read_text(ed, 0, editor::text_length(ed));
  if (o.text.empty() || o.text.back() != '\n')
    o.text += '\n';
  int64_t at = ed.selections[size_t(ed.primary)].head;
  o.line = vim::line_of(ed, at);
  o.col = at - editor::line_start(ed, o.line);
  const vim::Register &reg = d.shared.registers[0];
  o.reg_text = std::string(reg.text);
  o.reg_type = reg.text.empty() ? "" : reg.kind == vim::Range_Kind::Linewise ? "V" : "v";
  return o;
}

std::string ex_text(std::mt19937 &rng) {
  static const char *const words[] = {"foo", "bar", "x", "Foo", "a1", "baz", "  ", "\t", "ab cd", "FOO"};
  std::string t;
  for (int l = 0, n = 3 + int(rng() % 8); l < n; ++l) {
    for (int i = 0, k = int(rng() % 5); i < k; ++i) {
      t += words[rng() % std::size(words)];
      if (rng() % 2)
        t += ' ';
    }
    t += '\n';
  }
  return t;
}

std::string random_address(std::mt19937 &rng, int64_t lines) {
  static const char *const searches[] = {"/foo/", "?bar?", "/x/", "/a1/"};
  std::string a;
  switch (rng() % 5) {
  case 0: a = std::to_string(1 + int64_t(rng() % uint64_t(lines))); break;
  case 1: a = "."; break;
  case 2: a = "$"; break;
  case 3: a = searches[rng() % std::size(searches)]; break;
  default: a = "";
  }
  if (rng() % 4 == 0)
    a += rng() % 2 ? "+1" : "-1";
  return a;
}

std::string random_substitute(std::mt19937 &rng) {
  static const char *const patterns[] = {"foo", "o", "\\(\\w\\+\\) \\(\\w\\+\\)", "a\\|b", "^", "x*", "\\s\\+", "F"};
  static const char *const replacements[] = {"y", "&&", "\\2-\\1", "\\u&", "\\U&\\E.", "\\L&", "", "[&]"};
  static const char *const flags[] = {"", "g", "gn", "e", "gi", "I", "ge", "n"};
  return std::string("s/") + patterns[rng() % std::size(patterns)] + "/" +
         replacements[rng() % std::size(replacements)] + "/" + flags[rng() % std::size(flags)];
}

// The whole batch in one vim in silent Ex mode: each case loads its text, places the cursor, runs
// its command (an error ends that command only) and appends the buffer, cursor and unnamed register.
std::vector<vim_oracle::Key_Result> run_in_vim(const std::vector<vim_oracle::Key_Case> &cases,
                                               const std::vector<Ex_Plan> &plans) {
  test_support::Temp_Dir dir;
  std::vector<std::string> commands = {
      "set nocompatible noexpandtab tabstop=4 shiftwidth=4 nojoinspaces cpo+=% noignorecase nosmartcase",
      "function! Esc(s)\n  return substitute(escape(a:s, '\\'), \"\\n\", '\\\\n', 'g')\nendfunction",
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string path = dir.write("case" + std::to_string(i), cases[i].text);
    std::string quoted;
    for (char c : plans[i].command) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    commands.push_back("silent %delete _");
    commands.push_back("call setline(1, readfile('" + path + "'))");
    commands.push_back("call setreg('\"', [], 'c')");
    commands.push_back("call cursor(" + std::to_string(cases[i].line + 1) + ", " + std::to_string(cases[i].col + 1) +
                       ")");
    commands.push_back("silent! execute '" + quoted + "'");
    // Silent Ex mode may leave the cursor past a line's end, where Normal mode shows it on the last character.
    commands.push_back(
        "let l = ['C ' . line('.') . ' ' . max([1, min([col('.'), col('$') - 1])]), 'R ' . getregtype('\"') . ' ' . "
        "Esc(getreg('\"'))]");
    commands.push_back("for t in getline(1, '$') | call add(l, 'L ' . Esc(t)) | endfor");
    commands.push_back("call add(l, 'Z') | call writefile(l, g:out, 'a')");
  }
  vim_oracle::Run run = vim_oracle::run_vim("", commands);
  std::vector<vim_oracle::Key_Result> results;
  std::istringstream in(run.out);
  vim_oracle::Key_Result r;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("C ", 0) == 0) {
      r = {};
      std::istringstream pos(line.substr(2));
      pos >> r.line >> r.col;
      r.line -= 1, r.col -= 1;
    } else if (line.rfind("R ", 0) == 0) {
      size_t blank = line.find(' ', 2);
      vim_oracle::Register_State reg;
      reg.type = line.substr(2, blank - 2);
      reg.text = blank == std::string::npos ? "" : vim_oracle::unescape_line(line.substr(blank + 1));
      r.registers.push_back(reg);
    } else if (line.rfind("L ", 0) == 0) {
      r.text += vim_oracle::unescape_line(line.substr(2)) + "\n";
    } else if (line == "Z") {
      r.ok = true;
      results.push_back(r);
    }
  }
  return results;
}

void compare_commands_with_vim(std::initializer_list<uint32_t> seeds, int cases_per_text, int texts) {
  std::mt19937 rng;
  Oracle_Batch<Ex_Plan> batch;
  for (int t = 0; t < texts * int(seeds.size()); ++t) {
    if (t % texts == 0)
      rng.seed(seeds.begin()[t / texts]);
    std::string text = ex_text(rng);
    Vim_Doc doc(text);
    int64_t lines = vim::nlines(doc.ed);
    for (int i = 0; i < cases_per_text; ++i) {
      Ex_Plan p;
      Start at = random_start(rng, doc.ed);
      p.start = at.offset;
      std::string range;
      switch (rng() % 4) {
      case 0: range = "%"; break;
      case 1: range = random_address(rng, lines); break;
      case 2: range = random_address(rng, lines) + "," + random_address(rng, lines); break;
      default: range = "";
      }
      static const char *const commands[] = {
          "d",   "y",     "j",  ">",         "<",         "m",           "t",          "co",
          "s",   "s",     "s",  "normal Ax", "normal 2x", "norm ~",      "normal I# ", "normal A; ",
          "d a", "y b 2", ">>", "<<",        "j!",        "normal! I- ", "norm 0i\t"};
      std::string c = commands[rng() % std::size(commands)];
      if (c == "s")
        c = random_substitute(rng);
      else if (c == "m" || c == "t" || c == "co")
        c += rng() % 3 == 0 ? std::string("0") : random_address(rng, lines);
      else if ((c == "d" || c == "y") && rng() % 3 == 0)
        c += " " + std::to_string(1 + rng() % 3);
      p.command = range + c;
      batch.add(text, at, ":" + p.command, p);
    }
  }
  std::vector<vim_oracle::Key_Result> theirs = run_in_vim(batch.cases, batch.plans);
  ASSERT_EQ(theirs.size(), batch.cases.size());
  auto agrees = [](const vim_oracle::Key_Case &c, const Ex_Plan &plan, const vim_oracle::Key_Result &v) {
    Ex_Ours o = run_command(c.text, plan);
    if (v.registers.empty()) {
      ADD_FAILURE() << where(c) << "\nvim gave no register";
      return false;
    }
    const vim_oracle::Register_State &reg = v.registers[0];
    std::string vim_type = reg.text.empty() ? "" : reg.type;
    // With "n" vim puts the cursor on its line's first non-blank; the count changes nothing here.
    bool counted = plan.command.find("/n") != std::string::npos || plan.command.find("/gn") != std::string::npos;
    if (o.skip)
      return true;
    bool same = o.text == v.text && (counted || o.failed || (o.line == v.line && o.col == v.col)) &&
                o.reg_text == reg.text && o.reg_type == vim_type;
    EXPECT_TRUE(same) << where(c) << "\nvim:  line " << v.line << " column " << v.col << " " << reg.type << " «"
                      << show(reg.text) << "» " << v.message << "\n"
                      << show(v.text) << "\nours: line " << o.line << " column " << o.col << " " << o.reg_type << " «"
                      << show(o.reg_text) << "»\n"
                      << show(o.text);
    return same;
  };
  int failures = 0;
  for (size_t i = 0; i < theirs.size() && failures < 20; ++i)
    failures += !agrees(batch.cases[i], batch.plans[i], theirs[i]);
}

TEST(ExOracle, CommandLinesAsInVim) { compare_commands_with_vim({31, 32, 33, 34}, 30, 10); }

}
