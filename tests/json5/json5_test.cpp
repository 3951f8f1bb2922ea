/*
 * Parses JSON5 texts and compares the tree and diagnostics with expected ones. Tables of Case rows
 * go through check(), which parses a text once and compares both in their compact text forms. The
 * other tests read fields that these forms hide or blur, such as number values, decoded bytes, key
 * spans and member order. Offsets are bytes from zero, with an exclusive end.
 */
#include "json5/json5.h"

#include <cmath>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "json5_dump.h"

namespace {

using json5::Json5_Kind;
using json5::parse;
using json5_dump::diags;
using json5_dump::dump;

struct Case {
  const char *text;
  const char *value;        // the tree as dump() writes it
  const char *diagnostics;  // as diags() writes them
};

// Both comparisons are EXPECT, so a wrong tree does not hide a wrong diagnostic and later rows
// still run.
void check(const Case &c) {
  json5::Json5_Document d = parse(c.text);
  EXPECT_EQ(dump(d.root), c.value) << "text: " << c.text;
  EXPECT_EQ(diags(d), c.diagnostics) << "text: " << c.text;
}

TEST(Json5, EmptyAndTrivia) {
  for (Case c : {
           Case{"", "!0..0", ""},
           {"  \t\r\n ", "!0..0", ""},
           {"// just a comment\n/* and a block */  ", "!0..0", ""},
           {"/* never closed", "!0..0", "E 0..15 unterminated comment"},
           {"\xEF\xBB\xBF{}", "{}", ""},
           {"[1,\xEF\xBB\xBF 2]", "[1,2]", ""},
           {"\xC2\xA0\xE2\x80\xA8\xE3\x80\x80 true", "true", ""},
           {"/*/ still a comment */ 1", "1", ""},
           {"/", "!0..1", "E 0..1 unexpected '/'"},
       })
    check(c);
}

// The white space that trivia skips ends the word or number before it, whichever of the Unicode
// spaces it is; only the ASCII word characters and other non-ASCII characters continue a token.
TEST(Json5, UnicodeSpacesEndTokens) {
  // Spans count bytes: in "[1\xC3\xA9]" the token is a digit and a two-byte letter, hence 1..4. In
  // the last row recovery passes over "ue" without another message.
  for (Case c : {
           Case{"{\"a\": 1\xC2\xA0}", "{a:1}", ""},
           {"{a\xC2\xA0:1}", "{a:1}", ""},
           {"{a\xE2\x80\xA8: true\xE2\x80\xA9}", "{a:true}", ""},
           {"[null\xEF\xBB\xBF, 0x1F\xE3\x80\x80, -Infinity\xE1\x9A\x80, 1e3\xE2\x80\x8A]", "[null,31,-inf,1000]", ""},
           {"[1.5\xE2\x80\xAF,NaN\xE2\x81\x9F]", "[1.5,nan]", ""},
           // Other non-ASCII characters still belong to the token.
           {"{caf\xC3\xA9: 1}", "{caf\xC3\xA9:1}", ""},
           {"[1\xC3\xA9]", "[!1..4]", "E 1..4 invalid number '1\xC3\xA9'"},
           // A space inside a bare word ends it there.
           {"[tr\xC2\xA0ue]", "[!1..3]", "E 1..3 unexpected 'tr'; strings need quotes"},
       })
    check(c);
}

// Messages stand in the order they are found: in "[1 }" the brace at 3 comes first, then the
// unclosed array at 0, then the same brace left over after the root. A bad element stays as an
// Invalid node, while a member with a bad key or no colon is dropped. A repeated key warns at the
// earlier one and drops that member.
TEST(Json5, Recovery) {
  // In the last row the ']' at 13 ends the object opened at 8 and still closes the array around
  // it, so "c" is read as a member of the root.
  for (Case c : {
           Case{"[1, 2, ]", "[1,2]", ""},
           {"{a: 1, 'b': 2,}", "{a:1,b:2}", ""},
           {"[, 1, 2]", "[1,2]", "E 1..2 expected a value"},
           {"[1 2]", "[1,2]", "E 3..4 expected ',' or ']'"},
           {"{a: 1 b: 2}", "{a:1,b:2}", "E 6..7 expected ',' or '}'"},
           {"{a: 1 \"bee\": 2}", "{a:1,bee:2}", "E 6..11 expected ',' or '}'"},
           {"{a: 1, a: 2}", "{a:2}", "W 1..2 duplicate key 'a'; the later value wins"},
           {"{a: 1, b: 2, 'a': 3}", "{b:2,a:3}", "W 1..2 duplicate key 'a'; the later value wins"},
           {"{1: 2, b: 3}", "{b:3}", "E 1..2 expected a key"},
           {"{a 1, b: 2}", "{b:2}", "E 1..2 expected ':' after the key"},
           {"{, a: 1}", "{a:1}", "E 1..2 expected a key"},
           {"[tru, 1]", "[!1..4,1]", "E 1..4 unexpected 'tru'; strings need quotes"},
           {"[infinity]", "[!1..9]", "E 1..9 unexpected 'infinity'; strings need quotes"},
           {"[#, 2]", "[!1..2,2]", "E 1..2 unexpected '#'"},
           {"[1 }", "[1]",
            "E 3..4 expected ',' or ']'|E 0..1 '[' is not closed|E 3..4 unexpected content after the value"},
           {"[1", "[1]", "E 0..1 '[' is not closed"},
           {"{a: 1", "{a:1}", "E 0..1 '{' is not closed"},
           {"{a:", "{}", "E 3..3 expected a value|E 0..1 '{' is not closed"},
           {"{a: }", "{a:!4..5}", "E 4..5 unexpected '}'"},
           // Found by the fuzzer: the stray bracket is an Invalid value the object leaves unread.
           {"{a: ]", "{a:!4..5}",
            "E 4..5 unexpected ']'|E 0..1 '{' is not closed|E 4..5 unexpected content after the value"},
           {"{a: 1 ]", "{a:1}",
            "E 6..7 expected ',' or '}'|E 0..1 '{' is not closed|E 6..7 unexpected content after the value"},
           {"[{a: 1]", "[{a:1}]", "E 6..7 expected ',' or '}'|E 1..2 '{' is not closed"},
           {"[1, b: 2]", "[1]", "E 0..1 '[' is not closed|E 4..5 unexpected content after the value"},
           {"1 2", "1", "E 2..3 unexpected content after the value"},
           {"1 'abc", "1", "E 2..6 unexpected content after the value"},
           {"}", "!0..1", "E 0..1 unexpected '}'"},
           {"tru 2", "!0..3", "E 0..3 unexpected 'tru'; strings need quotes"},
           // An element that fails is followed by recovery, not a second diagnostic.
           {"[tru 2, 3]", "[!1..4,3]", "E 1..4 unexpected 'tru'; strings need quotes"},
           {"[[1, 2 3], 4]", "[[1,2,3],4]", "E 7..8 expected ',' or ']'"},
           {"{a: [1, {b: 2], c: 3}", "{a:[1,{b:2}],c:3}", "E 13..14 expected ',' or '}'|E 8..9 '{' is not closed"},
       })
    check(c);
}

TEST(Json5, UnterminatedStringRecoversOnTheNextLine) {
  // The string ends before the line break, so "b" on the next line is read as a member with no
  // message about a comma. In the array, recovery skips the 1 up to the comma and only 2 follows.
  for (Case c : {
           Case{"{\n a: \"abc\n b: 2\n}", "{a:!6..10,b:2}", "E 6..10 unterminated string"},
           Case{"[\"abc\n 1, 2]", "[!1..5,2]", "E 1..5 unterminated string"},
           Case{"{\"a\n: 1, b: 2}", "{b:2}", "E 1..3 unterminated string"},
           Case{"['a\\", "[!1..4]", "E 1..4 unterminated string|E 0..1 '[' is not closed"},
           Case{"'a\r\nb'", "!0..2", "E 0..2 unterminated string"},
       })
    check(c);
}

TEST(Json5, Numbers) {
  struct Num {
    const char *text;
    double value;  // NaN means not-a-number
  };
  // Out-of-range decimals are accepted: 1e400 reads as infinity and 1e-400 as zero. Sixteen
  // hexadecimal F digits are the largest 64-bit value; the next one up is among the bad numbers
  // below.
  for (Num c : {Num{"0", 0},
                {"-Infinity", -INFINITY},
                {"+Infinity", INFINITY},
                {"Infinity", INFINITY},
                {"0x1F", 31},
                {"-0x10", -16},
                {"0XfF", 255},
                {"007", 7},
                {"1.5e-3", 0.0015},
                {"+.5", 0.5},
                {"5.", 5},
                {".5e1", 5},
                {"1E+2", 100},
                {"-0", -0.0},
                {"1e400", INFINITY},
                {"1e-400", 0},
                {"0xFFFFFFFFFFFFFFFF", 18446744073709551615.0}}) {
    json5::Json5_Document d = parse(c.text);
    ASSERT_EQ(d.root.kind, Json5_Kind::Number) << c.text;
    EXPECT_EQ(d.root.number(), c.value) << c.text;
    EXPECT_TRUE(d.diagnostics.empty()) << c.text;
    EXPECT_EQ(d.root.end, int64_t(std::string_view(c.text).size()));
  }
  // NaN is unequal to itself, so it needs isnan() instead of a row above.
  for (const char *nan : {"NaN", "-NaN", "+NaN"}) {
    json5::Json5_Document d = parse(nan);
    ASSERT_EQ(d.root.kind, Json5_Kind::Number) << nan;
    EXPECT_TRUE(std::isnan(d.root.number())) << nan;
  }
  // The whole token is reported once: "12abc" is one error over 0..5, not the number 12 with
  // content after it. A leading sign makes "-nan" a bad number rather than a bare word.
  for (const char *bad :
       {"0x", "0x1.5", "1e", "1e+", ".", "-", "+", "1.2.3", "12abc", "0x10000000000000000", "-nan", "1_000", "0x1g"}) {
    json5::Json5_Document d = parse(bad);
    EXPECT_EQ(d.root.kind, Json5_Kind::Invalid) << bad;
    EXPECT_EQ(diags(d), fmt::format("E 0..{} invalid number '{}'", strlen(bad), bad));
  }
  // A sign after an "e" belongs to a decimal token, not to a hexadecimal one.
  check({"[0x1e+5]", "[30,5]", "E 5..6 expected ',' or ']'"});
  check({"[- 5]", "[!1..2]", "E 1..2 invalid number '-'"});
}

TEST(Json5, Strings) {
  struct Str {
    const char *text;
    std::string value;
    const char *diagnostics;
  };
  // A high then a low surrogate join into one four-byte character; an unpaired half becomes
  // U+FFFD, bytes EF BF BD. An invalid escape loses its backslash and the next character only, so
  // "\x4" gives "4". Some expected literals are split because C++ would read the next character
  // into the escape.
  for (const Str &c : {
           Str{R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80", ""},
           {R"("\uD83D")", "\xEF\xBF\xBD", ""},
           {R"("\uDE00\uD83D")", "\xEF\xBF\xBD\xEF\xBF\xBD", ""},
           {R"("\uD83Dx")", "\xEF\xBF\xBDx", ""},
           {R"("\uD83D\u0041")",
            "\xEF\xBF\xBD"
            "A",
            ""},
           {R"("\q\"\'\\\/")", "q\"'\\/", ""},
           {R"('it''s')", "it", "E 4..7 unexpected content after the value"},
           {R"('say "hi"')", "say \"hi\"", ""},
           {R"("a\1b")", "ab", "E 2..4 invalid escape sequence"},
           {"\"a\\\nb\\\r\nc\\\rd\"", "abcd", ""},
           {R"("\b\f\n\r\t\v")", "\b\f\n\r\t\v", ""},
           {R"("\0" )", std::string("\0", 1), ""},
           {R"("\01")",
            std::string("\0"
                        "1",
                        2),
            ""},
           {R"("\x41\xe9")", "A\xC3\xA9", ""},
           {R"("\x4")", "4", "E 1..3 invalid escape sequence"},
           {R"("\u12")", "12", "E 1..3 invalid escape sequence"},
           {R"("\u00e9")", "\xC3\xA9", ""},
           {"\"raw\ttab \x01 \xFF\"", "raw\ttab \x01 \xFF", ""},
       }) {
    json5::Json5_Document d = parse(c.text);
    EXPECT_EQ(d.root.kind, Json5_Kind::String) << c.text;
    EXPECT_EQ(d.root.string(), c.value) << c.text;
    EXPECT_EQ(diags(d), c.diagnostics) << c.text;
  }
  // A short escape at the very end of the text reports and goes on after the letter.
  check({"\"\\u", "!0..3", "E 1..3 invalid escape sequence|E 0..3 unterminated string"});
}

TEST(Json5, Spans) {
  json5::Json5_Document d = parse("{ \"k\" : -12.5 , key2: [true, null] }");
  ASSERT_EQ(d.root.kind, Json5_Kind::Object);
  EXPECT_EQ(d.root.start, 0);
  EXPECT_EQ(d.root.end, 36);
  auto m = d.root.members();
  ASSERT_EQ(m.size(), 2);
  EXPECT_EQ(m[0].key_start, 2);
  EXPECT_EQ(m[0].key_end, 5);
  EXPECT_EQ(m[0].value.start, 8);
  EXPECT_EQ(m[0].value.end, 13);
  EXPECT_EQ(m[1].key, "key2");
  EXPECT_EQ(m[1].key_start, 16);
  EXPECT_EQ(m[1].key_end, 20);
  EXPECT_EQ(m[1].value.start, 22);
  EXPECT_EQ(m[1].value.end, 34);
  EXPECT_EQ(m[1].value.elements()[1].start, 29);
  // Fields of other kinds read as empty.
  EXPECT_TRUE(m[0].value.string().empty());
  EXPECT_TRUE(m[0].value.elements().empty());
  // An array answers 0 here, so a caller must check kind to tell this from a real zero.
  EXPECT_EQ(m[1].value.number(), 0);
}

// The 257th open bracket is refused and the closing ones are then not matched, so the 256 arrays
// already open each report that they are not closed; with the first message that makes 257.
TEST(Json5, NestingLimit) {
  std::string ok = std::string(256, '[') + std::string(256, ']');
  json5::Json5_Document d = parse(ok);
  EXPECT_TRUE(d.diagnostics.empty());

  std::string deep = std::string(257, '[') + std::string(257, ']');
  d = parse(deep);
  ASSERT_EQ(d.diagnostics.size(), 257u);
  EXPECT_EQ(d.diagnostics[0].message, "nesting is too deep");
  EXPECT_EQ(d.diagnostics[0].start, 256);
  for (size_t i = 1; i < d.diagnostics.size(); i++) {
    EXPECT_EQ(d.diagnostics[i].message, "'[' is not closed");
    EXPECT_EQ(d.diagnostics[i].start, int64_t(256 - i));  // innermost first
  }
}

TEST(Json5, DuplicatesInLargeObjects) {
  // Past a handful of members the duplicate search uses an index; the result must not change.
  std::string text = "{";
  // Forty settings over 25 keys: i from 25 to 39 sets k0 to k14 again, which gives the 15
  // warnings.
  for (int i = 0; i < 40; i++) text += fmt::format("k{}: {}, ", i % 25, i);
  text += "}";
  json5::Json5_Document d = parse(text);
  auto m = d.root.members();
  ASSERT_EQ(m.size(), 25);
  for (int i = 0; i < 25; i++) {
    int expect_value = i < 15 ? i + 25 : i;  // keys 0..14 were set again later and moved to the end
    // k15 to k24 move up to places 0 to 9 and the repeated keys follow: k3, last set by i = 28,
    // stands at 13, and k20 at 5.
    int pos = i < 15 ? 10 + i : i - 15;
    EXPECT_EQ(m[pos].key, fmt::format("k{}", i));
    EXPECT_EQ(m[pos].value.number(), expect_value);
  }
  EXPECT_EQ(d.diagnostics.size(), 15u);
}

TEST(Json5, StringList) {
  std::pmr::monotonic_buffer_resource mem;
  // Only strings directly in the array are taken, so the nested "c" is passed over along with the
  // number and the null.
  auto l = json5::string_list("['a', 1, \"b\", null, [\"c\"]]", mem);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], "a");
  EXPECT_EQ(l[1], "b");
  EXPECT_TRUE(json5::string_list("{a: 'x'}", mem).empty());
  EXPECT_TRUE(json5::string_list("", mem).empty());
}

}
