#include "search/query.h"

#include <algorithm>
#include <vector>

#include "search/byte_freq.h"
#include "search/plan.h"

namespace search {

// Holds unless a word character (letter, decimal digit, underscore) stands on both sides.
static constexpr std::string_view WORD_BOUNDARY = "(?:(?<![\\p{L}\\p{Nd}_])|(?![\\p{L}\\p{Nd}_]))";

std::string regex_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char ch : text) {
    const uint8_t c = uint8_t(ch);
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

static Compiled failure(Search_Query *query, int error_code, int offset) {
  query_destroy(query);
  Compiled out;
  out.error = {pcre2_message(error_code), offset, true};
  return out;
}

static Compiled compile_expression(Search_Query *q, std::string_view pattern) {
  const Search_Options o = q->options;
  const uint32_t flags = QUERY_COMPILE_OPTIONS | (o.case_sensitive ? 0 : PCRE2_CASELESS);
  Regex_Compiled c = regex_compile(pattern, flags);
  if (c.error_code != 0)
    return failure(q, c.error_code, c.error_offset);
  if (o.whole_word) {
    regex_free_code(c.regex);
    std::string wrapped;
    wrapped.append(WORD_BOUNDARY).append("(?:").append(pattern).append("\\E)").append(WORD_BOUNDARY);
    c = regex_compile(wrapped, flags);
    if (c.error_code != 0)
      return failure(q, c.error_code, int(pattern.size()));
  }
  q->expression = c.regex;

  Regex_Plan planned = plan_regex(pattern, !o.case_sensitive);
  q->plan = planned.plan;
  q->max_prefix = planned.max_prefix;
  q->multi = planned.literals.size() >= 2;
  for (const std::string &l : planned.literals)
    q->max_literal_len = std::max(q->max_literal_len, int(l.size()));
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
  const bool non_ascii = std::any_of(pattern.begin(), pattern.end(), [](char c) { return uint8_t(c) >= 0x80; });
  if (!pattern.empty() && !options.case_sensitive && non_ascii)
    return compile_expression(q, regex_escape(pattern));
  q->plan = pattern.empty() ? Search_Plan::Empty : Search_Plan::One_Literal;
  q->max_literal_len = int(pattern.size());
  if (!pattern.empty())
    q->literal = literal_init(pattern, !options.case_sensitive);
  return {Query_Ptr(q), {}};
}

void query_destroy(Search_Query *query) {
  if (!query)
    return;
  regex_free_code(query->expression);
  delete query;
}

Finder_Hit finder_find(const Search_Query &q, Bytes data, int64_t from) {
  if (q.multi)
    return teddy_find(q.teddy, data, from);
  const int64_t start = literal_find(q.literal, data, from);
  return {start, start < 0 ? 0 : int64_t(q.literal.needle.size())};
}

}
