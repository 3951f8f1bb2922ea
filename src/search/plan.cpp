/*
 * Reads a regular expression without running it, to find literal bytes that its matches must
 * contain and how far into a match they can begin. Reader walks each top-level alternative atom by
 * atom, and extract_literals collects the literal runs with their offsets. plan_regex then keeps
 * one run per alternative and chooses the search plan from them. Whatever the reader cannot
 * interpret makes it give up, which leaves the plan at Regex_Only. expression_line_bound is a
 * separate pass over the same pattern text and shares no state with the planner.
 */
#include "search/plan.h"

#include <algorithm>

#include "search/byte_freq.h"

namespace search {

// UNBOUNDED_OFFSET acts as infinity: once an operand or the sum reaches it, the result stays
// there. Operands are expected to be non-negative.
static int64_t sat_add(int64_t a, int64_t b) {
  if (a >= UNBOUNDED_OFFSET || b >= UNBOUNDED_OFFSET || a + b >= UNBOUNDED_OFFSET)
    return UNBOUNDED_OFFSET;
  return a + b;
}

static int64_t sat_mul(int64_t a, int64_t b) {
  // Zero is tested before infinity, so a zero-width atom under '*' adds nothing to the offset. The
  // division below detects a product over the limit without computing it.
  if (a == 0 || b == 0)
    return 0;
  if (a >= UNBOUNDED_OFFSET || b >= UNBOUNDED_OFFSET || a > UNBOUNDED_OFFSET / b)
    return UNBOUNDED_OFFSET;
  return a * b;
}

static bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
static bool is_alnum(uint8_t c) { return is_digit(c) || is_ascii_letter(c); }

// Digits from i on, saturating; false when there were none.
static bool read_number(std::string_view p, size_t &i, int64_t &value) {
  const size_t start = i;
  value = 0;
  // Clamping after each digit keeps a long digit string from overflowing.
  for (; i < p.size() && is_digit(uint8_t(p[i])); ++i) value = std::min(value * 10 + (p[i] - '0'), UNBOUNDED_OFFSET);
  return i > start;
}

// There are three outcomes: a quantifier (`quantified` set, `next` past it), no quantifier (min
// and max 1, `next` unchanged), or `ok` false. "{2}" gives 2..2, "{2,}" has no upper limit and
// "{,3}" gives 0..3, while "{}", "{,}" and "{x" are no quantifiers and leave the '{' to be read as
// an atom.
Quantifier parse_quant(std::string_view p, size_t pos) {
  Quantifier q;
  q.next = pos;
  if (pos >= p.size())
    return q;
  const char c = p[pos];
  size_t i = pos + 1;
  if (c == '*') {
    q.min = 0, q.max = UNBOUNDED_OFFSET;
  } else if (c == '+') {
    q.min = 1, q.max = UNBOUNDED_OFFSET;
  } else if (c == '?') {
    q.min = 0, q.max = 1;
  } else if (c == '{') {
    const auto fail = [&] {
      q.ok = false;
      return q;
    };
    int64_t n = 0, m = 0;
    // A space beside the numbers makes the planner give up instead of choosing between a
    // quantifier and literal text.
    if (i < p.size() && p[i] == ' ')
      return fail();
    const bool has_n = read_number(p, i, n);
    if (i >= p.size())
      return q;
    if (p[i] == ' ')
      return fail();
    if (p[i] == '}') {
      if (!has_n)
        return q;
      q.min = q.max = n;
      ++i;
    } else if (p[i] == ',') {
      ++i;
      if (i < p.size() && p[i] == ' ')
        return fail();
      const bool has_m = read_number(p, i, m);
      if (i >= p.size())
        return q;
      if (p[i] == ' ')
        return fail();
      if (p[i] != '}' || (!has_n && !has_m))
        return q;
      ++i;
      q.min = has_n ? n : 0;
      q.max = has_m ? m : UNBOUNDED_OFFSET;
    } else {
      return q;
    }
  } else {
    return q;
  }
  // The suffix changes which match is preferred, not the range of counts. It has to be consumed
  // here, because atom() refuses a '?' or '+' at its start.
  if (i < p.size() && (p[i] == '?' || p[i] == '+'))
    ++i;  // lazy or possessive
  q.quantified = true;
  q.next = i;
  return q;
}

namespace {

struct Atom {
  int lit = 0;    // literal bytes, 0 when the atom is not a literal
  int64_t w = 0;  // most bytes the atom can match
  char bytes[4] = {};
};

struct Reader {
  std::string_view p;
  bool caseless;
  size_t pos = 0;

