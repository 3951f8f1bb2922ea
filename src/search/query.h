// A compiled text search: the pattern, its three options and the decision of how it runs (one
// literal, a set of literals, or a regular expression guarded by a literal prefilter).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "search/literal.h"
#include "search/regex.h"
#include "search/teddy.h"

namespace search {

struct Search_Options {
  bool regex = false;           // the pattern is a regular expression, otherwise literal text
  bool case_sensitive = false;  // when false, matching ignores case
  bool whole_word = false;      // a match must not start or end inside a word
};

enum class Search_Plan : uint8_t {
  Empty = 0,                // literal mode with an empty pattern; never matches
  One_Literal = 1,          // the Literal finder alone
  Literal_Set = 2,          // the Teddy finder alone
  Bounded_Prefilter = 3,    // literal hits, then the expression at most max_prefix bytes before each
  Unbounded_Prefilter = 4,  // the expression, only while a literal still occurs ahead
  Regex_Only = 5,           // the expression alone
};

// Offsets at or above this are unbounded; sums saturate here.
constexpr int64_t UNBOUNDED_OFFSET = (int64_t(1) << 61) - 1;

// Immutable after compilation: one query may be shared by scanners on several threads.
struct Search_Query {
  Search_Options options;
  Search_Plan plan = Search_Plan::Empty;
  Literal literal;  // used when multi is false
  Teddy teddy;      // used when multi is true
  bool multi = false;
  int max_literal_len = 0;  // longest chosen literal (the pattern length in literal mode)
  int64_t max_prefix = 0;   // largest offset of a chosen literal from the start of a match
  Regex expression;         // all zero when no expression was compiled
  // The expression with every \G made to fail, for match attempts that do not begin where the
  // search began; all zero when the pattern has no \G.
  Regex restart_expression;
  // No match can hold a line feed and none depends on where the search began, so a search
  // restarted at a line start finds the same matches as one from the start of the text.
  bool line_bound = false;
};

struct Search_Error {
  std::string message;  // PCRE2's own wording
  int offset = 0;       // position of the error in the pattern
  bool failed = false;
};

void query_destroy(Search_Query *query);

struct Query_Deleter {
  void operator()(Search_Query *query) const { query_destroy(query); }
};
using Query_Ptr = std::unique_ptr<Search_Query, Query_Deleter>;

// Exactly one of the two is meaningful: a query with a zeroed error, or no query and `failed` set.
struct Compiled {
  Query_Ptr query;
  Search_Error error;
};

Compiled compile(std::string_view pattern, Search_Options options);

// Literal text as an expression: a backslash before every ASCII byte that is not a letter, digit,
// line feed or space.
std::string regex_escape(std::string_view text);

// The character class of word characters, for whole-word matching: letters, decimal digits,
// characters whose Numeric_Type is Digit (superscript, subscript and circled digits) and '_'.
// The boundary expression of whole-word queries and the scanner's boundary test both use it.
const std::string &word_class();
bool is_word_character(char32_t c);

// The pattern with each \G outside classes and quotations replaced by an assertion that fails;
// the pattern itself when it has none (`changed` false).
struct Rewritten {
  std::string pattern;
  bool changed = false;
};
Rewritten without_start_anchor(std::string_view pattern);

// The query's literal (or first of its literals) at or after `from` lying wholly inside data.
Finder_Hit finder_find(const Search_Query &query, Bytes data, int64_t from);

// PCRE2 compile options of search expressions.
constexpr uint32_t QUERY_COMPILE_OPTIONS =
    PCRE2_MULTILINE | PCRE2_UTF | PCRE2_USE_OFFSET_LIMIT | PCRE2_MATCH_INVALID_UTF;
static_assert(QUERY_COMPILE_OPTIONS == 0x4880400);

}
