/*
 * Checks how file bytes are recognized, turned into UTF-8 and turned back. Detection judges a
 * prefix and yields an encoding and the offset where the text starts; decoding and encoding are
 * then run for a given encoding through two helpers that allocate the output first. The directions
 * differ on bad input: decoding UTF-16 puts a replacement character where a surrogate has no
 * partner, while encoding refuses the whole text. The last test chains all three steps.
 */
#include "text/encoding.h"

#include <gtest/gtest.h>
#include <string>

using namespace text;
using namespace std::string_literals;

namespace {

// The output is allocated before anything is written, so decoded_length has to be exact, not an
// estimate: decode_into must report the very same number of bytes.
std::string decode(std::string_view bytes, Encoding e) {
  std::string out(size_t(decoded_length(bytes, e)), '\0');
  EXPECT_EQ(decode_into(bytes, e, out.data()), int64_t(out.size()));
  return out;
}

// The encoded bytes, or "<unencodable>".
std::string encode(std::string_view utf8, Encoding e) {
  // Unlike decoded_length, the capacity is only an upper bound, so the string is cut to the
  // returned count afterwards.
  std::string out(size_t(encoded_capacity(int64_t(utf8.size()), e)), '\0');
  int64_t n = encode_into(utf8, e, out.data());
  // A negative count means that some of the text has no form in the target encoding.
  if (n < 0)
    return "<unencodable>";
  out.resize(size_t(n));
  return out;
}

}

TEST(Detect_Encoding, MarksWellFormedUtf8AndLatin1) {
  struct Case {
    // Literals holding a zero byte need the s suffix, or the string would end at that byte. Some
    // are split in two because a hex escape swallows every hex digit after it, so an "A" or "abc"
    // must not follow directly.
    std::string bytes;
    Encoding encoding;
    // Only the UTF-8 mark is skipped through this offset. UTF-16 reports 0, and decoding drops its
    // mark itself.
    int64_t text_start;
  } cases[] = {
      {"", Encoding::UTF8, 0},
      {"plain ascii text", Encoding::UTF8, 0},
      {"\xEF\xBB\xBF"
       "abc",
       Encoding::UTF8_BOM, 3},
      {"\xEF\xBB\xBF", Encoding::UTF8_BOM, 3},
      {"\xEF\xBB\xBF\xFF", Encoding::UTF8_BOM, 3},  // the text after a mark is not checked
      {"\xEF\xBB", Encoding::Latin1, 0},            // a truncated sequence, not a mark
      {"\xFF\xFE", Encoding::UTF16_LE, 0},
      {"\xFF\xFE"
       "A",
       Encoding::UTF16_LE, 0},
      {"\xFE\xFF\x00"
       "A"s,
       Encoding::UTF16_BE, 0},
      {"\xFF", Encoding::Latin1, 0},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", Encoding::UTF8, 0},
      {"caf\xE9", Encoding::Latin1, 0},
      {"\xC3", Encoding::Latin1, 0},              // cut short by the end of the file
      {"\xC0\x80", Encoding::Latin1, 0},          // overlong
      {"\xE0\x9F\xBF", Encoding::Latin1, 0},      // overlong
      {"\xF0\x8F\xBF\xBF", Encoding::Latin1, 0},  // overlong
      {"\xED\xA0\x80", Encoding::Latin1, 0},      // surrogate
      {"\xF4\x90\x80\x80", Encoding::Latin1, 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", Encoding::Latin1, 0},
      {"a\x80", Encoding::Latin1, 0},
      {"\x00\x01 nul is ascii"s, Encoding::UTF8, 0},
  };
  for (const Case &c : cases) {
    // Every case is shorter than the sniff length, so its bytes are judged to their end.
    Detected d = detect_encoding(c.bytes, DEFAULT_OPEN_OPTIONS.sniff_length);
    EXPECT_EQ(d.encoding, c.encoding) << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.text_start, c.text_start) << testing::PrintToString(c.bytes);
  }
}