  // Reading past the end yields 0, so lookahead needs no bounds test of its own.
  uint8_t at(size_t i) const { return i < p.size() ? uint8_t(p[i]) : 0; }

  // From the '[' at i to just past the class's ']'; false when the class cannot be read.
  bool skip_class(size_t &i) const {
    // A ']' directly after '[' or '[^' is a member and not the end: "[]a]" is one class holding
    // ']' and 'a'.
    ++i;
    if (i < p.size() && p[i] == '^')
      ++i;
    if (i < p.size() && p[i] == ']')
      ++i;
    while (i < p.size()) {
      const char c = p[i];
      if (c == ']') {
        ++i;
        return true;
      }
      if (c == '\\') {
        if (at(i + 1) == 'Q')
          return false;  // a quotation may hide the closing ']'
        i += 2;
      } else if (c == '[' && at(i + 1) == ':') {
        // A POSIX name must end in ":]" before any other ']'.
        size_t j = i + 2;
        while (j < p.size() && p[j] != ']' && !(p[j] == ':' && at(j + 1) == ']')) ++j;
        if (j >= p.size() || p[j] == ']')
          return false;
        i = j + 2;
      } else {
        ++i;
      }
    }
    return false;
  }

  // From the '(' at i to just past its matching ')'.
  bool skip_group(size_t &i) const {
    // Classes and escapes are passed over as units, so the parenthesis in "[)]" or "\)" does not
    // change the depth.
    int depth = 1;
    ++i;
    while (i < p.size()) {
      const char c = p[i];
      if (c == '\\') {
        if (at(i + 1) == 'Q')
          return false;  // a quotation may hide the closing ')'
        i += 2;
      } else if (c == '[') {
        if (!skip_class(i))
          return false;
      } else {
        ++i;
        if (c == '(')
          ++depth;
        else if (c == ')' && --depth == 0)
          return true;
      }
    }
    return false;
  }

  // A group is skipped whole and yields no literals, even when its content is plain text. Only the
  // forms accepted below are passed over; the rest make the planner give up.
  bool group(Atom &a) {
    const uint8_t c1 = at(pos + 1), c2 = at(pos + 2), c3 = at(pos + 3);
    bool lookaround = false;
    if (c1 == '*')
      return false;
    if (c1 == '?') {
      if (c2 == '=' || c2 == '!' || (c2 == '<' && (c3 == '=' || c3 == '!')))
        lookaround = true;
      else if (!(c2 == ':' || c2 == '>' || c2 == '|' || (c2 == 'P' && c3 == '<') || c2 == '\'' ||
                 (c2 == '<' && is_ascii_letter(c3))))
        return false;  // inline options, comments, recursion, conditions, callouts, ...
    }
    if (!skip_group(pos))
      return false;
    // The content is not measured, so a run after a consuming group has no offset bound: in
    // "(ab)cd" the run "cd" lies at UNBOUNDED_OFFSET. Lookarounds consume nothing and leave the
    // offset alone.
    a.w = lookaround ? 0 : UNBOUNDED_OFFSET;
    return true;
  }

