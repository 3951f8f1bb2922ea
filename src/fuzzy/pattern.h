// A fuzzy query parsed once for scoring many candidates: whitespace-separated terms with smart
// case, and the byte classes and bonuses that make a match at a word start worth more. Matching is
// byte-wise over UTF-8: only ASCII letters fold case.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzy {

// One word of the query.
struct Term {
  std::string text;             // the word's first 64 bytes; lower-cased unless case_sensitive
  bool case_sensitive = false;  // the word holds an ASCII capital (smart case)
  bool has_slash = false;       // the word holds '/', so it is scored against the whole path
};

struct Pattern {
  std::vector<Term> terms;  // in query order; empty for an empty or blank query
};

constexpr size_t MAX_TERM_BYTES = 64;

// Splits at runs of Unicode white space.
Pattern pattern_make(std::string_view query);
void pattern_destroy(Pattern &pattern);

enum class Class : uint8_t { White = 0, Delimiter = 1, Non_Word = 2, Lower = 3, Upper = 4, Number = 5, Letter = 6 };

Class class_of(uint8_t byte);

// The bonus of a match at `offset`: 10 on or after white space, 9 after a delimiter (or at the
// text start), 8 on or after other punctuation, 7 at a lower-to-upper or into-digit change.
int32_t bonus_at(std::string_view text, int64_t offset);

// Whether candidate byte c matches term byte t: equal, or c an ASCII capital whose lower case is t
// when the term ignores case.
inline bool byte_equal(const Term &term, uint8_t c, uint8_t t) {
  return c == t || (!term.case_sensitive && c >= 'A' && c <= 'Z' && c + 32 == t);
}

}
