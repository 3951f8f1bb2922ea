#include "editorconfig/glob.h"

#include "base/utf8.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace editorconfig {

namespace {

// The glob is compiled into a small automaton and the path is run through it position by position
// with a set of live states (as in a Thompson regex simulation), so no pattern can make matching
// exponential: every (state, position) pair is visited at most once.

// Brace groups nest through recursion while compiling; deeper nesting than this is hostile input
// and the glob then matches nothing.
constexpr int MAX_BRACE_DEPTH = 64;

// An ill-formed byte counts as one character of its own, distinct from every code point.
constexpr uint32_t INVALID_BASE = 0x110000;

struct Char {
  uint32_t cp;
  size_t len;
};

Char decode(std::string_view s, size_t i) {
  base::Utf8_Char ch = base::decode_utf8(s, i);
  if (!ch.well_formed)
    return {INVALID_BASE + uint8_t(s[i]), 1};
  return {uint32_t(ch.c), size_t(ch.len)};
}

// An integer of a {n..m} range or of a path, kept as its sign and its digits without leading
// zeros, so that bounds of any length compare without overflow.
struct Number {
  bool negative;
  std::string_view digits;
};

Number make_number(bool negative, std::string_view digits) {
  while (!digits.empty() && digits[0] == '0') digits.remove_prefix(1);
  return {negative && !digits.empty(), digits};
}

int compare(Number a, Number b) {
  if (a.negative != b.negative)
    return a.negative ? -1 : 1;
  int magnitude =
      a.digits.size() != b.digits.size() ? (a.digits.size() < b.digits.size() ? -1 : 1) : a.digits.compare(b.digits);
  magnitude = magnitude < 0 ? -1 : magnitude > 0 ? 1 : 0;
  return a.negative ? -magnitude : magnitude;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

enum class Kind : uint8_t { Byte, Any_Char, Set, Star, Star2, Range, Split, Accept };

struct Node {
  Kind kind;
  uint8_t byte = 0;
  int next = -1;
  int index = -1;  // into sets, ranges or splits
};

struct Set {
  bool negated;
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
};

struct Range {
  Number low, high;
};

struct Program {
  std::vector<Node> nodes;
  std::vector<Set> sets;
  std::vector<Range> ranges;
  std::vector<std::vector<int>> splits;
  bool too_deep = false;
};

// One element of a glob sequence, parsed left to right and compiled right to left.
struct Element {
  Kind kind;
  uint8_t byte = 0;
  int index = -1;
  bool slash = false;                                   // a ** that may swallow the "/" after it
  std::vector<std::pair<size_t, size_t>> alternatives;  // spans of a brace group
};

class Compiler {
 public:
  Compiler(std::string_view glob, Program &program) : g_(glob), p_(program) { index_glob(); }

  int compile(size_t begin, size_t end, int cont, int depth) {
    if (depth > MAX_BRACE_DEPTH) {
      p_.too_deep = true;
      return cont;
    }
    std::vector<Element> elements = parse(begin, end);
    for (size_t k = elements.size(); k-- > 0;) cont = emit(elements[k], cont, depth);
    return cont;
  }

  int add(Node node) {
    p_.nodes.push_back(node);
    return int(p_.nodes.size()) - 1;
  }

 private:
  std::string_view g_;
  Program &p_;
  std::vector<bool> escaped_;       // the byte follows an escaping backslash
  std::vector<int> brace_match_;    // for an opening brace, its closing brace or -1
  std::vector<bool> brace_comma_;   // for an opening brace, whether it holds a comma of its own
  std::vector<size_t> next_close_;  // first unescaped "]" at or after each position
  std::vector<size_t> next_slash_;  // first "/" at or after each position

  // Precomputed once so that parsing the glob stays linear whatever its shape.
  void index_glob() {
    size_t n = g_.size();
    escaped_.assign(n + 1, false);
    for (size_t i = 0; i < n; i++)
      if (g_[i] == '\\' && i + 1 < n)
        escaped_[++i] = true;
    brace_match_.assign(n + 1, -1);
    brace_comma_.assign(n + 1, false);
    std::vector<size_t> open;
    for (size_t i = 0; i < n; i++) {
      if (escaped_[i] || (g_[i] == '\\' && i + 1 < n))
        continue;
      if (g_[i] == '{') {
        open.push_back(i);
      } else if (g_[i] == '}' && !open.empty()) {
        brace_match_[open.back()] = int(i);
        open.pop_back();
      } else if (g_[i] == ',' && !open.empty()) {
        brace_comma_[open.back()] = true;
      }
    }
    next_close_.assign(n + 1, n);
    next_slash_.assign(n + 1, n);
    for (size_t i = n; i-- > 0;) {
      next_close_[i] = g_[i] == ']' && !escaped_[i] ? i : next_close_[i + 1];
      next_slash_[i] = g_[i] == '/' ? i : next_slash_[i + 1];
    }
  }

  bool unescaped(size_t i, char c) const { return g_[i] == c && !escaped_[i]; }

  std::vector<Element> parse(size_t begin, size_t end) {
    std::vector<Element> out;
    auto literal = [&](char c) { out.push_back({Kind::Byte, uint8_t(c)}); };
    size_t i = begin;
    while (i < end) {
      char c = g_[i];
      if (c == '\\') {
        // A backslash escapes the next byte; one at the very end matches itself.
        literal(i + 1 < end ? g_[i + 1] : '\\');
        i += i + 1 < end ? 2 : 1;
      } else if (c == '*') {
        size_t j = i;
        while (j < end && unescaped(j, '*')) j++;
        if (j - i == 1) {
          out.push_back({Kind::Star});
        } else {
          Element e{Kind::Star2};
          if (j < end && unescaped(j, '/')) {
            e.slash = true;
            j++;
          }
          out.push_back(std::move(e));
        }
        i = j;
      } else if (c == '?') {
        out.push_back({Kind::Any_Char});
        i++;
      } else if (c == '[') {
        size_t close = parse_set(i, end);
        if (close == 0) {
          literal('[');
          i++;
        } else {
          out.push_back({Kind::Set, 0, int(p_.sets.size()) - 1});
          i = close + 1;
        }
      } else if (c == '{' && brace_match_[i] >= 0 && size_t(brace_match_[i]) < end) {
        size_t close = size_t(brace_match_[i]);
        if (brace_comma_[i]) {
          Element e{Kind::Split};
          size_t start = i + 1;
          for (size_t j = i + 1; j < close; j++) {
            if (escaped_[j] || g_[j] == '\\')
              continue;
            if (g_[j] == '{' && brace_match_[j] >= 0) {
              j = size_t(brace_match_[j]);
            } else if (g_[j] == ',') {
              e.alternatives.push_back({start, j});
              start = j + 1;
            }
          }
          e.alternatives.push_back({start, close});
          out.push_back(std::move(e));
          i = close + 1;
        } else if (parse_range(i + 1, close)) {
          out.push_back({Kind::Range, 0, int(p_.ranges.size()) - 1});
          i = close + 1;
        } else {
          literal('{');
          i++;
        }
      } else {
        literal(c);
        i++;
      }
    }
    return out;
  }

  // Parses the bracket set opening at `open`; returns the index of its "]", or 0 when the "["
  // is an ordinary character.
  size_t parse_set(size_t open, size_t end) {
    size_t first = open + 1;
    bool negated = first < end && g_[first] == '!';
    if (negated)
      first++;
    size_t from = first < end && unescaped(first, ']') ? first + 1 : first;
    size_t close = next_close_[std::min(from, g_.size())];
    if (close >= end || next_slash_[open + 1] < close)
      return 0;
    Set set{negated, {}};
    auto read = [&](size_t &k) {
      if (g_[k] == '\\' && k + 1 < close)
        k++;
      Char ch = decode(g_.substr(0, close), k);
      k += ch.len;
      return ch.cp;
    };
    size_t k = first;
    while (k < close) {
      uint32_t low = read(k);
      uint32_t high = low;
      if (k + 1 < close && g_[k] == '-') {
        k++;
        high = read(k);
      }
      set.ranges.push_back({low, high});
    }
    p_.sets.push_back(std::move(set));
    return close;
  }

  // A brace group holding exactly "n..m" with two whole integers (optional sign, digits only).
  bool parse_range(size_t begin, size_t end) {
    std::string_view s = g_.substr(begin, end - begin);
    auto integer = [&](size_t &k, Number &out) {
      bool negative = false;
      if (k < s.size() && (s[k] == '+' || s[k] == '-'))
        negative = s[k++] == '-';
      size_t d = k;
      while (k < s.size() && is_digit(s[k])) k++;
      if (k == d)
        return false;
      out = make_number(negative, s.substr(d, k - d));
      return true;
    };
    size_t k = 0;
    Number n, m;
    if (!integer(k, n) || s.substr(k, 2) != "..")
      return false;
    k += 2;
    if (!integer(k, m) || k != s.size())
      return false;
    if (compare(n, m) > 0)
      std::swap(n, m);
    p_.ranges.push_back({n, m});
    return true;
  }

  int emit(const Element &e, int cont, int depth) {
    switch (e.kind) {
    case Kind::Star:
    case Kind::Star2: {
      int star = add({e.kind, 0, cont});
      if (!e.slash)
        return star;
      // "**/" may also match nothing at all, the "/" included: "**/x" matches "x".
      int slash = add({Kind::Byte, '/', cont});
      p_.nodes[size_t(star)].next = slash;
      p_.splits.push_back({star, cont});
      return add({Kind::Split, 0, -1, int(p_.splits.size()) - 1});
    }
    case Kind::Split: {
      std::vector<int> starts;
      for (auto [b, en] : e.alternatives) starts.push_back(compile(b, en, cont, depth + 1));
      p_.splits.push_back(std::move(starts));
      return add({Kind::Split, 0, -1, int(p_.splits.size()) - 1});
    }
    default: return add({e.kind, e.byte, cont, e.index});
    }
  }
};

bool in_set(const Set &set, uint32_t cp) {
  bool found = false;
  for (auto [low, high] : set.ranges)
    if (cp >= low && cp <= high) {
      found = true;
      break;
    }
  return found != set.negated;
}

// The length of the integer a range element takes at `pos` (optional sign and every digit that
// follows), or 0 when there is none or its value lies outside the range.
size_t range_length(const Range &r, std::string_view path, size_t pos) {
  size_t k = pos;
  bool negative = false;
  if (k < path.size() && (path[k] == '+' || path[k] == '-'))
    negative = path[k++] == '-';
  size_t d = k;
  while (k < path.size() && is_digit(path[k])) k++;
  if (k == d)
    return 0;
  Number v = make_number(negative, path.substr(d, k - d));
  return compare(v, r.low) >= 0 && compare(v, r.high) <= 0 ? k - pos : 0;
}

bool run(const Program &p, int start, std::string_view path) {
  size_t n = path.size();
  std::vector<std::vector<int>> pending(n + 1);
  std::vector<size_t> seen(p.nodes.size(), SIZE_MAX);
  size_t outstanding = 1;
  pending[0].push_back(start);
  std::vector<int> work;
  auto later = [&](size_t at, int state) {
    pending[at].push_back(state);
    outstanding++;
  };
  for (size_t pos = 0; pos <= n && outstanding > 0; pos++) {
    work.swap(pending[pos]);
    outstanding -= work.size();
    std::vector<int>().swap(pending[pos]);
    while (!work.empty()) {
      int s = work.back();
      work.pop_back();
      if (seen[size_t(s)] == pos)
        continue;
      seen[size_t(s)] = pos;
      const Node &node = p.nodes[size_t(s)];
      bool more = pos < n;
      switch (node.kind) {
      case Kind::Accept:
        if (!more)
          return true;
        break;
      case Kind::Split:
        for (int alt : p.splits[size_t(node.index)]) work.push_back(alt);
        break;
      case Kind::Star:
        work.push_back(node.next);
        if (more && path[pos] != '/')
          later(pos + decode(path, pos).len, s);
        break;
      case Kind::Star2:
        work.push_back(node.next);
        if (more)
          later(pos + decode(path, pos).len, s);
        break;
      case Kind::Byte:
        if (more && uint8_t(path[pos]) == node.byte)
          later(pos + 1, node.next);
        break;
      case Kind::Any_Char:
        if (more && path[pos] != '/')
          later(pos + decode(path, pos).len, node.next);
        break;
      case Kind::Set:
        if (more && path[pos] != '/') {
          Char ch = decode(path, pos);
          if (in_set(p.sets[size_t(node.index)], ch.cp))
            later(pos + ch.len, node.next);
        }
        break;
      case Kind::Range:
        if (size_t len = more ? range_length(p.ranges[size_t(node.index)], path, pos) : 0)
          later(pos + len, node.next);
        break;
      }
    }
  }
  return false;
}

}

bool match(std::string_view glob, std::string_view path) {
  Program program;
  Compiler compiler(glob, program);
  int accept = compiler.add({Kind::Accept});
  int start = compiler.compile(0, glob.size(), accept, 0);
  if (program.too_deep)
    return false;
  return run(program, start, path);
}

}