  bool escape(Atom &a) {
    if (pos + 1 >= p.size())
      return false;
    const uint8_t e = uint8_t(p[pos + 1]);
    pos += 2;
    // `controls` and `control_bytes` pair up by index: 'n' is at index 3, which holds 0x0A. Their
    // orders must stay in step.
    static constexpr std::string_view zero_width = "ABZbz", types = "DHNRSVWdhsvw", controls = "aefnrt";
    static constexpr char control_bytes[] = {0x07, 0x1B, 0x0C, 0x0A, 0x0D, 0x09};
    if (zero_width.find(char(e)) != std::string_view::npos) {
      a.w = 0;
    } else if (types.find(char(e)) != std::string_view::npos) {
      if (e == 'N' && at(pos) == '{')
        return false;  // \N{U+hh} names one character
      // Four bytes cover the longest UTF-8 character, and also the CR LF pair that \R can take.
      a.w = 4;
    } else if (size_t k = controls.find(char(e)); k != std::string_view::npos) {
      a.lit = 1, a.w = 1, a.bytes[0] = control_bytes[k];
    } else if (e < 0x80 && !is_alnum(e)) {
      a.lit = 1, a.w = 1, a.bytes[0] = char(e);
    } else {
      return false;  // back-references, hexadecimal and property escapes, \Q, \K, \G, ...
    }
    return true;
  }

  // One atom at pos; false means give up.
  bool atom(Atom &a) {
    const uint8_t c = uint8_t(p[pos]);
    switch (c) {
    case '.': a.w = 4, ++pos; return true;
    case '[': a.w = 4; return skip_class(pos);
    case '^':
    case '$': a.w = 0, ++pos; return true;
    case '\\': return escape(a);
    // An unmatched ')' or a quantifier with nothing before it cannot start an atom.
    case ')':
    case '*':
    case '+':
    case '?': return false;
    case '{': {
      // The brace is a literal only when it does not form a quantifier; a valid one here would
      // have nothing to repeat.
      const Quantifier q = parse_quant(p, pos);
      if (!q.ok || q.quantified)
        return false;
      a.lit = 1, a.w = 1, a.bytes[0] = '{', ++pos;
      return true;
    }
    case '(': return group(a);
    default: break;
    }
    if (c >= 0xC0) {
      // The lead byte gives the sequence length, so a following quantifier applies to the whole
      // character and not to its last byte.
      const int len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      if (pos + len > p.size())
        return false;
      if (caseless) {
        // The other case may have different bytes and even another length, so only a width bound
        // is kept.
        a.w = 4;
      } else {
        a.lit = len, a.w = len;
        std::copy_n(p.data() + pos, len, a.bytes);
      }
      pos += len;
      return true;
    }
    // Under Unicode case folding k and s also match KELVIN SIGN and LONG S.
    const bool folds_wider = c >= 0x80 || c == 'k' || c == 'K' || c == 's' || c == 'S';
    if (caseless && folds_wider) {
      a.w = 4;
    } else {
      a.lit = 1, a.w = 1, a.bytes[0] = char(c);
    }
    ++pos;
    return true;
  }

