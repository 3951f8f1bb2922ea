// Byte-level scanning shared by the JSON5 reader and the in-place editor, so that both agree on
// what counts as white space, a comment and a word.
#pragma once
#include <cstdint>

namespace json5 {

// ASCII letters and digits, '$', '_' and every byte of 0x80 or above (so non-ASCII characters
// count whole).
inline bool is_word_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_' ||
         c >= 0x80;
}
inline bool is_word_start(unsigned char c) { return is_word_char(c) && !(c >= '0' && c <= '9'); }

// The length of the Unicode space character at `p` (U+00A0, U+1680, U+2000 to U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000, U+FEFF), else 0.
int unicode_space_length(const char *s, int64_t n, int64_t p);

// Whether the byte at `p` continues a word or number token. A Unicode space is trivia, not part of
// the token before it, so that "1" followed by U+00A0 reads as the number 1 and white space an
// edit writes after a token never joins it.
inline bool continues_word(const char *s, int64_t n, int64_t p) {
  unsigned char c = static_cast<unsigned char>(s[p]);
  return c < 0x80 ? is_word_char(c) : unicode_space_length(s, n, p) == 0;
}

// The end of the word that starts at `p`.
inline int64_t scan_word(const char *s, int64_t n, int64_t p) {
  while (p < n && continues_word(s, n, p)) p++;
  return p;
}

// Passes the comment that starts at `p` ("//" or "/*"); a block comment without its end runs to the
// end of the text, and its start is stored in `*unterminated` when that is given.
int64_t skip_comment(const char *s, int64_t n, int64_t p, int64_t *unterminated);

// Passes white space (bytes 9 to 13, the blank, and the Unicode spaces, byte-order marks included)
// and comments from `p`; answers the offset of the next token or `n`.
int64_t skip_json5_trivia(const char *s, int64_t n, int64_t p, int64_t *unterminated);

}
