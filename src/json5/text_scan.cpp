/*
 * Finds where white space and comments end in raw JSON5 bytes, working with offsets alone.
 * skip_json5_trivia loops, handing comments and bytes of 0x80 or above to the two helpers, until
 * it meets a token or the end. The helpers read at `p` without a bounds check of their own, so
 * callers must pass an offset inside the text.
 */
#include "json5/text_scan.h"

#include <cstring>

namespace json5 {

int unicode_space_length(const char *text, int64_t n, int64_t p) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
  unsigned char c = s[p];
  if (c == 0xC2)
    return p + 1 < n && s[p + 1] == 0xA0 ? 2 : 0;
  if (c != 0xE1 && c != 0xE2 && c != 0xE3 && c != 0xEF)
    return 0;
  if (p + 2 >= n)
    return 0;
  unsigned char b1 = s[p + 1], b2 = s[p + 2];
  if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80)
    return 0;
  // For the bytes E2 80 A9 this gives 0x2000 + 0 + 0x29 = 0x2029, which the list below accepts.
  uint32_t cp = (uint32_t(c & 0x0F) << 12) | (uint32_t(b1 & 0x3F) << 6) | uint32_t(b2 & 0x3F);
  bool space = cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
               cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
  return space ? 3 : 0;
}

int64_t skip_comment(const char *s, int64_t n, int64_t p, int64_t *unterminated) {
  if (s[p + 1] == '/') {
    const void *lf = std::memchr(s + p + 2, '\n', size_t(n - p - 2));
    return lf ? static_cast<const char *>(lf) - s : n;
  }
  // A block comment ends after the first "*/" from its third byte on; comments do not nest.
  for (int64_t i = p + 2; i + 1 < n; i++) {
    // The search leaves out the last byte, so s[i + 1] below stays inside the text.
    const void *star = std::memchr(s + i, '*', size_t(n - 1 - i));
    if (!star)
      break;
    i = static_cast<const char *>(star) - s;
    if (s[i + 1] == '/')
      return i + 2;
  }
  if (unterminated)
    *unterminated = p;
  return n;
}

int64_t skip_json5_trivia(const char *text, int64_t n, int64_t p, int64_t *unterminated) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
  while (p < n) {
    unsigned char c = s[p];
    if (c == ' ' || (c >= 9 && c <= 13)) {
      p++;
      continue;
    }
    if (c >= 0x80) {
      int len = unicode_space_length(text, n, p);
      if (len == 0)
        return p;
      p += len;
      continue;
    }
    if (c == '/' && p + 1 < n && (s[p + 1] == '/' || s[p + 1] == '*')) {
      p = skip_comment(text, n, p, unterminated);
      continue;
    }
    return p;
  }
  return n;
}

}
