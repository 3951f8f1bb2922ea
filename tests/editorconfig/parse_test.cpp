/*
 * Runs a table of single lines through parse_line and checks that each yields a section, a
 * property or nothing.
 */
#include "editorconfig/parse.h"

#include <gtest/gtest.h>

using editorconfig::parse_line;

// A glob runs to the last bracket, so "[a]b]" gives "a]b"; a property splits at its first equals
// sign, so "key = a = b" gives "a = b".
TEST(Parse_Line, SectionsPropertiesAndNothing) {
  struct Case {
    const char *line;
    bool parsed, section;
    // For a section row, value is never compared.
    const char *glob_or_key, *value;
  } cases[] = {
      {"[*.py]", true, true, "*.py", ""},
      {"  [ a b ]  ", true, true, " a b ", ""},
      {"[a]b]", true, true, "a]b", ""},
      {"[]", true, true, "", ""},
      {"Indent_Style = Space", true, false, "indent_style", "Space"},
      {"\tindent_size=4 # four\r", true, false, "indent_size", "4 # four"},
      {"key = a = b", true, false, "key", "a = b"},
      {"key =", true, false, "key", ""},
      {"", false, false, "", ""},
      {"   ", false, false, "", ""},
      {"# comment = 1", false, false, "", ""},
      {"; comment = 1", false, false, "", ""},
      {"no equals sign", false, false, "", ""},
      {" = value", false, false, "", ""},
      {"[unclosed", false, false, "", ""},
  };
  for (const Case &c : cases) {
    auto line = parse_line(c.line);
    ASSERT_EQ(line.has_value(), c.parsed) << c.line;
    // Skips just the rows meant to yield nothing, as a mismatch has already ended the test above.
    if (!line)
      continue;
    EXPECT_EQ(line->section, c.section) << c.line;
    if (c.section) {
      EXPECT_EQ(line->glob, c.glob_or_key) << c.line;
    } else {
      EXPECT_EQ(line->key, c.glob_or_key) << c.line;
      EXPECT_EQ(line->value, c.value) << c.line;
    }
  }
}
