// The indent properties a query sets ("indent.increment", "indent.avoid_last_matching_next") and
// the captures the built-in queries do not use (ignore, zero), on the JSON and Lua rows with indents
// queries of the test's own. It replaces the rows' query texts before anything compiles them, so it
// is a program of its own.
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

constexpr std::string_view LUA_INDENTS = R"q(
((arguments) @indent.align
  (#set! indent.open_delimiter "(")
  (#set! indent.close_delimiter ")")
  (#set! indent.avoid_last_matching_next 1))
)q";

struct Overrides : testing::Environment {
  void SetUp() override {
    ASSERT_FALSE(syntax::override_query(syntax::language_by_id("json"), syntax::Query_Kind::Indents, JSON_INDENTS));
    ASSERT_FALSE(syntax::override_query(syntax::language_by_id("lua"), syntax::Query_Kind::Indents, LUA_INDENTS));
  }
};
const auto *environment = testing::AddGlobalTestEnvironment(new Overrides);

TEST(Indent_Properties, IncrementIgnoreAndZero) {
  struct Line {
    std::string text;
    int64_t expected;
  };
  const Line lines[] = {
      {"{", 0},          {"  \"a\": [1,", 2}, {"         2],", 9},  // aligned after "[" plus the increment
      {"  \"k\":", 2},   {"    3,", 0},                             // inside an ignored node
      {"  \"z\": [", 2}, {"    null]", 0},                          // a line starting with a zero node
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

// A closing delimiter on a line of its own, after a hanging list, goes one unit further so that it
// does not line up with the list's contents' parent.
TEST(Indent_Properties, AvoidLastMatchingNext) {
  Parsed_Doc d("lua", "x = f(\n  a,\n  b\n)\n");
  const int64_t expected[] = {0, 2, 2, 4};
  for (int64_t line = 0; line < 4; line++) {
    syntax::Indent_Result r = syntax::indent_for_line(d.syntax, line, 2);
    EXPECT_TRUE(r.answered) << line;
    EXPECT_EQ(r.columns, expected[line]) << line;
  }
}

}