  // `u` is the most bytes a match can hold before the current atom, and `open` says whether the
  // last run may still grow. In "a\d{2}bc", "a" is at offset 0, the digits add 2 x 4 bytes, and
  // "bc" starts a new run at offset 9.
  bool branch(Branch &b) {
    bool pure = true, open = false;
    int64_t u = 0;
    int atoms = 0;
    while (pos < p.size() && p[pos] != '|') {
      Atom a;
      if (!atom(a))
        return false;
      const Quantifier q = parse_quant(p, pos);
      if (!q.ok)
        return false;
      pos = q.next;
      ++atoms;
      // At least one copy is certain, so it joins the run. The run then closes if quantified,
      // because further copies may follow: "ab+c" gives "ab" at 0 and "c" without a bound.
      if (a.lit > 0 && q.min >= 1) {
        if (!open)
          b.runs.push_back({std::string(), u});
        open = true;
        b.runs.back().bytes.append(a.bytes, a.lit);
        u = sat_add(u, a.lit);
        if (q.quantified) {
          open = false, pure = false;
          // The first copy was counted just above, so only max - 1 further copies are added.
          u = sat_add(u, q.max >= UNBOUNDED_OFFSET ? UNBOUNDED_OFFSET : sat_mul(a.w, q.max - 1));
        }
      } else {
        // An atom that is optional or not literal breaks adjacency: the bytes on its two sides
        // need not touch in a match.
        open = false, pure = false;
        u = sat_add(u, sat_mul(a.w, q.max));
      }
    }
    // One run is not enough: "^ab" also has a single run at offset 0, but its anchor cleared
    // `pure`, so the expression still has to decide.
    b.pure = pure && atoms > 0 && b.runs.size() == 1 && b.runs[0].offset == 0;
    return true;
  }
};

}

// Only top-level '|' bytes get here, since those inside groups are skipped with the group. A
// trailing '|' adds an empty branch without runs, which plan_regex turns into Regex_Only. On
// false, `branches` may already hold earlier alternatives.
bool extract_literals(std::string_view pattern, bool caseless, std::vector<Branch> &branches) {
  Reader r{pattern, caseless};
  for (;;) {
    Branch b;
    if (!r.branch(b))
      return false;
    branches.push_back(std::move(b));
    if (r.pos >= pattern.size())
      return true;
    ++r.pos;  // '|'
  }
}

// A run scores as its lowest-scoring byte, the kind literal_init picks to search for.
static int run_score(const Run &run, bool caseless) {
  int score = INT32_MAX;
  for (char c : run.bytes) score = std::min(score, byte_score(uint8_t(c), caseless));
  return score;
}

Regex_Plan plan_regex(std::string_view pattern, bool caseless) {
  Regex_Plan out;  // Regex_Only unless every branch offers a literal
  std::vector<Branch> branches;
  if (!extract_literals(pattern, caseless, branches) || branches.size() > size_t(TEDDY_MAX_PATTERNS))
    return out;
  bool all_pure = true, all_bounded = true;
  int64_t max_prefix = 0;
  std::vector<std::string> literals;
  for (const Branch &b : branches) {
    // This alternative might match where no known literal occurs, so a literal search could miss
    // matches.
    if (b.runs.empty())
      return out;
    const Run *best = &b.runs[0];
    for (const Run &run : b.runs) {
      const bool bounded = run.offset < UNBOUNDED_OFFSET, best_bounded = best->offset < UNBOUNDED_OFFSET;
      // A bounded run beats an unbounded one whatever their scores; then the lower score wins,
      // then the longer run. For "foo\d*bar", "foo" at offset 0 is kept over "bar", whose offset
      // has no bound.
      if (bounded != best_bounded) {
        if (bounded)
          best = &run;
        continue;
      }
      const int s = run_score(run, caseless), bs = run_score(*best, caseless);
      if (s < bs || (s == bs && run.bytes.size() > best->bytes.size()))
        best = &run;
    }
    all_pure = all_pure && b.pure;
    all_bounded = all_bounded && best->offset < UNBOUNDED_OFFSET;
    // A single value serves all branches, so it must be the largest: a hit does not tell how far
    // back its own match may begin.
    max_prefix = std::max(max_prefix, best->offset);
    literals.push_back(best->bytes);
  }
  if (all_pure)
    out.plan = branches.size() == 1 ? Search_Plan::One_Literal : Search_Plan::Literal_Set;
  else
    out.plan = all_bounded ? Search_Plan::Bounded_Prefilter : Search_Plan::Unbounded_Prefilter;
  out.max_prefix = max_prefix;
  out.literals = std::move(literals);
  return out;
}

namespace {

// Escapes that never match a line feed: character types, zero-width assertions, control
// characters other than the line feed.
bool escape_line_bound(uint8_t e) {
  static constexpr std::string_view safe = "dSwhVtrfaebBAzZKE";
  return e >= 0x80 || (e < 0x80 && !is_alnum(e) && e != '\n') || safe.find(char(e)) != std::string_view::npos;
}

bool posix_line_bound(std::string_view name) {
  // "space" and "cntrl" are absent because they contain the line feed. A negated name such as
  // "^alpha" is not found either and so counts as unbounded.
  static constexpr std::string_view safe[] = {"alpha",  "alnum", "digit", "lower", "upper", "word",
                                              "xdigit", "punct", "graph", "print", "blank"};
  return std::find(std::begin(safe), std::end(safe), name) != std::end(safe);
}

}

bool expression_line_bound(std::string_view p) {
  // With raw line feeds ruled out here, the loop need not look for them in quotations, literals or
  // class members.
  if (p.find('\n') != std::string_view::npos)
    return false;
  for (size_t i = 0; i < p.size();) {
    const uint8_t c = uint8_t(p[i]);
    if (c == '\\') {
      if (i + 1 >= p.size())
        return false;
      const uint8_t e = uint8_t(p[i + 1]);
      if (e == 'Q') {  // quoted text: literal bytes, and no line feed among them
        const size_t end = p.find("\\E", i + 2);
        i = end == std::string_view::npos ? p.size() : end + 2;
        continue;
      }
      if (!escape_line_bound(e) || (e == 'N' && i + 2 < p.size() && p[i + 2] == '{'))
        return false;
      i += 2;
    } else if (c == '[') {
      ++i;
      // A negated class takes in the line feed unless it lists it, so it is refused without
      // reading its members.
      if (i < p.size() && p[i] == '^')
        return false;
      bool first = true, escaped_member = false;
      for (;; first = false) {
        if (i >= p.size())
          return false;
        const uint8_t m = uint8_t(p[i]);
        if (m == ']' && !first) {
          ++i;
          break;
        }
        // Only the hyphen is consumed; the range's end is read as the next member. In "[a-z]" the
        // start 'a' lies above the line feed, so the range cannot reach down to it.
        if (m == '-' && !first && i + 1 < p.size() && p[i + 1] != ']') {
          // A range from an escape or a control byte may take in the line feed.
          if (escaped_member || uint8_t(p[i - 1]) <= '\n')
            return false;
          ++i;
          continue;
        }
        escaped_member = false;
        if (m == '\\') {
          if (i + 1 >= p.size() || p[i + 1] == 'Q' || !escape_line_bound(uint8_t(p[i + 1])))
            return false;
          // After an escape, p[i - 1] is not the range's real start: in "[\t-a]" it is 't', while
          // the range begins at 0x09 and includes the line feed.
          escaped_member = true;
          i += 2;
        } else if (m == '[' && i + 1 < p.size() && p[i + 1] == ':') {
          const size_t end = p.find(":]", i + 2);
          if (end == std::string_view::npos || !posix_line_bound(p.substr(i + 2, end - i - 2)))
            return false;
          escaped_member = true;
          i = end + 2;
        } else {
          if (m < '\n')
            return false;
          ++i;
        }
      }
    } else if (c == '(' && i + 1 < p.size() && p[i + 1] == '*') {
      return false;  // verbs and newline conventions
    } else if (c == '(' && i + 2 < p.size() && p[i + 1] == '?') {
      // Inline options: "s" lets '.' match a line feed.
      size_t j = i + 2;
      while (j < p.size() && (is_ascii_letter(uint8_t(p[j])) || p[j] == '-' || p[j] == '^')) ++j;
      // An 's' counts even after '-', as in "(?-s)", which errs towards false. In a named group
      // the scan stops at '<', so an 's' in the name does not matter.
      if (j < p.size() && (p[j] == ')' || p[j] == ':') &&
          p.substr(i + 2, j - i - 2).find('s') != std::string_view::npos)
        return false;
      i += 2;
    } else {
      ++i;
    }
  }
  return true;
}

}
