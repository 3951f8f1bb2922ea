#include "editor/grapheme.h"
#include "editor/unicode.h"

#include "support/grapheme_break_cases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<size_t> segment(std::string_view text) {
  std::vector<size_t> out;
  for (size_t at = 0; at < text.size();) {
    at = editor::cluster_end(text, at);
    out.push_back(at);
  }
  return out;
}

TEST(Grapheme, EveryCaseOfTheUnicodeBreakTestPasses) {
  std::vector<test_support::Break_Case> cases = test_support::grapheme_break_cases();
  ASSERT_EQ(cases.size(), 1187u) << "the test file was not found or not read whole";
  int failed = 0;
  for (const test_support::Break_Case &c : cases) {
    if (segment(c.text) != c.boundaries) {
      if (++failed <= 10)
        ADD_FAILURE() << c.line;
    }
  }
  EXPECT_EQ(failed, 0);
}

TEST(Grapheme, IllFormedBytesAreClustersOfOneByte) {
  // A stray continuation byte, a truncated sequence, an overlong form and an encoded surrogate.
  struct Row {
    std::string text;
    std::vector<size_t> boundaries;
  };
  Row rows[] = {
      {"a\x80"
       "b",
       {1, 2, 3}},
      {"\xE2\x82"
       "a",
       {1, 2, 3}},
      {"\xC0\xAF", {1, 2}},
      {"\xED\xA0\x80", {1, 2, 3}},
      {"\xF4\x90\x80\x80", {1, 2, 3, 4}},
      {"e\xCC\x81\x80", {3, 4}},  // U+0301 joins e; the stray byte after it does not
  };
  for (const Row &r : rows) EXPECT_EQ(segment(r.text), r.boundaries) << r.text;
}

TEST(Grapheme, PropertiesComeFromUnicode15_1) {
  using namespace editor::ucd;
  EXPECT_EQ(props(0x094D).incb(), Incb::Linker);     // Devanagari virama
  EXPECT_EQ(props(0x0915).incb(), Incb::Consonant);  // Devanagari KA
  EXPECT_TRUE(props(0x1F600).extended_pictographic());
  EXPECT_TRUE(props(0x1F600).wide());
  EXPECT_TRUE(props(0x4E00).wide());
  EXPECT_TRUE(props(0x3400 + 0x19C0 - 1).wide());  // last of CJK extension A, default Wide
  EXPECT_FALSE(props(0x2764).wide());
  EXPECT_EQ(props(0x0301).category(), Category::Mn);
  EXPECT_EQ(props('_').category(), Category::Pc);
  EXPECT_EQ(props(0x10FFFF).category(), Category::Cn);
  EXPECT_TRUE(props(0x00B2).digit());                  // superscript two: numeric type Digit
  EXPECT_TRUE(props(0x2460).digit());                  // circled digit one
  EXPECT_FALSE(props(0x00BD).digit());                 // one half: Numeric only
  EXPECT_TRUE(props(0x00AA).lowercase());              // Other_Lowercase
  EXPECT_TRUE(props(0x2160).uppercase());              // Other_Uppercase (Roman numeral one)
  EXPECT_EQ(props(0x2EBF0).category(), Category::Lo);  // CJK extension I, new in 15.1
}

}