TEST(Detect_Encoding, OnlyThePrefixIsJudged) {
  struct Case {
    std::string bytes;
    // Number of leading bytes examined. With 8, seven letters and a three-byte character leave one
    // byte of it in the prefix; that is forgiven because the file goes on. The same eight bytes as
    // a whole file are Latin-1.
    int64_t sniff;
    Encoding encoding;
  } cases[] = {
      {"aaaaaaa\xE2\x82\xAC", 8, Encoding::UTF8},  // a character straddles the prefix end
      {"aaaaaa\xE2\x82\xAC"
       "b",
       8, Encoding::UTF8},
      {"aaaaa\xF0\x9F\x98\x80", 8, Encoding::UTF8},
      {"aaaaaaaa\xFF\xFF", 8, Encoding::UTF8},  // invalid bytes after the prefix
      {"aaa\xFF"
       "aaaaaa",
       8, Encoding::Latin1},
      {"aaaaaaa\xE2", 8, Encoding::Latin1},  // not longer than the prefix: judged whole
      {"aaaaa\x80\x80\x80"
       "aa",
       8, Encoding::Latin1},  // three continuation bytes: kept whole
  };
  for (const Case &c : cases)
    EXPECT_EQ(detect_encoding(c.bytes, c.sniff).encoding, c.encoding) << testing::PrintToString(c.bytes);

  // The same at the real mebibyte.
  int64_t mib = DEFAULT_OPEN_OPTIONS.sniff_length;
  // Puts one, two and then all three bytes of the character before the boundary.
  for (int64_t at : {mib - 1, mib - 2, mib - 3}) {
    std::string big(size_t(at), 'x');
    big += "\xE2\x82\xAC tail";
    EXPECT_EQ(detect_encoding(big, mib).encoding, Encoding::UTF8) << at;
  }
  // The bad byte is ten bytes before the boundary, too far back to be the start of a character
  // that the prefix cut off, so it counts as invalid.
  std::string bad(size_t(mib - 10), 'x');
  bad += "\xFF";
  bad += std::string(100, 'x');
  EXPECT_EQ(detect_encoding(bad, mib).encoding, Encoding::Latin1);
}

TEST(Detect_Line_Endings, Census) {
  struct Case {
    std::string text;
    // For "a\r\nb\n", a limit of 4 covers one CRLF and stops before the lone line feed, giving
    // CRLF; a limit of 2 ends between \r and \n, so no line feed is seen and the answer falls back
    // to LF. A carriage return alone is not a line ending.
    int64_t limit;
    Line_Ending ending;
  } cases[] = {
      {"", 100, Line_Ending::LF},
      {"no newline", 100, Line_Ending::LF},
      {"a\r\nb\n", 100, Line_Ending::Mixed},
      {"a\r\nb\r\n", 100, Line_Ending::CRLF},
      {"a\rb", 100, Line_Ending::LF},
      {"\nx", 100, Line_Ending::LF},
      {"\r\n", 100, Line_Ending::CRLF},
      {"a\r\nb\n", 4, Line_Ending::CRLF},  // only the first `limit` bytes count
      {"a\r\nb\n", 2, Line_Ending::LF},    // the line feed after the limit is not seen
  };
  for (const Case &c : cases)
    EXPECT_EQ(detect_line_endings(c.text, c.limit), c.ending) << testing::PrintToString(c.text);
}

