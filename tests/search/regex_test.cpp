/*
 * Checks the search's wrapper around PCRE2: the facts it records about a compiled pattern, the
 * error it hands back for an invalid one, and matching over subjects that are not valid UTF-8.
 */
#include <gtest/gtest.h>

#include "search/regex.h"

using namespace search;

TEST(Regex, MarginAndCapturesComeFromThePattern) {
  struct Case {
    const char *pattern;
    int margin, captures;
  };
  // Both look-behind patterns reach back two characters at most, so they share the margin 80:
  // nested look-behinds are not added up. A named group counts as a capture like the numbered
  // ones.
  const Case cases[] = {{"(?<=ab)c", 80, 0}, {"abc", 64, 0}, {"(a)(b)(?<n>c)", 64, 3}, {"(?<=x(?<=yz))", 80, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    Regex *r = regex_new(c.pattern);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->jit);
    EXPECT_EQ(r->margin, c.margin);
    EXPECT_EQ(r->captures, c.captures);
    regex_destroy(r);
  }
}

TEST(Regex, InvalidPatternsReportPcre2sCodeAndOffset) {
  EXPECT_EQ(regex_new("("), nullptr);
  Regex_Compiled c = regex_compile("(", PCRE2_UTF);
  EXPECT_EQ(c.error_code, PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS);
  EXPECT_EQ(c.error_offset, 1);
  EXPECT_EQ(c.regex.code, nullptr);
  regex_destroy(nullptr);
}

TEST(Regex, InvalidUtf8InTheSubjectNeverMatchesACharacter) {
  Regex *r = regex_new("a.b");
  ASSERT_NE(r, nullptr);
  pcre2_match_data *md = pcre2_match_data_create_from_pattern(r->code, nullptr);
  // The literals are split because a hex escape would swallow the b that follows. The invalid byte
  // rules out a match at 0, so the first one starts at 4.
  EXPECT_EQ(regex_exec(*r,
                       "a\xff"
                       "b a\xc3\xa9"
                       "b",
                       0, 0, md, nullptr),
            1);
  EXPECT_EQ(pcre2_get_ovector_pointer(md)[0], 4u);
  EXPECT_EQ(regex_exec(*r,
                       "a\xff"
                       "b",
                       0, 0, md, nullptr),
            PCRE2_ERROR_NOMATCH);
  EXPECT_EQ(regex_exec(*r, "", 0, 0, md, nullptr), PCRE2_ERROR_NOMATCH);
  pcre2_match_data_free(md);
  regex_destroy(r);
}
