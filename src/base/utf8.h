// The one UTF-8 codec of the program. Decoding follows Unicode's table of well-formed byte
// sequences: a sequence that is ill-formed in any way (a bad lead byte, a missing or stray
// continuation byte, an overlong form, a surrogate, a value past U+10FFFF, a sequence cut by the
// end of the text) is one ill-formed byte, which callers turn into U+FFFD or treat as they must.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

constexpr bool is_utf8_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length (1 to 4) of the well-formed sequence that starts at s[at], or 0 when the byte there does
// not begin one. Requires at < s.size().
inline int utf8_sequence_length(std::string_view s, size_t at) {
  const auto *p = reinterpret_cast<const unsigned char *>(s.data()) + at;
  const size_t n = s.size() - at;
  const unsigned char b0 = p[0];
  if (b0 < 0x80)
    return 1;
  auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < n && p[i] >= lo && p[i] <= hi;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF)
    return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    // The second byte's range excludes overlong forms (E0) and surrogates (ED).
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    // Overlong forms (F0) and values above U+10FFFF (F4) are excluded the same way.
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// One decoded character: its code point and the bytes it took. An ill-formed byte decodes alone
// as U+FFFD with `well_formed` false (a U+FFFD written in the text takes three bytes).
struct Utf8_Char {
  char32_t c;
  int len;
  bool well_formed;
};

// Requires at < s.size().
inline Utf8_Char decode_utf8(std::string_view s, size_t at) {
  const auto *p = reinterpret_cast<const unsigned char *>(s.data()) + at;
  switch (utf8_sequence_length(s, at)) {
  case 1: return {p[0], 1, true};
  case 2: return {char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F), 2, true};
  case 3: return {char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F), 3, true};
  case 4:
    return {char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F), 4,
            true};
  default: return {REPLACEMENT_CHARACTER, 1, false};
  }
}

// The character that ends exactly at s[at], decoded from at most the four bytes before it; U+FFFD
// when those bytes do not end in a well-formed sequence that ends there. Requires 0 < at <= s.size().
inline char32_t decode_utf8_before(std::string_view s, size_t at) {
  size_t lead = at - 1;
  while (lead > 0 && at - lead < 4 && is_utf8_continuation(static_cast<unsigned char>(s[lead]))) lead--;
  Utf8_Char d = decode_utf8(s.substr(0, at), lead);
  return size_t(d.len) == at - lead ? d.c : REPLACEMENT_CHARACTER;
}

// A surrogate or a value past U+10FFFF is not a character: it is written as U+FFFD.
constexpr char32_t scalar_value_or_replacement(char32_t c) {
  return (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ? REPLACEMENT_CHARACTER : c;
}

// Bytes the UTF-8 form of c takes (after the replacement above).
constexpr int utf8_length(char32_t c) {
  c = scalar_value_or_replacement(c);
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of c (after the replacement above) at out; returns the end.
inline char *encode_utf8(char *out, char32_t c) {
  c = scalar_value_or_replacement(c);
  if (c < 0x80) {
    *out++ = char(c);
  } else if (c < 0x800) {
    *out++ = char(0xC0 | c >> 6);
    *out++ = char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = char(0xE0 | c >> 12);
    *out++ = char(0x80 | (c >> 6 & 0x3F));
    *out++ = char(0x80 | (c & 0x3F));
  } else {
    *out++ = char(0xF0 | c >> 18);
    *out++ = char(0x80 | (c >> 12 & 0x3F));
    *out++ = char(0x80 | (c >> 6 & 0x3F));
    *out++ = char(0x80 | (c & 0x3F));
  }
  return out;
}

inline void append_utf8(std::string &out, char32_t c) {
  char bytes[4];
  out.append(bytes, size_t(encode_utf8(bytes, c) - bytes));
}

inline std::string utf8_of(char32_t c) {
  std::string s;
  append_utf8(s, c);
  return s;
}

// A copy in which every ill-formed byte is U+FFFD, for text handed to the GUI library, whose own
// decoder takes the bytes after an ill-formed lead byte with it (a blank after "caf\xE9" is lost).
inline std::string well_formed_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Utf8_Char d = decode_utf8(s, i);
    if (d.well_formed)
      out.append(s.substr(i, size_t(d.len)));
    else
      append_utf8(out, REPLACEMENT_CHARACTER);
    i += size_t(d.len);
  }
  return out;
}

// The longest prefix of at most `max` bytes that does not cut a UTF-8 sequence in two (an
// ill-formed byte counts as a sequence of its own).
inline std::string_view utf8_prefix(std::string_view s, size_t max) {
  if (s.size() <= max)
    return s;
  size_t at = 0;
  while (at < max) {
    size_t n = size_t(utf8_sequence_length(s, at));
    if (n == 0)
      n = 1;
    if (at + n > max)
      break;
    at += n;
  }
  return s.substr(0, at);
}

// A text in UTF-16 code units, as the bidirectional algorithm reads it, with the byte offset of
// the character each unit comes from (both units of a surrogate pair name the same byte).
struct Utf16_Text {
  std::u16string units;
  std::vector<int64_t> byte_of;
};
// Ill-formed bytes become U+FFFD, one unit each.
inline Utf16_Text utf16_of(std::string_view s) {
  Utf16_Text out;
  out.units.reserve(s.size());
  out.byte_of.reserve(s.size());
  for (size_t at = 0; at < s.size();) {
    const Utf8_Char ch = decode_utf8(s, at);
    const char32_t c = ch.well_formed ? ch.c : REPLACEMENT_CHARACTER;
    if (c >= 0x10000) {
      out.units.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      out.units.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
      out.byte_of.push_back(int64_t(at));
    } else {
      out.units.push_back(char16_t(c));
    }
    out.byte_of.push_back(int64_t(at));
    at += size_t(ch.len);
  }
  return out;
}

}