// The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes in UTF-8. When a
// high surrogate is followed by another, only the first is replaced and the second can still pair
// with the low one after it. UTF-8 input is copied as it is, even where it is malformed.
TEST(Decode, Latin1AndUtf16) {
  struct Case {
    std::string bytes;
    Encoding encoding;
    std::string utf8;
  } cases[] = {
      {"caf\xE9 and more ascii", Encoding::Latin1, "caf\xC3\xA9 and more ascii"},
      {"\x80\xFF", Encoding::Latin1, "\xC2\x80\xC3\xBF"},
      {"\xEF\xBB", Encoding::Latin1, "\xC3\xAF\xC2\xBB"},
      {"\xFF\xFE", Encoding::UTF16_LE, ""},
      {"\xFF\xFE"
       "A",
       Encoding::UTF16_LE, ""},
      {"\xFF\xFE"
       "A\0"s,
       Encoding::UTF16_LE, "A"},
      {"\xFE\xFF\0A"s, Encoding::UTF16_BE, "A"},
      {"\xFF\xFE"
       "A\0B"s,
       Encoding::UTF16_LE, "A"},  // odd trailing byte dropped
      {"\xFF\xFE\xE9\0\xAC\x20"s, Encoding::UTF16_LE, "\xC3\xA9\xE2\x82\xAC"},
      {"\xFF\xFE\x3D\xD8\x00\xDE"s, Encoding::UTF16_LE, "\xF0\x9F\x98\x80"},
      {"\xFE\xFF\xD8\x3D\xDE\x00"s, Encoding::UTF16_BE, "\xF0\x9F\x98\x80"},
      {"\xFF\xFE\x00\xDC"
       "A\0"s,
       Encoding::UTF16_LE,
       "\xEF\xBF\xBD"
       "A"},  // lone low surrogate
      {"\xFF\xFE"
       "A\0\x3D\xD8"s,
       Encoding::UTF16_LE, "A\xEF\xBF\xBD"},  // high surrogate at the end
      {"\xFF\xFE\x3D\xD8"
       "A\0"s,
       Encoding::UTF16_LE,
       "\xEF\xBF\xBD"
       "A"},  // high then no low
      {"\xFF\xFE\x3D\xD8\x3D\xD8\x00\xDE"s, Encoding::UTF16_LE, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"as it is \xFF", Encoding::UTF8, "as it is \xFF"},
  };
  for (const Case &c : cases) EXPECT_EQ(decode(c.bytes, c.encoding), c.utf8) << testing::PrintToString(c.bytes);

  std::string every_byte;
  for (int b = 0; b < 256; b++) every_byte += char(b);
  std::string utf8 = decode(every_byte, Encoding::Latin1);
  // The 128 ASCII values stay one byte each and the upper 128 take two, 384 in all.
  EXPECT_EQ(utf8.size(), 128u + 2 * 128u);
  EXPECT_EQ(encode(utf8, Encoding::Latin1), every_byte);
}

// Latin-1 ends at U+00FF, so the euro sign, U+20AC, is refused. So are a sequence cut short and a
// surrogate written as UTF-8, even for UTF-16. Empty text encodes to nothing: the byte order mark
// is not written here.
TEST(Encode, ConvertsOrRefusesToLoseText) {
  struct Case {
    std::string utf8;
    Encoding encoding;
    std::string bytes;
  } cases[] = {
      {"caf\xC3\xA9", Encoding::Latin1, "caf\xE9"},
      {"costs \xE2\x82\xAC"
       "5",
       Encoding::Latin1, "<unencodable>"},
      {"bad \xFF byte", Encoding::Latin1, "<unencodable>"},
      {"\xF0\x9F\x98\x80", Encoding::UTF16_BE, "\xD8\x3D\xDE\x00"s},
      {"\xF0\x9F\x98\x80", Encoding::UTF16_LE, "\x3D\xD8\x00\xDE"s},
      {"long ascii run\r\n", Encoding::UTF16_LE, "l\0o\0n\0g\0 \0a\0s\0c\0i\0i\0 \0r\0u\0n\0\r\0\n\0"s},
      {"\xE2\x82\xAC", Encoding::UTF16_BE, "\x20\xAC"},
      {"cut \xE2\x82", Encoding::UTF16_LE, "<unencodable>"},
      {"\xED\xA0\x80", Encoding::UTF16_LE, "<unencodable>"},
      {"", Encoding::UTF16_LE, ""},
  };
  for (const Case &c : cases) EXPECT_EQ(encode(c.utf8, c.encoding), c.bytes) << testing::PrintToString(c.utf8);
}

TEST(Encode, RoundTripsThroughEveryEncoding) {
  // The two accented letters become E9 FF in Latin-1, which is not well-formed UTF-8. With plain
  // ASCII, detection would answer UTF-8 and the Latin-1 round would fail.
  std::string text = "line one\r\nline two \xC3\xA9\xC3\xBF\nno end";
  std::string wide = text + " \xE2\x82\xAC \xF0\x9F\x98\x80";
  for (Encoding e : {Encoding::UTF16_LE, Encoding::UTF16_BE, Encoding::Latin1}) {
    // The euro sign and the emoji do not fit Latin-1, so that round uses the narrower text.
    const std::string &t = e == Encoding::Latin1 ? text : wide;
    // The mark goes in front by hand because encode leaves it out, and detection needs it to tell
    // the two UTF-16 byte orders apart.
    std::string file = std::string(byte_order_mark(e)) + encode(t, e);
    EXPECT_EQ(detect_encoding(file, DEFAULT_OPEN_OPTIONS.sniff_length).encoding, e);
    EXPECT_EQ(decode(file, e), t);
  }
}
