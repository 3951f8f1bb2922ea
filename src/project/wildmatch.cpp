#include "project/wildmatch.h"

#include <cstring>

namespace project {

namespace {

bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_alpha(unsigned char c) { return is_upper(c) || is_lower(c); }
unsigned char to_lower(unsigned char c) { return is_upper(c) ? c + ('a' - 'A') : c; }
unsigned char to_upper(unsigned char c) { return is_lower(c) ? c - ('a' - 'A') : c; }
bool is_glob_special(unsigned char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

// A class name between "[:" and ":]"; -1 for a name not in the list.
int class_member(std::string_view name, unsigned char c, bool ignore_case) {
  if (name == "alnum")
    return is_alpha(c) || is_digit(c);
  if (name == "alpha")
    return is_alpha(c);
  if (name == "blank")
    return c == ' ' || c == '\t';
  if (name == "cntrl")
    return c < 0x20 || c == 0x7F;
  if (name == "digit")
    return is_digit(c);
  if (name == "graph")
    return c >= 0x21 && c <= 0x7E;
  if (name == "lower")
    return is_lower(c);
  if (name == "print")
    return c >= 0x20 && c <= 0x7E;
  if (name == "punct")
    return c >= 0x21 && c <= 0x7E && !is_alpha(c) && !is_digit(c);
  if (name == "space")
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
  if (name == "upper")
    return is_upper(c) || (ignore_case && is_lower(c));
  if (name == "xdigit")
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  return -1;
}

struct Wild {
  std::string_view pattern;
  std::string_view text;
  bool ignore_case;
  // Where the caller started: a "**" there counts as standing at the start of the pattern, as in
  // git, which hands its matcher the pattern after the literal prefix it compared itself.
  size_t start;
  size_t &steps;
  mutable size_t depth = 0;

  // The end of either string reads as a NUL byte, as in the C strings the format was made for.
  unsigned char pat(size_t i) const { return i < pattern.size() ? (unsigned char)pattern[i] : 0; }
  unsigned char txt(size_t i) const { return i < text.size() ? (unsigned char)text[i] : 0; }
  unsigned char fold(unsigned char c) const { return ignore_case ? to_lower(c) : c; }
  bool slash_after(size_t t) const { return t < text.size() && text.find('/', t) != std::string_view::npos; }

  Wild_Result match(size_t p, size_t t) const;
  bool class_matches(size_t &p, unsigned char t_ch, Wild_Result &abort) const;
};

// `p` is at the '['; on return it is at the closing ']'. False with `abort` set ends the match.
bool Wild::class_matches(size_t &p, unsigned char t_ch, Wild_Result &abort) const {
  unsigned char p_ch = pat(++p);
  bool negated = p_ch == '!' || p_ch == '^';
  if (negated)
    p_ch = pat(++p);
  unsigned char prev_ch = 0;
  bool matched = false;
  do {
    if (!p_ch) {
      abort = Wild_Result::Abort_All;
      return false;
    }
    if (p_ch == '\\') {
      p_ch = pat(++p);
      if (!p_ch) {
        abort = Wild_Result::Abort_All;
        return false;
      }
      if (t_ch == p_ch)
        matched = true;
    } else if (p_ch == '-' && prev_ch && pat(p + 1) && pat(p + 1) != ']') {
      p_ch = pat(++p);
      if (p_ch == '\\') {
        p_ch = pat(++p);
        if (!p_ch) {
          abort = Wild_Result::Abort_All;
          return false;
        }
      }
      if (t_ch <= p_ch && t_ch >= prev_ch)
        matched = true;
      else if (ignore_case && is_lower(t_ch)) {
        unsigned char upper = to_upper(t_ch);
        if (upper <= p_ch && upper >= prev_ch)
          matched = true;
      }
      p_ch = 0;  // a range leaves no previous member
    } else if (p_ch == '[' && pat(p + 1) == ':') {
      size_t s = p + 2, q = s;
      while (pat(q) && pat(q) != ']') q++;
      if (!pat(q)) {
        abort = Wild_Result::Abort_All;
        return false;
      }
      if (q == s || pat(q - 1) != ':') {
        // No ":]": the '[' is a plain member and the scan goes on after it.
        p_ch = '[';
        if (t_ch == p_ch)
          matched = true;
      } else {
        p = q;
        int member = class_member(pattern.substr(s, q - 1 - s), t_ch, ignore_case);
        if (member < 0) {
          abort = Wild_Result::Abort_All;
          return false;
        }
        if (member)
          matched = true;
        p_ch = 0;
      }
    } else if (t_ch == p_ch) {
      matched = true;
    }
    prev_ch = p_ch;
    p_ch = pat(++p);
  } while (p_ch != ']');
  if (matched == negated || t_ch == '/') {
    abort = Wild_Result::No_Match;
    return false;
  }
  return true;
}

Wild_Result Wild::match(size_t p, size_t t) const {
  if (steps == 0 || depth >= MAX_WILD_DEPTH) {
    steps = 0;  // once over, every call still running gives up at once
    return Wild_Result::Abort_All;
  }
  steps--;
  struct Nest {
    size_t &depth;
    explicit Nest(size_t &d) : depth(d) { depth++; }
    ~Nest() { depth--; }
  } nest(depth);
  for (unsigned char p_ch; (p_ch = pat(p)) != 0; t++, p++) {
    unsigned char t_ch = txt(t);
    if (t_ch == 0 && p_ch != '*')
      return Wild_Result::Abort_All;
    t_ch = fold(t_ch);
    p_ch = fold(p_ch);
    switch (p_ch) {
    case '\\':
      // The escaped byte compares as it is; a backslash at the end compares NUL and fails.
      p_ch = pat(++p);
      if (t_ch != p_ch)
        return Wild_Result::No_Match;
      continue;
    default:
      if (t_ch != p_ch)
        return Wild_Result::No_Match;
      continue;
    case '?':
      if (t_ch == '/')
        return Wild_Result::No_Match;
      continue;
    case '[': {
      Wild_Result abort = Wild_Result::No_Match;
      if (!class_matches(p, t_ch, abort))
        return abort;
      continue;
    }
    case '*': break;
    }
    bool match_slash = false;
    if (pat(++p) == '*') {
      size_t first = p - 1;
      while (pat(++p) == '*') {}
      if ((first == start || pat(first - 1) == '/') &&
          (pat(p) == 0 || pat(p) == '/' || (pat(p) == '\\' && pat(p + 1) == '/'))) {
        // "x/**/y" also matches "x/y": try the rest with "**/" matching nothing first.
        if (pat(p) == '/' && match(p + 1, t) == Wild_Result::Match)
          return Wild_Result::Match;
        match_slash = true;
      }
    }
    if (pat(p) == 0) {
      if (!match_slash && slash_after(t))
        return Wild_Result::Abort_To_Double_Star;
      return Wild_Result::Match;
    }
    if (!match_slash && pat(p) == '/') {
      size_t slash = t < text.size() ? text.find('/', t) : std::string_view::npos;
      if (slash == std::string_view::npos)
        return Wild_Result::Abort_All;
      t = slash;  // the loop's step consumes the '/' on both sides
      continue;
    }
    for (;;) {
      if (t_ch == 0)
        break;
      if (!is_glob_special(pat(p))) {
        // What lies before the next literal byte belongs to the star.
        unsigned char want = fold(pat(p));
        while ((t_ch = txt(t)) != 0 && (match_slash || t_ch != '/')) {
          t_ch = fold(t_ch);
          if (t_ch == want)
            break;
          t++;
        }
        if (t_ch != want)
          return match_slash ? Wild_Result::Abort_All : Wild_Result::Abort_To_Double_Star;
      }
      Wild_Result r = match(p, t);
      if (r != Wild_Result::No_Match) {
        if (!match_slash || r != Wild_Result::Abort_To_Double_Star)
          return r;
      } else if (!match_slash && t_ch == '/') {
        return Wild_Result::Abort_To_Double_Star;
      }
      t_ch = txt(++t);
    }
    return Wild_Result::Abort_All;
  }
  return t < text.size() ? Wild_Result::No_Match : Wild_Result::Match;
}

}

Wild_Result dowild_bounded(std::string_view pattern, size_t p, std::string_view text, size_t t, bool ignore_case,
                           size_t &steps) {
  return Wild{pattern, text, ignore_case, p, steps}.match(p, t);
}

Wild_Result dowild(std::string_view pattern, size_t p, std::string_view text, size_t t, bool ignore_case) {
  size_t steps = size_t(-1);
  return dowild_bounded(pattern, p, text, t, ignore_case, steps);
}

}
