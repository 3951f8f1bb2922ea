// The indent properties a query sets ("indent.increment") and the captures the built-in queries
// do not use (ignore, zero), on the JSON row with an indents query of the test's own. It replaces
// the row's query text before anything compiles it, so it is a program of its own.
#include "support.h"

#include "syntax/extend.h"
#include "syntax/indent.h"

namespace {

using namespace syntax_test;

constexpr std::string_view JSON_INDENTS = R"(
(object) @indent.begin
(object "}" @indent.branch @indent.end)
((array) @indent.align
  (#set! indent.open_delimiter "[")
  (#set! indent.close_delimiter "]")
  (#set! indent.increment 2))
(pair) @indent.ignore
(null) @indent.zero
)";

struct Overrides : testing::Environment {
  void SetUp() override {
    ASSERT_FALSE(syntax::override_query(syntax::language_by_id("json"), syntax::Query_Kind::Indents, JSON_INDENTS));
  }
};
const auto *environment = testing::AddGlobalTestEnvironment(new Overrides);

TEST(Indent_Properties, IncrementIgnoreAndZero) {
  struct Line {
    std::string text;
    int64_t expected;
  };
  const Line lines[] = {
    {"{", 0},
    {"  \"a\": [1,", 2},
    {"         2],", 9},  // aligned after "[" plus the increment
    {"  \"k\":", 2},
    {"    3,", 0},  // inside an ignored node
    {"  \"z\": [", 2},
    {"    null]", 0},  // a line starting with a zero node
    {"}", 0},
  };
  std::string text;
  for (const Line &l : lines) text += l.text + "\n";
  Parsed_Doc d("json", text);
  for (size_t i = 0; i < std::size(lines); i++) {
    syntax::Indent_Result r = syntax::indent_for_line(d.syntax, int64_t(i), 2);
    EXPECT_TRUE(r.answered) << i;
    EXPECT_EQ(r.columns, lines[i].expected) << i << ": " << lines[i].text;
  }
}

}
