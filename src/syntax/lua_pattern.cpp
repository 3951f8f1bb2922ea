// Lua 5.4 string patterns ("#lua-match?" and "#gsub!" of the queries). Classes are ASCII only.
// Error codes: 1 pattern ends with "%", 2 a set lacks its "]", 3 "%b" lacks its two characters,
// 4 "%f" is not followed by "[", 5 a back-reference to a capture not closed (or "%0"), 6 a ")"
// closes no capture, 7 a capture left open, 8 more than 32 captures, 9 nesting too deep.
#include "syntax/query.h"

namespace syntax {

namespace {

constexpr char L_ESC = '%';
constexpr std::string_view SPECIALS = "^$*+?.([%-";

// Setting bit 32 maps "A" (65) to "a" (97), so one range test covers both cases. Bytes from 128 up
// stay above the range.
bool is_alpha(int c) { return (c | 32) >= 'a' && (c | 32) <= 'z'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_lower(int c) { return c >= 'a' && c <= 'z'; }
bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_cntrl(int c) { return c < 32 || c == 127; }
bool is_punct(int c) { return c > 32 && c < 127 && !is_alpha(c) && !is_digit(c); }
bool is_xdigit(int c) { return is_digit(c) || ((c | 32) >= 'a' && (c | 32) <= 'f'); }
int to_lower(int c) { return is_upper(c) ? c + 32 : c; }

// Goes through unsigned char so that bytes from 128 up do not turn negative in comparisons. The
// caller must have checked i against the length.
int uchar(std::string_view s, int64_t i) { return static_cast<unsigned char>(s[size_t(i)]); }

// Lengths are signed so that they compare directly with positions, for which -1 means no match.
int64_t plen(const Lua_Match_State &ms) { return int64_t(ms.pattern.size()); }
int64_t slen(const Lua_Match_State &ms) { return int64_t(ms.subject.size()); }

// Turns the digit character of a back-reference into a capture index: "1" gives 0, and "0" gives
// -1, which is refused like a capture that does not exist or is still open.
int check_capture(Lua_Match_State &ms, int l) {
  l -= '1';
  if (l < 0 || l >= ms.level || ms.captures[l].length == LUA_CAP_UNFINISHED) {
    ms.error = 5;
    return -1;
  }
  return l;
}

// Searches from the newest capture down, so a ")" closes the innermost one still open.
int capture_to_close(Lua_Match_State &ms) {
  int level = ms.level;
  for (level--; level >= 0; level--)
    if (ms.captures[level].length == LUA_CAP_UNFINISHED)
      return level;
  ms.error = 6;
  return -1;
}

// p is at the first of the two delimiters. With "()" on "(a(b))" the count goes 1, 2, 1, 0 and the
// result is 6, one past the last ")".
int64_t match_balance(Lua_Match_State &ms, int64_t s, int64_t p) {
  if (p + 1 >= plen(ms)) {
    ms.error = 3;
    return -1;
  }
  if (s >= slen(ms) || uchar(ms.subject, s) != uchar(ms.pattern, p))
    return -1;
  int b = uchar(ms.pattern, p), e = uchar(ms.pattern, p + 1);
  int cont = 1;
  while (++s < slen(ms)) {
    int c = uchar(ms.subject, s);
    // The closing character is tested first so that equal delimiters work: in a quoted text the
    // second quote closes instead of opening another level.
    if (c == e) {
      if (--cont == 0)
        return s + 1;
    } else if (c == b) {
      cont++;
    }
  }
  return -1;
}

int64_t match_capture(Lua_Match_State &ms, int64_t s, int l) {
  l = check_capture(ms, l);
  if (l < 0)
    return -1;
  int64_t len = ms.captures[l].length;
  // A length still negative after check_capture carries no text, so the reference matches the
  // empty string.
  if (len < 0)
    len = 0;
  if (slen(ms) - s >= len &&
      ms.subject.substr(size_t(ms.captures[l].start), size_t(len)) == ms.subject.substr(size_t(s), size_t(len)))
    return s + len;
  return -1;
}

}  // namespace

// cl is the character after "%". A capital class letter inverts the test, so "%D" matches anything
// but a digit.
bool lua_match_class(int c, int cl) {
  bool res;
  switch (to_lower(cl)) {
  case 'a': res = is_alpha(c); break;
  case 'c': res = is_cntrl(c); break;
  case 'd': res = is_digit(c); break;
  case 'g': res = c > 32 && c < 127; break;
  case 'l': res = is_lower(c); break;
  case 'p': res = is_punct(c); break;
  case 's': res = is_space(c); break;
  case 'u': res = is_upper(c); break;
  case 'w': res = is_alpha(c) || is_digit(c); break;
  case 'x': res = is_xdigit(c); break;
  // Returns before the inversion below: an escaped character that names no class stands for
  // itself, as "%." for a dot.
  default: return cl == c;
  }
  if (is_upper(cl))
    res = !res;
  return res;
}

// Returns the position just past one pattern item, leaving its quantifier: for "[a-z]+" from 0 the
// result is 5. A malformed item sets ms.error and gives -1.
int64_t lua_class_end(Lua_Match_State &ms, int64_t p) {
  if (p >= plen(ms))
    return p;
  char c = ms.pattern[size_t(p++)];
  if (c == L_ESC) {
    if (p >= plen(ms)) {
      ms.error = 1;
      return -1;
    }
    return p + 1;
  }
  if (c == '[') {
    if (p < plen(ms) && ms.pattern[size_t(p)] == '^')
      p++;
    // The first member is consumed before the test for "]", so "[]]" is a set holding "]". The
    // loop condition also lets p reach the end, where the next pass reports the missing bracket.
    do {
      if (p >= plen(ms)) {
        ms.error = 2;
        return -1;
      }
      char cc = ms.pattern[size_t(p++)];
      if (cc == L_ESC && p < plen(ms))
        p++;
    } while (p >= plen(ms) || ms.pattern[size_t(p)] != ']');
    return p + 1;
  }
  return p;
}

bool lua_match_bracket(Lua_Match_State &ms, int c, int64_t p, int64_t ec) {
  // p at "[", ec at the closing "]".
  bool sig = true;
  if (uchar(ms.pattern, p + 1) == '^') {
    sig = false;
    p++;
  }
  while (++p < ec) {
    if (uchar(ms.pattern, p) == L_ESC) {
      p++;
      if (lua_match_class(c, uchar(ms.pattern, p)))
        return sig;
    } else if (p + 2 < ec && uchar(ms.pattern, p + 1) == '-') {
      if (uchar(ms.pattern, p) <= c && c <= uchar(ms.pattern, p + 2))
        return sig;
      p += 2;
    } else if (uchar(ms.pattern, p) == c) {
      return sig;
    }
  }
  return !sig;
}

// ep is the result of lua_class_end for p, so for a set ep - 1 is its closing bracket. At the end
// of the subject nothing matches, not even ".".
bool lua_single_match(Lua_Match_State &ms, int64_t s, int64_t p, int64_t ep) {
  if (s >= slen(ms))
    return false;
  int c = uchar(ms.subject, s);
  switch (ms.pattern[size_t(p)]) {
  case '.': return true;
  case L_ESC: return lua_match_class(c, uchar(ms.pattern, p + 1));
  case '[': return lua_match_bracket(ms, c, p, ep - 1);
  default: return uchar(ms.pattern, p) == c;
  }
}

// Counts the longest run first, then tries the rest of the pattern after ever shorter runs. For
// "a*ab" on "aab" a run of 2 fails, a run of 1 succeeds and the match ends at 3.
int64_t lua_max_expand(Lua_Match_State &ms, int64_t s, int64_t p, int64_t ep) {
  int64_t i = 0;
  while (lua_single_match(ms, s + i, p, ep)) i++;
  while (i >= 0) {
    int64_t res = lua_do_match(ms, s + i, ep + 1);
    // An error also ends the search, since a shorter run must not hide it.
    if (res != -1 || ms.error)
      return res;
    i--;
  }
  return -1;
}

// Tries the rest of the pattern first and takes one more character only when that fails, which
// gives the shortest run.
int64_t lua_min_expand(Lua_Match_State &ms, int64_t s, int64_t p, int64_t ep) {
  for (;;) {
    int64_t res = lua_do_match(ms, s, ep + 1);
    if (res != -1 || ms.error)
      return res;
    if (lua_single_match(ms, s, p, ep))
      s++;
    else
      return -1;
  }
}

// Matches the whole rest of the pattern from inside the call, so that a failure can drop the
// capture again before the caller tries another way.
int64_t lua_start_capture(Lua_Match_State &ms, int64_t s, int64_t p, int64_t what) {
  if (ms.level >= LUA_MAX_CAPTURES) {
    ms.error = 8;
    return -1;
  }
  ms.captures[ms.level].start = s;
  ms.captures[ms.level].length = what;
  ms.level++;
  int64_t res = lua_do_match(ms, s, p);
  if (res == -1)
    ms.level--;
  return res;
}

int64_t lua_end_capture(Lua_Match_State &ms, int64_t s, int64_t p) {
  int l = capture_to_close(ms);
  if (l < 0)
    return -1;
  ms.captures[l].length = s - ms.captures[l].start;
  int64_t res = lua_do_match(ms, s, p);
  // Reopens the capture so that backtracking can close it at another position.
  if (res == -1)
    ms.captures[l].length = LUA_CAP_UNFINISHED;
  return res;
}

// Returns the end of the match of the pattern from p at s, or -1 for no match or an error;
// ms.error tells the two apart. Plain items advance in the loop, while captures and quantifiers
// recurse for the rest of the pattern.
int64_t lua_do_match(Lua_Match_State &ms, int64_t s, int64_t p) {
  // The budget falls by one per nested call and is given back on return, so it limits nesting and
  // not the total work.
  if (ms.depth-- <= 1) {
    ms.error = 9;
    ms.depth++;
    return -1;
  }
  for (;;) {
    if (p >= plen(ms))
      break;
    char pc = ms.pattern[size_t(p)];
    if (pc == '(') {
      if (p + 1 < plen(ms) && ms.pattern[size_t(p + 1)] == ')')
        s = lua_start_capture(ms, s, p + 2, LUA_CAP_POSITION);
      else
        s = lua_start_capture(ms, s, p + 1, LUA_CAP_UNFINISHED);
      // s already holds the outcome for the whole remaining pattern, so nothing is left to match
      // here.
      break;
    }
    if (pc == ')') {
      s = lua_end_capture(ms, s, p + 1);
      break;
    }
    // Only a "$" in last place is an anchor; elsewhere it is matched as an ordinary character.
    if (pc == '$' && p + 1 == plen(ms)) {
      if (s != slen(ms))
        s = -1;
      break;
    }
    if (pc == L_ESC && p + 1 < plen(ms)) {
      char n = ms.pattern[size_t(p + 1)];
      if (n == 'b') {
        s = match_balance(ms, s, p + 2);
        if (s != -1) {
          p += 4;
          continue;
        }
        break;
      }
      if (n == 'f') {
        p += 2;
        if (p >= plen(ms) || ms.pattern[size_t(p)] != '[') {
          ms.error = 4;
          s = -1;
          break;
        }
        int64_t ep = lua_class_end(ms, p);
        if (ep < 0) {
          s = -1;
          break;
        }
        // Both ends of the subject count as a zero byte. "%f[%w]" matches at the start of "the"
        // because 0 is outside the set and "t" is in it; s does not move.
        int prev = s == 0 ? 0 : uchar(ms.subject, s - 1);
        int cur = s < slen(ms) ? uchar(ms.subject, s) : 0;
        if (!lua_match_bracket(ms, prev, p, ep - 1) && lua_match_bracket(ms, cur, p, ep - 1)) {
          p = ep;
          continue;
        }
        s = -1;
        break;
      }
      if (is_digit(uchar(ms.pattern, p + 1))) {
        s = match_capture(ms, s, uchar(ms.pattern, p + 1));
        if (s != -1) {
          p += 2;
          continue;
        }
        break;
      }
    }
    // Default: a single character class with an optional quantifier.
    int64_t ep = lua_class_end(ms, p);
    if (ep < 0) {
      s = -1;
      break;
    }
    char q = ep < plen(ms) ? ms.pattern[size_t(ep)] : 0;
    // The item does not match here. Quantifiers that allow zero repetitions skip it, while "+" or
    // no quantifier fails.
    if (!lua_single_match(ms, s, p, ep)) {
      if (q == '*' || q == '?' || q == '-') {
        p = ep + 1;
        continue;
      }
      s = -1;
      break;
    }
    if (q == '?') {
      // Tries with the optional character first; if the rest then fails, the loop goes on without
      // it.
      int64_t res = lua_do_match(ms, s + 1, ep + 1);
      if (res != -1 || ms.error) {
        s = res;
        break;
      }
      p = ep + 1;
      continue;
    }
    if (q == '+') {
      // One character has already matched, so the run starts behind it and may be empty.
      s = lua_max_expand(ms, s + 1, p, ep);
      break;
    }
    if (q == '*') {
      s = lua_max_expand(ms, s, p, ep);
      break;
    }
    if (q == '-') {
      s = lua_min_expand(ms, s, p, ep);
      break;
    }
    s++;
    p = ep;
  }
  // Every way out of the loop is a break, so that the depth taken above is restored here.
  ms.depth++;
  return s;
}

// Walks the pattern once without a subject and returns the first error code, or 0. Code 9 cannot
// arise, since nesting is only counted while matching.
uint8_t lua_validate(std::string_view pattern) {
  Lua_Match_State ms;
  ms.pattern = pattern;
  int64_t p = 0;
  if (!pattern.empty() && pattern[0] == '^')
    p = 1;
  int open = 0, total = 0;
  // Back-references are checked against this: "(a)%1" passes, but "(a%1)" gives 5 because capture
  // 1 is still open.
  std::vector<bool> closed;  // per capture opened so far
  std::vector<int> stack;
  while (p < plen(ms)) {
    char c = pattern[size_t(p)];
    if (c == '(') {
      if (++total > LUA_MAX_CAPTURES)
        return 8;
      closed.push_back(false);
      if (p + 1 < plen(ms) && pattern[size_t(p + 1)] == ')') {
        closed.back() = true;
        p += 2;
        continue;
      }
      stack.push_back(int(closed.size()) - 1);
      open++;
      p++;
      continue;
    }
    if (c == ')') {
      if (stack.empty())
        return 6;
      closed[size_t(stack.back())] = true;
      stack.pop_back();
      open--;
      p++;
      continue;
    }
    if (c == '$' && p + 1 == plen(ms)) {
      p++;
      continue;
    }
    if (c == L_ESC && p + 1 < plen(ms)) {
      char n = pattern[size_t(p + 1)];
      if (n == 'f') {
        p += 2;
        if (p >= plen(ms) || pattern[size_t(p)] != '[')
          return 4;
        int64_t ep = lua_class_end(ms, p);
        if (ep < 0)
          return ms.error;
        p = ep;
        continue;
      }
      if (n == 'b') {
        if (p + 3 >= plen(ms))
          return 3;
        p += 4;
        continue;
      }
      if (is_digit(uchar(pattern, p + 1))) {
        int l = pattern[size_t(p + 1)] - '1';
        if (l < 0 || l >= int(closed.size()) || !closed[size_t(l)])
          return 5;
        p += 2;
        continue;
      }
    }
    int64_t ep = lua_class_end(ms, p);
    if (ep < 0)
      return ms.error;
    p = ep;
    if (p < plen(ms)) {
      char q = pattern[size_t(p)];
      // Only single items take a quantifier. After a group, "%b", "%f" or a back-reference, such a
      // character is read as an item of its own, as lua_do_match does.
      if (q == '*' || q == '+' || q == '-' || q == '?')
        p++;
    }
  }
  if (open > 0)
    return 7;
  return 0;
}

namespace {

// Whether a finished match leaves a capture open: that counts as no match.
bool open_capture(const Lua_Match_State &ms) {
  for (int i = 0; i < ms.level; i++)
    if (ms.captures[i].length == LUA_CAP_UNFINISHED)
      return true;
  return false;
}

}  // namespace

bool lua_find(std::string_view pattern, std::string_view text) {
  bool anchor = !pattern.empty() && pattern[0] == '^';
  Lua_Match_State ms;
  ms.subject = text;
  ms.pattern = pattern;
  // Includes the position after the last character, so that an empty pattern or "$" can match
  // there.
  for (int64_t s = 0; s <= int64_t(text.size()); s++) {
    // Captures and depth are reset for each start, as an earlier attempt may have used them.
    ms.level = 0;
    ms.depth = LUA_MAX_DEPTH;
    int64_t e = lua_do_match(ms, s, anchor ? 1 : 0);
    if (ms.error)
      return false;
    if (e != -1)
      return !open_capture(ms);
    if (anchor)
      break;
  }
  return false;
}

// Replaces all matches from left to right; an error at any point returns the text unchanged,
// dropping replacements already made. An empty pattern with "-" turns "ab" into "-a-b-".
std::string lua_gsub(std::string_view text, std::string_view pattern, std::string_view replacement) {
  bool anchor = !pattern.empty() && pattern[0] == '^';
  Lua_Match_State ms;
  ms.subject = text;
  ms.pattern = pattern;
  std::string out;
  int64_t s = 0, last = -1;
  int64_t n = int64_t(text.size());
  for (;;) {
    ms.level = 0;
    ms.depth = LUA_MAX_DEPTH;
    int64_t e = lua_do_match(ms, s, anchor ? 1 : 0);
    if (e != -1 && open_capture(ms))
      ms.error = 7;
    if (ms.error)
      return std::string(text);
    // Skips an empty match where the last one ended. Without this, "%w*" on "abc" would replace
    // once for the word and again at its end.
    if (e != -1 && e != last) {
      for (size_t i = 0; i < replacement.size(); i++) {
        char c = replacement[i];
        // A "%" at the very end of the replacement is copied as it is.
        if (c != L_ESC || i + 1 >= replacement.size()) {
          out += c;
          continue;
        }
        char d = replacement[++i];
        if (d == '0') {
          out.append(text.substr(size_t(s), size_t(e - s)));
        } else if (is_digit(d)) {
          int l = d - '1';
          // Without captures, "%1" stands for the whole match, like "%0".
          if (l == 0 && ms.level == 0)
            out.append(text.substr(size_t(s), size_t(e - s)));
          else if (l < ms.level && ms.captures[l].length >= 0)
            out.append(text.substr(size_t(ms.captures[l].start), size_t(ms.captures[l].length)));
        } else {
          out += d;
        }
      }
      s = last = e;
    } else if (s < n) {
      out += text[size_t(s++)];
    } else {
      break;
    }
    if (anchor)
      break;
  }
  // Copies what follows the single attempt of an anchored pattern; otherwise the loop has already
  // consumed the text.
  if (s < n)
    out.append(text.substr(size_t(s)));
  return out;
}

}
