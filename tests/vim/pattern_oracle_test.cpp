// Seeded random patterns and texts: every match the translated expression finds, in vim's order of
// a global substitute (each search goes on at the previous match's end, where an empty match is
// refused: the search goes on one character later, and on the next line when that is the line's
// end), equals what vim finds.
#include "vim/pattern.h"

#include "search/find.h"
#include "vim_doc.h"
#include "vim_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Pattern_Maker {
  std::mt19937 rng;
  bool ascii_text;
  bool lazy_allowed = true;

  int pick(int n) { return int(rng() % unsigned(n)); }
  template <size_t N> std::string one_of(const char *const (&items)[N]) { return items[pick(int(N))]; }

  std::string atom(int depth) {
    static const char *const literals[] = {"a", "b", "c", "A", "é", "à", "ß", "0", "_", " ", "\\.", "\\*", "-", "x"};
    static const char *const classes[] = {"\\a", "\\A", "\\d", "\\D", "\\h", "\\H", "\\l", "\\L", "\\s", "\\S", "\\u",
                                          "\\U", "\\w", "\\W", "\\x", "\\X", ".",   "\\t", "\\k", "\\K", "\\i", "\\I"};
    static const char *const collections[] = {
        "[abc]",         "[^a]",        "[a-c]",        "[^a-cé]",       "[[:alpha:]]",   "[[:digit:]]",
        "[[:space:]]",   "[[=e=]]",     "[[=a=]b]",     "[[:upper:]]",   "[[:lower:]]",   "[]a]",
        "[\\x41-\\x62]", "[é-ü]",       "[[:alnum:]_]", "[^[:blank:]]",  "[\\d48-\\d57]", "[-a]",
        "[a-]",          "[[:punct:]]", "[\\t ]",       "[[:keyword:]]", "[^[:lower:]]",  "[[:ident:]x]"};
    int k = pick(depth < 2 ? 10 : 8);
    if (k < 4)
      return one_of(literals);
    if (k < 6)
      return one_of(classes);
    if (k < 8)
      return one_of(collections);
    return "\\(" + branches(depth + 1) + "\\)";
  }

  std::string multi() {
    static const char *const multis[] = {"*",       "\\+",    "\\=",     "\\?",   "\\{2}",
                                         "\\{1,2}", "\\{,2}", "\\{-1,}", "\\{-}", "\\{-,1}"};
    static const char *const at_least_one[] = {"\\+", "\\{2}", "\\{1,2}"};
    if (pick(3) != 0)
      return "";
    return lazy_allowed ? one_of(multis) : one_of(at_least_one);
  }

  std::string branch(int depth) {
    std::string b;
    if (pick(6) == 0)
      b += "^";
    int n = 1 + pick(3);
    for (int i = 0; i < n; ++i) {
      if (pick(12) == 0)
        b += pick(2) ? "\\<" : "\\>";
      std::string a = atom(depth);
      std::string m = multi();
      // Left out: vim's NFA engine does not keep the leftmost-first order of PCRE (and of its own
      // backtracking engine) where a branch can match the empty string and a later one more, or
      // for a repeated group that itself holds a multi. In patterns of several branches every
      // multi takes at least one.
      if (a.rfind("\\(", 0) != 0 || !holds_multi(a))
        a += m;
      b += a;
    }
    if (pick(6) == 0)
      b += "$";
    return b;
  }

  static bool holds_multi(std::string_view group) {
    for (std::string_view m : {"*", "\\+", "\\=", "\\?", "\\{"})
      if (group.find(m) != std::string_view::npos)
        return true;
    return false;
  }

  std::string branches(int depth) {
    bool several = pick(4) == 0;
    lazy_allowed = !several && depth == 0;
    std::string b = branch(depth);
    while (several) {
      b += "\\|" + branch(depth);
      several = pick(4) == 0;
    }
    return b;
  }

  std::string pattern() {
    int k = pick(10);
    if (k == 0)  // one \zs inside a single branch
      return branch(1) + "\\zs" + branch(1);
    if (k == 1)
      return branch(1) + "\\ze" + branch(1);
    if (k == 2)
      return "\\v" + branches(0).substr(0, 0) + very_magic();
    return branches(0);
  }

  std::string very_magic() {
    static const char *const parts[] = {"a+", "(b|c)", "[ab]{1,2}", "x?", "\\d+", "é=", "a{-1,}", "(a|ß)*c"};
    std::string p;
    for (int n = 1 + pick(3); n > 0; --n) p += one_of(parts);
    return p;
  }
};

