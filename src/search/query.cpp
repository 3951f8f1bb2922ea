/*
 * Turns the user's pattern and options into a Search_Query and runs its literal finder. Plain text
 * normally becomes a single literal, while expressions, and caseless text with non-ASCII
 * characters, go through PCRE2 and then the planner. Such a query can hold a main expression, a
 * variant for resuming inside a search, and one literal or a literal set. A failed compile
 * destroys the partly built query and returns the error in its place.
 */
#include "search/query.h"

#include <unicode/uset.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/utf8.h"
#include "search/byte_freq.h"
#include "search/plan.h"
#include "text/encoding.h"

namespace search {

// Built once, on first use, and returned as a bracketed class so that it can be placed inside
// other expressions.
const std::string &word_class() {
  // PCRE2 has no Numeric_Type property: those characters are listed, from ICU's tables.
  static const std::string cls = [] {
    std::string out = "[\\p{L}\\p{Nd}_";
    UErrorCode err = U_ZERO_ERROR;
    USet *digits = uset_openPattern(u"[:Numeric_Type=Digit:]", -1, &err);
    if (U_SUCCESS(err)) {
      for (int32_t i = 0, n = uset_getItemCount(digits); i < n; ++i) {
        UChar32 lo = 0, hi = 0;
        if (uset_getItem(digits, i, &lo, &hi, nullptr, 0, &err) != 0 || U_FAILURE(err))
          break;
        char range[32];
        // A single character uses the first format and leaves the second argument unread, which
        // printf allows. The range 0xB2 to 0xB3 is written as \x{B2}-\x{B3}; the longest range
        // takes 21 characters.
        std::snprintf(range, sizeof range, lo == hi ? "\\x{%X}" : "\\x{%X}-\\x{%X}", unsigned(lo), unsigned(hi));
        out += range;
      }
    }
    uset_close(digits);
    return out + "]";
  }();
  return cls;
}

namespace {

struct Match_Data_Deleter {
  void operator()(pcre2_match_data *md) const { pcre2_match_data_free(md); }
};

}

bool is_word_character(char32_t c) {
  if (c < 0x80)
    return c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  // Surrogates and values above 0x10FFFF have no UTF-8 form, so they are rejected before encoding.
  if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
    return false;
  // The compiled class is shared by all threads and kept for the life of the process. Match data
  // is written by each match, so every thread has its own.
  static Regex *const cls = regex_new(word_class());
  thread_local std::unique_ptr<pcre2_match_data, Match_Data_Deleter> md(
      pcre2_match_data_create_from_pattern(cls->code, nullptr));
  char bytes[4];
  const size_t n = size_t(base::encode_utf8(bytes, c) - bytes);
  return regex_exec(*cls, std::string_view(bytes, n), 0, PCRE2_ANCHORED, md.get(), nullptr) >= 0;
}

// Holds unless a word character stands on both sides.
static std::string word_boundary() {
  const std::string &w = word_class();
  // Unlike \b, this also holds between two non-word characters, so a whole-word search for "++"
  // can match between spaces.
  return "(?:(?<!" + w + ")|(?!" + w + "))";
}

// Copies the pattern, replacing each \G outside classes and quotations by "(?!)", which never
// matches. Alternatives without \G keep working, and `changed` tells the caller whether a second
// expression is needed.
Rewritten without_start_anchor(std::string_view p) {
  Rewritten out;
  out.pattern.reserve(p.size());
  bool in_class = false;
  for (size_t i = 0; i < p.size();) {
    const char c = p[i];
    // Escapes are consumed in pairs, so an escaped backslash followed by 'G' is not mistaken for
    // \G.
    if (c == '\\' && i + 1 < p.size()) {
      const char e = p[i + 1];
      if (e == 'Q') {  // a quotation runs to \E or the end
        const size_t end = p.find("\\E", i + 2);
        const size_t stop = end == std::string_view::npos ? p.size() : end + 2;
        out.pattern.append(p.substr(i, stop - i));
        i = stop;
        continue;
      }
      if (e == 'G' && !in_class) {
        out.pattern.append("(?!)");
        out.changed = true;
      } else {
        out.pattern.append(p.substr(i, 2));
      }
      i += 2;
      continue;
    }
    if (!in_class && c == '[') {
      in_class = true;
      out.pattern.push_back(c), ++i;
      if (i < p.size() && p[i] == '^')
        out.pattern.push_back(p[i++]);
      if (i < p.size() && p[i] == ']')
        out.pattern.push_back(p[i++]);  // a leading ']' is a member
      continue;
    }
    if (in_class && c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
      const size_t end = p.find(":]", i + 2);
      // The name is copied whole, since the ']' that ends it would otherwise appear to close the
      // class.
      if (end != std::string_view::npos) {
        out.pattern.append(p.substr(i, end + 2 - i));
        i = end + 2;
        continue;
      }
    }
    if (in_class && c == ']')
      in_class = false;
    out.pattern.push_back(c), ++i;
  }
  return out;
}

std::string regex_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char ch : text) {
    const uint8_t c = uint8_t(ch);
    // Letters and digits stay bare because a backslash could give them a special meaning; bytes of
    // non-ASCII characters pass through unchanged. "a.b c" becomes "a\.b c".
    if (c < 0x80 && !is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '\n' && c != ' ')
      out.push_back('\\');
    out.push_back(ch);
  }
  return out;
}

