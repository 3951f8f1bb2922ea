/*
 * Parses a query into terms and rates the places in a text where a match may fall. pattern_make
 * cuts the query at white space and decides case for each word separately. bonus_at compares the
 * classes class_of gives a byte and the one before it.
 */
#include "fuzzy/pattern.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "suggest/suggest.h"

namespace fuzzy {

Pattern pattern_make(std::string_view query) {
  Pattern pattern;
  const int32_t n = int32_t(query.size());
  int32_t i = 0, word = -1;
  auto add = [&](int32_t from, int32_t to) {
    std::string_view cut = query.substr(size_t(from), std::min(size_t(to - from), MAX_TERM_BYTES));
    Term term;
    for (char c : cut)
      if (c >= 'A' && c <= 'Z')
        term.case_sensitive = true;
    term.text = term.case_sensitive ? std::string(cut) : suggest::lower_case(cut);
    term.has_slash = cut.find('/') != std::string_view::npos;
    pattern.terms.push_back(std::move(term));
  };
  while (i < n) {
    const int32_t at = i;
    UChar32 c;
    // Malformed UTF-8 gives a negative c, which counts as part of a word.
    U8_NEXT(query.data(), i, n, c);
    const bool white = c >= 0 && u_isUWhiteSpace(c);
    if (white && word >= 0) {
      add(word, at);
      word = -1;
    } else if (!white && word < 0) {
      word = at;
    }
  }
  if (word >= 0)
    add(word, n);
  return pattern;
}

// Swapping with an empty vector gives the memory back, which clear() need not do.
void pattern_destroy(Pattern &pattern) { std::vector<Term>().swap(pattern.terms); }

Class class_of(uint8_t b) {
  if (b >= 'a' && b <= 'z')
    return Class::Lower;
  if (b >= 'A' && b <= 'Z')
    return Class::Upper;
  if (b >= '0' && b <= '9')
    return Class::Number;
  if (b == '\t' || b == '\n' || b == '\r' || b == ' ')
    return Class::White;
  if (b == ',' || b == '/' || b == ':' || b == ';' || b == '\\' || b == '|')
    return Class::Delimiter;
  if (b >= 0x80)
    return Class::Letter;
  return Class::Non_Word;
}

// In "src/fooBar2" the s and the f get 9, the slash 8, the B and the 2 get 7, and the other bytes
// 0. The byte itself is judged before its predecessor. `offset` must lie inside the text.
int32_t bonus_at(std::string_view text, int64_t offset) {
  const Class prev = offset == 0 ? Class::Delimiter : class_of(uint8_t(text[size_t(offset - 1)]));
  const Class cur = class_of(uint8_t(text[size_t(offset)]));
  if (cur == Class::White)
    return 10;
  if (cur == Class::Delimiter || cur == Class::Non_Word)
    return 8;
  if (prev == Class::White)
    return 10;
  if (prev == Class::Delimiter)
    return 9;
  if (prev == Class::Non_Word)
    return 8;
  if (prev == Class::Lower && cur == Class::Upper)
    return 7;
  if (cur == Class::Number && prev != Class::Number)
    return 7;
  return 0;
}

}