std::string make_text(std::mt19937 &rng, bool ascii) {
  static const char *const ascii_chars[] = {"a", "b", "c",  "A", "B", "x", "0", "1",  "9",
                                            "_", " ", "\t", ".", "-", "*", "e", "ab", "abc"};
  static const char *const latin_chars[] = {"é", "à", "É", "ü", "ß", "ÿ", "ê", "a", "b", "c", "e", " ", "A", "0"};
  std::string t;
  for (int line = 0; line < 12; ++line) {
    int n = int(rng() % 20);
    for (int i = 0; i < n; ++i) {
      if (ascii || rng() % 2)
        t += ascii_chars[rng() % std::size(ascii_chars)];
      else
        t += latin_chars[rng() % std::size(latin_chars)];
    }
    t += "\n";
  }
  return t;
}

// Matches as "offset:length" in vim's order of a global substitute.
std::string our_matches(const search::Search_Query *q, const Vim_Doc &doc, int64_t length) {
  std::ostringstream out;
  const text::Node *root = doc.buffer->root;
  auto first_from = [&](int64_t from, search::Match_Range &m) {
    std::vector<search::Match_Range> found;
    search::find_all(q, root, from, length, &found, 1, nullptr);
    if (found.empty() || found[0].start >= length)  // no line after a final line break
      return false;
    m = found[0];
    return true;
  };
  // One character on; onto the line's end goes on at the next line.
  auto step = [&](int64_t at) {
    if (editor::read_text(doc.ed, at, at + 1) == "\n")
      return at + 1;
    ++at;
    while (at < length && (static_cast<unsigned char>(editor::read_text(doc.ed, at, at + 1)[0]) & 0xC0) == 0x80) ++at;
    return at < length && editor::read_text(doc.ed, at, at + 1) == "\n" ? at + 1 : at;
  };
  // The search goes on at the previous match's end; an empty match right there is refused and the
  // search goes on one character later.
  search::Match_Range m;
  if (!first_from(0, m))
    return "";
  for (;;) {
    out << m.start << ":" << (m.end - m.start) << " ";
    int64_t end = m.end;
    if (end >= length || !first_from(end, m))
      break;
    if (m.start == end && m.end == end && (step(end) >= length || !first_from(step(end), m)))
      break;
  }
  return out.str();
}

void compare_with_vim(bool ascii, uint32_t seed, int patterns) {
  std::mt19937 rng(seed);
  std::string text = make_text(rng, ascii);
  Pattern_Maker maker{std::mt19937(seed * 7 + 1), ascii};
  std::vector<std::string> pats;
  for (int i = 0; i < patterns; ++i) pats.push_back(maker.pattern());

  std::string list;
  for (const std::string &p : pats) {
    std::string quoted;
    for (char c : p) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    list += (list.empty() ? "'" : ", '") + quoted + "'";
  }
  std::vector<std::string> script = {
      "let g:res = []",
      "for p in [" + list + "]",
      "  let g:m = []",
      "  try",
      "    exe 'silent %s/' . p . '/\\=add(g:m, (line2byte(line(\".\")) - 1 + col(\".\") - 1) . \":\" . "
      "strlen(submatch(0)))/gn'",
      "    call add(g:res, join(g:m, ' '))",
      "  catch /E486/",
      "    call add(g:res, '')",
      "  catch",
      "    call add(g:res, 'error ' . v:exception)",
      "  endtry",
      "endfor",
      "call writefile(g:res, g:out)",
  };
  vim_oracle::Run run = vim_oracle::run_vim(text, script);
  ASSERT_TRUE(run.ok);
  std::vector<std::string> theirs;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) theirs.push_back(line);
  ASSERT_EQ(theirs.size(), pats.size());

  Vim_Doc doc(text);
  vim::Shared sh;
  int compared = 0;
  for (size_t i = 0; i < pats.size(); ++i) {
    vim::Compiled_Pattern c = vim::compile_pattern(sh, pats[i]);
    // vim's own limits: its pattern memory, and ten groups
    if (theirs[i].find("E363:") != std::string::npos || theirs[i].find("E872:") != std::string::npos)
      continue;
    if (theirs[i].rfind("error ", 0) == 0) {
      EXPECT_EQ(c.query, nullptr) << pats[i] << ": vim says " << theirs[i];
      continue;
    }
    ASSERT_NE(c.query, nullptr) << pats[i] << ": " << c.error;
    std::string ours = our_matches(c.query.get(), doc, int64_t(text.size()));
    std::string vims = theirs[i].empty() ? "" : theirs[i] + " ";
    EXPECT_EQ(ours, vims) << "pattern «" << pats[i] << "» translated «" << vim::vim_to_pcre(sh, pats[i]).text
                          << "» on\n"
                          << text;
    ++compared;
  }
  EXPECT_GT(compared, patterns / 2);
}

TEST(PatternOracle, AsciiTextsMatchAsInVim) {
  for (uint32_t seed = 1; seed <= 10; ++seed) compare_with_vim(true, seed, 300);
}

TEST(PatternOracle, LatinTextsMatchAsInVim) {
  for (uint32_t seed = 101; seed <= 110; ++seed) compare_with_vim(false, seed, 300);
}

}