static std::string pcre2_message(int error_code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(error_code, buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(reinterpret_cast<const char *>(buffer), size_t(n));
}

// Takes over the query and destroys it with any expression already stored in it, so callers must
// return at once.
static Compiled failure(Search_Query *query, int error_code, int offset) {
  query_destroy(query);
  Compiled out;
  out.error = {pcre2_message(error_code), offset, true};
  return out;
}

static Compiled compile_expression(Search_Query *q, std::string_view pattern) {
  const Search_Options o = q->options;
  const uint32_t flags = QUERY_COMPILE_OPTIONS | (o.case_sensitive ? 0 : PCRE2_CASELESS);
  // The pattern is compiled alone first, even for whole words. Error offsets then refer to the
  // user's text, and "a)(b" is rejected although the wrapper's parentheses would balance it.
  Regex_Compiled c = regex_compile(pattern, flags);
  if (c.error_code != 0)
    return failure(q, c.error_code, c.error_offset);
  std::string compiled(pattern);
  if (o.whole_word) {
    regex_free_code(c.regex);
    const std::string boundary = word_boundary();
    // The \E closes a quotation the pattern left open, which would otherwise swallow the closing
    // parenthesis and the boundary.
    compiled = boundary + "(?:" + std::string(pattern) + "\\E)" + boundary;
    c = regex_compile(compiled, flags);
    if (c.error_code != 0)
      return failure(q, c.error_code, int(pattern.size()));
  }
  q->expression = c.regex;
  // \G holds where a search begins, not where the scanner resumes matching inside one.
  if (const Rewritten restart = without_start_anchor(compiled); restart.changed) {
    const Regex_Compiled r = regex_compile(restart.pattern, flags);
    if (r.error_code != 0)
      return failure(q, r.error_code, int(pattern.size()));
    q->restart_expression = r.regex;
  }
  q->line_bound = expression_line_bound(pattern);

  // Planning uses the unwrapped pattern: the added boundaries have zero width and move no literal,
  // but their groups would hide the literals from the reader.
  Regex_Plan planned = plan_regex(pattern, !o.case_sensitive);
  q->plan = planned.plan;
  q->max_prefix = planned.max_prefix;
  q->multi = planned.literals.size() >= 2;
  for (const std::string &l : planned.literals) q->max_literal_len = std::max(q->max_literal_len, int(l.size()));
  if (planned.literals.size() == 1) {
    q->literal = literal_init(planned.literals[0], !o.case_sensitive);
  } else if (q->multi) {
    std::vector<std::string_view> views(planned.literals.begin(), planned.literals.end());
    q->teddy = teddy_init(views, !o.case_sensitive);
  }
  // Every hit of a set is confirmed by the wrapped expression; a single literal's boundaries are
  // tested by the scanner.
  if (q->plan == Search_Plan::Literal_Set && o.whole_word)
    q->plan = Search_Plan::Bounded_Prefilter;
  return {Query_Ptr(q), {}};
}

Compiled compile(std::string_view pattern, Search_Options options) {
  auto *q = new Search_Query;
  q->options = options;
  if (options.regex)
    return compile_expression(q, pattern);
  // Ignoring the case of non-ASCII text takes PCRE2's Unicode case folding.
  // Text that is not UTF-8 (a selection holding a stray byte) cannot be an expression: it is
  // searched as bytes, ignoring the case of its ASCII letters only.
  const bool non_ascii = std::any_of(pattern.begin(), pattern.end(), [](char c) { return uint8_t(c) >= 0x80; });
  if (!pattern.empty() && !options.case_sensitive && non_ascii && text::utf8_well_formed(pattern))
    return compile_expression(q, regex_escape(pattern));
  // A literal match has the pattern's own bytes, so it holds a line feed only if the pattern does.
  q->line_bound = pattern.find('\n') == std::string_view::npos;
  q->plan = pattern.empty() ? Search_Plan::Empty : Search_Plan::One_Literal;
  q->max_literal_len = int(pattern.size());
  if (!pattern.empty())
    q->literal = literal_init(pattern, !options.case_sensitive);
  return {Query_Ptr(q), {}};
}

void query_destroy(Search_Query *query) {
  if (!query)
    return;
  // The expressions go first, because their pointers live in the query.
  regex_free_code(query->expression);
  regex_free_code(query->restart_expression);
  delete query;
}

// Needs a query whose plan has literals; under Empty or Regex_Only neither finder has been set up.
// A miss in the single-literal search returns start -1 with length 0.
Finder_Hit finder_find(const Search_Query &q, Bytes data, int64_t from) {
  if (q.multi)
    return teddy_find(q.teddy, data, from);
  const int64_t start = literal_find(q.literal, data, from);
  return {start, start < 0 ? 0 : int64_t(q.literal.needle.size())};
}

}
