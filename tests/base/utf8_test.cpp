/*
 * Holds the UTF-8 helpers to one rule: a byte that is not part of a well-formed sequence becomes
 * U+FFFD alone, and reading resumes at the next byte. Decoding is checked step by step, with the
 * test advancing the offset, and repair is checked on whole strings. Encoding is checked in the
 * other direction, where a number that is no scalar value also turns into U+FFFD.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each text decoded whole: the code points and how many bytes each took (an ill-formed byte is
// U+FFFD of length 1).
struct Decode_Case {
  const char *what;
  std::string bytes;
  std::vector<char32_t> chars;
  // Runs parallel to chars; the lengths add up to the size of bytes, as in 2 + 3 + 4 = 9 for the
  // second case.
  std::vector<int> lens;
};

TEST(Utf8, DecodesWellFormedSequencesAndReplacesEachIllFormedByte) {
  const Decode_Case cases[] = {
      {"ascii", "az", {'a', 'z'}, {1, 1}},
      {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0xE9, 0x20AC, 0x1F600}, {2, 3, 4}},
      {"a written U+FFFD is well formed", "\xEF\xBF\xBD", {0xFFFD}, {3}},
      {"C0 and C1 are never leads", "\xC0\xAF", {0xFFFD, 0xFFFD}, {1, 1}},
      {"overlong three-byte form", "\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}, {1, 1, 1}},
      {"surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}, {1, 1, 1}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}, {1, 1, 1, 1}},
      {"F5 and up", "\xF5", {0xFFFD}, {1}},
      {"stray continuation", "\x80x", {0xFFFD, 'x'}, {1, 1}},
      {"cut by the end", "\xE2\x82", {0xFFFD, 0xFFFD}, {1, 1}},
      {"cut by a new lead", "\xE2\x82\xC3\xA9", {0xFFFD, 0xFFFD, 0xE9}, {1, 1, 2}},
  };
  for (const Decode_Case &c : cases) {
    std::vector<char32_t> chars;
    std::vector<int> lens;
    // For E2 82 C3 A9 the offsets visited are 0, 1 and 2: E2 lacks its third byte, 82 is then a
    // stray continuation, and C3 A9 gives U+00E9. The loop relies on ch.len being at least 1 even
    // for a bad byte.
    for (size_t at = 0; at < c.bytes.size();) {
      base::Utf8_Char ch = base::decode_utf8(c.bytes, at);
      // A sequence length of 0 marks an ill-formed byte; well_formed tells a written U+FFFD, three
      // bytes long, from a replacement.
      EXPECT_EQ(ch.well_formed, base::utf8_sequence_length(c.bytes, at) != 0) << c.what;
      chars.push_back(ch.c);
      lens.push_back(ch.len);
      at += size_t(ch.len);
    }
    EXPECT_EQ(chars, c.chars) << c.what;
    EXPECT_EQ(lens, c.lens) << c.what;
  }
}

// Text for the GUI library: each ill-formed byte alone becomes U+FFFD and nothing after it is
// lost; well-formed text is unchanged.
TEST(Utf8, WellFormedCopiesReplaceEachIllFormedByteAndKeepTheRest) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"caf\xE9 REPLTOKEN", "caf\xEF\xBF\xBD REPLTOKEN"},
      {"caf\xE9 ", "caf\xEF\xBF\xBD "},
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a\xF0\x9F\x98z", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(base::well_formed_utf8(c.in), c.out) << c.in;
}

TEST(Utf8, EncodesScalarValuesAndReplacesTheRest) {
  const struct {
    char32_t c;
    std::string bytes;
  } cases[] = {
      {'A', "A"},
      {0x7FF, "\xDF\xBF"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(base::utf8_of(c.c), c.bytes) << uint32_t(c.c);
    // The length has to agree for replaced values too: 0xD800 encodes as the three bytes of
    // U+FFFD.
    EXPECT_EQ(base::utf8_length(c.c), int(c.bytes.size())) << uint32_t(c.c);
  }
}

}
