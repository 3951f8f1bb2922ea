// Query compilation: predicates and directives as the queries use them; rejected predicates
// disable only their patterns and are reported once (every embedded text compiling is in
// languages_test.cpp, a single-threaded program).
#include "syntax/captures.h"
#include "syntax/extend.h"
#include "syntax/query.h"

#include "text/buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct Log_Capture {
  // The list is shared by the tests of this program, so a test that counts messages clears it
  // before installing the sink.
  static inline std::vector<std::string> lines;
  static void sink(syntax::Log_Level, std::string_view m) { lines.emplace_back(m); }
};

// A parse compiles what it uses; indentation and symbols wait for their first use, and an
// extension's query is still refused once any kind was compiled (the texts are final then).
TEST(Queries, IndentsAndLocalsCompileOnFirstUse) {
  syntax::Language *row = syntax::language_by_id("python");
  ASSERT_NE(row, nullptr);
  // Both texts must exist, or a null compiled query further down could mean "no text" instead of
  // "not compiled yet".
  ASSERT_FALSE(row->queries[int(syntax::Query_Kind::Indents)].empty());
  ASSERT_FALSE(row->queries[int(syntax::Query_Kind::Locals)].empty());
  // The null checks below hold only for a row nothing has touched. The tests share one language
  // table, so an earlier compile in the same process makes this test meaningless rather than
  // failed.
  if (row->compiled_kinds.load() != 0)
    GTEST_SKIP() << "an earlier test in this process compiled the row";
  syntax::ensure_queries(row);
  EXPECT_NE(syntax::compiled(row, syntax::Query_Kind::Highlights), nullptr);
  EXPECT_EQ(syntax::compiled(row, syntax::Query_Kind::Indents), nullptr);
  EXPECT_EQ(syntax::compiled(row, syntax::Query_Kind::Locals), nullptr);
  // The returned optional holds a value when the override is refused. Indents is refused although
  // it is not compiled itself, because ensure_queries has compiled other kinds of this row.
  EXPECT_TRUE(syntax::override_query(row, syntax::Query_Kind::Indents, "(block) @indent").has_value());
  // Both threads ask for the same uncompiled kind, so they may race for the first compile.
  std::thread a([&] { syntax::ensure_query(row, syntax::Query_Kind::Indents); });
  std::thread b([&] { syntax::ensure_query(row, syntax::Query_Kind::Indents); });
  a.join();
  b.join();
  const syntax::Compiled_Query *indents = syntax::compiled(row, syntax::Query_Kind::Indents);
  EXPECT_NE(indents, nullptr);
  // A further request must give back the same pointer. A recompile would replace the object while
  // other code may still hold the old one.
  syntax::ensure_query(row, syntax::Query_Kind::Indents);
  EXPECT_EQ(syntax::compiled(row, syntax::Query_Kind::Indents), indents) << "compiled once";
  EXPECT_EQ(syntax::compiled(row, syntax::Query_Kind::Locals), nullptr);
  syntax::ensure_query(row, syntax::Query_Kind::Locals);
  EXPECT_NE(syntax::compiled(row, syntax::Query_Kind::Locals), nullptr);
}

}

namespace {

const TSLanguage *c_grammar() { return syntax::language_by_id("c")->grammar(); }

// Runs a query text over a C source: for each match that passes, "name=text" of each capture.
struct Query_Run {
  // The caller owns this query and must destroy it, also after reading the results. It is null
  // when the text did not compile, and then the list of matches is empty.
  syntax::Compiled_Query *q = nullptr;
  std::vector<std::string> passed;
};

Query_Run run_query(std::string_view query, std::string_view source) {
  Query_Run r;
  r.q = syntax::compile_query("test", syntax::Query_Kind::Highlights, c_grammar(), query);
  if (!r.q)
    return r;
  // The predicates read node text from this buffer by the byte offsets of the tree, so buffer and
  // tree have to come from the same source.
  text::Buffer *b = text::buffer_from_string(source);
  TSParser *parser = ts_parser_new();
  ts_parser_set_language(parser, c_grammar());
  TSTree *tree = ts_parser_parse_string(parser, nullptr, source.data(), uint32_t(source.size()));
  TSQueryCursor *cursor = ts_query_cursor_new();
  ts_query_cursor_exec(cursor, r.q->query, ts_tree_root_node(tree));
  TSQueryMatch m;
  std::vector<syntax::Capture_Text> scratch;
  while (ts_query_cursor_next_match(cursor, &m)) {
    // Tree-sitter's cursor matches structure but does not evaluate predicates, so each match has
    // to be filtered here.
    if (!syntax::match_passes(*r.q, m, b->root, scratch))
      continue;
    std::string line;
    // Captures are joined with spaces: a match with @t on "int" and @v on "foo" gives "t=int
    // v=foo". A capture that took no node does not appear.
    for (uint16_t i = 0; i < m.capture_count; i++) {
      uint32_t len;
      const char *name = ts_query_capture_name_for_id(r.q->query, m.captures[i].index, &len);
      TSNode n = m.captures[i].node;
      if (!line.empty())
        line += " ";
      line += std::string(name, len) + "=" +
              std::string(source.substr(ts_node_start_byte(n), ts_node_end_byte(n) - ts_node_start_byte(n)));
    }
    r.passed.push_back(line);
  }
  ts_query_cursor_delete(cursor);
  ts_tree_delete(tree);
  ts_parser_delete(parser);
  text::buffer_destroy(b);
  return r;
}

using Lines = std::vector<std::string>;

TEST(Predicates, TextPredicates) {
  // The source has four identifiers in a fixed order, and the expected lists follow it. The type
  // names are primitive_type nodes, so "(identifier)" does not pick them up.
  const char *source = "int foo; int BAR; int Baz; char qux;";
  struct Case {
    const char *query;
    Lines expected;
  };
  // The "\\c" case is unescaped twice: the C++ literal yields two backslashes, the query string
  // turns them into one, and the regex then ignores case, so "^baz$" matches "Baz". "#contains?"
  // needs just one of its strings: "u" is in "qux" and "A" in "BAR". Comparing @t with @v sets
  // "int" against each name, so nothing passes.
  const Case cases[] = {
      {"((identifier) @v (#eq? @v \"foo\"))", {"v=foo"}},
      {"((identifier) @v (#not-eq? @v \"foo\"))", {"v=BAR", "v=Baz", "v=qux"}},
      {"((identifier) @v (#any-of? @v \"foo\" \"qux\" \"a\" \"b\" \"c\"))", {"v=foo", "v=qux"}},
      {"((identifier) @v (#not-any-of? @v \"foo\" \"qux\"))", {"v=BAR", "v=Baz"}},
      {"((identifier) @v (#match? @v \"^[A-Z]+$\"))", {"v=BAR"}},
      {"((identifier) @v (#match? @v \"\\\\c^baz$\"))", {"v=Baz"}},
      {"((identifier) @v (#lua-match? @v \"^%u%l+$\"))", {"v=Baz"}},
      {"((identifier) @v (#not-lua-match? @v \"^%l\"))", {"v=BAR", "v=Baz"}},
      {"((identifier) @v (#contains? @v \"u\" \"A\"))", {"v=BAR", "v=qux"}},
      {"((declaration type: (_) @t declarator: (_) @v) (#eq? @t @v))", {}},
      {"((identifier) @v (#has-parent? @v declaration))", {"v=foo", "v=BAR", "v=Baz", "v=qux"}},
      {"((identifier) @v (#has-ancestor? @v translation_unit) (#eq? @v \"qux\"))", {"v=qux"}},
      {"((primitive_type) @t (#not-kind-eq? @t primitive_type))", {}},
  };
  for (const Case &c : cases) {
    Query_Run r = run_query(c.query, source);
    ASSERT_NE(r.q, nullptr) << c.query;
    EXPECT_EQ(r.passed, c.expected) << c.query;
    syntax::compiled_query_destroy(r.q);
  }
}

TEST(Predicates, QuantifiedCaptureWithoutNodes) {
  // An empty list: "#eq?" holds for every (no) entry, any-eq? needs one.
  const char *source = "int x;";
  // The source has no comment, so "(comment)*" matches zero nodes while the translation unit still
  // gives one match. The two queries differ in the predicate alone.
  Query_Run all = run_query("((translation_unit (comment)* @c) @u (#eq? @c \"// a\"))", source);
  Query_Run any = run_query("((translation_unit (comment)* @c) @u (#any-eq? @c \"// a\"))", source);
  EXPECT_EQ(all.passed.size(), 1u);
  EXPECT_TRUE(any.passed.empty());
  syntax::compiled_query_destroy(all.q);
  syntax::compiled_query_destroy(any.q);
}

TEST(Predicates, RejectionsDisableOnlyTheirPatterns) {
  auto *old = syntax::log_sink;
  Log_Capture::lines.clear();
  syntax::log_sink = Log_Capture::sink;
  struct Case {
    const char *predicate;
    bool rejected;
  };
  // Rejections come from unknown names, a wrong number of arguments, patterns that do not compile,
  // and a priority that is not a number. "0x6e" is accepted as a hexadecimal number, and a "#set!"
  // key such as "url" is no error.
  const Case cases[] = {
      {"(#any-kind-eq? @v identifier)", true},
      {"(#frobnicate? @v)", true},
      {"(#eq? @v \"a\" \"b\")", true},
      {"(#eq? @v)", true},
      {"(#match? @v \"(\")", true},
      {"(#lua-match? @v \"(a\")", true},
      {"(#set! priority \"high\")", true},
      {"(#set! priority \"0x6e\")", false},
      {"(#set! url \"x\")", false},
      {"(#set!)", true},
      {"(#offset! @v 0 1 0 -1)", false},
      {"(#offset! @v 0 1 0)", true},
      {"(#gsub! @v \"(.+)/(.+)\" \"%2\")", false},
      {"(#gsub! @v \"%\" \"x\")", true},
      {"(#trim! @v)", false},
      {"(#strip! @v \"x\")", true},
  };
  for (const Case &c : cases) {
    // The second pattern has no predicate and shows that a rejection stays local: "t=int" must
    // appear in both outcomes, "v=foo" only when the first pattern was accepted.
    std::string query = std::string("((identifier) @v ") + c.predicate + ")\n((primitive_type) @t)";
    Query_Run r = run_query(query, "int foo;");
    ASSERT_NE(r.q, nullptr) << c.predicate;
    EXPECT_EQ(r.q->patterns[0].rejected, c.rejected) << c.predicate;
    Lines expected = c.rejected ? Lines{"t=int"} : Lines{"t=int", "v=foo"};
    EXPECT_EQ(r.passed, expected) << c.predicate;
    // One usable pattern is enough to keep the whole query enabled.
    EXPECT_TRUE(r.q->enabled);
    syntax::compiled_query_destroy(r.q);
  }
  // Each rejected name is reported once per process, with its reason.
  int any_kind = 0;
  for (const std::string &l : Log_Capture::lines)
    if (l == "syntax: predicate #any-kind-eq? rejected (Unknown_Predicate); its patterns are disabled")
      any_kind++;
  // If an earlier test in this process used the same predicate, the single report would already be
  // spent and this count would be 0.
  EXPECT_EQ(any_kind, 1);
  // The name is rejected again in a new query, and the total number of reports must stay at one.
  Query_Run again = run_query("((identifier) @v (#any-kind-eq? @v identifier))", "int a;");
  syntax::compiled_query_destroy(again.q);
  int reports = 0;
  for (const std::string &l : Log_Capture::lines)
    if (l.find("#any-kind-eq?") != std::string::npos)
      reports++;
  EXPECT_EQ(reports, 1);
  syntax::log_sink = old;
}

TEST(Predicates, DirectiveValues) {
  // Each pattern collects its own settings. Keys without a value, such as injection.combined, act
  // as flags, and the priority may be a bare number or a string.
  syntax::Compiled_Query *q = syntax::compile_query(
      "test", syntax::Query_Kind::Injections, c_grammar(),
      "((identifier) @injection.content (#set! priority 110) (#set! injection.language \"python\") "
      "(#set! injection.combined) (#set! injection.include-children))\n"
      "((identifier) @injection.content (#set! injection.language \"comment\"))\n"
      "((identifier) @injection.content (#set! injection.self) (#set! priority \"99999999999\"))");
  ASSERT_NE(q, nullptr);
  const syntax::Pattern_Info &p = q->patterns[0];
  EXPECT_EQ(p.priority, 110);
  EXPECT_EQ(p.injection_language, "python");
  EXPECT_TRUE(p.combined && p.include_children && !p.own_language);
  EXPECT_TRUE(q->patterns[1].rejected);  // no row is called "comment"
  EXPECT_TRUE(q->patterns[2].own_language);
  // 99999999999 exceeds the 32-bit maximum of 2147483647. It is clamped, and the pattern is not
  // rejected for it.
  EXPECT_EQ(q->patterns[2].priority, INT32_MAX);  // painted as 32 bits: kept at the end of that range
  // Capture ids follow the order in which names first appear in the query text, and
  // injection.content is the first name here.
  EXPECT_EQ(q->content_capture, 0u);
  syntax::compiled_query_destroy(q);
}

TEST(Predicates, LocalsPatternsWithoutSymbolCapturesAreDisabled) {
  syntax::Compiled_Query *q =
      syntax::compile_query("test", syntax::Query_Kind::Locals, c_grammar(),
                            "(identifier) @local.reference\n(compound_statement) @local.scope\n"
                            "(function_declarator declarator: (identifier) @local.definition.function)\n"
                            "(identifier) @local.definition.functionx");
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(q->patterns[0].rejected);
  EXPECT_TRUE(q->patterns[1].rejected);
  EXPECT_FALSE(q->patterns[2].rejected);
  // The capture name has to match exactly; a test of the prefix "local.definition.function" would
  // let this pattern through.
  EXPECT_TRUE(q->patterns[3].rejected);
  EXPECT_TRUE(q->enabled);
  syntax::compiled_query_destroy(q);
}

TEST(Predicates, OffsetMovesCaptureRanges) {
  std::string source = "char *s = \"abc\";\n";
  text::Buffer *b = text::buffer_from_string(source);
  TSParser *parser = ts_parser_new();
  ts_parser_set_language(parser, c_grammar());
  TSTree *tree = ts_parser_parse_string(parser, nullptr, source.data(), uint32_t(source.size()));
  syntax::Compiled_Query *q = syntax::compile_query("test", syntax::Query_Kind::Highlights, c_grammar(),
                                                    "((string_literal) @s (#offset! @s 0 1 0 -1))");
  ASSERT_NE(q, nullptr);
  TSQueryCursor *cursor = ts_query_cursor_new();
  ts_query_cursor_exec(cursor, q->query, ts_tree_root_node(tree));
  TSQueryMatch m;
  ASSERT_TRUE(ts_query_cursor_next_match(cursor, &m));
  TSRange r = syntax::capture_range(q->patterns[0], m.captures[0].index, m.captures[0].node, b->root);
  // The four offsets are start row, start column, end row and end column. The literal covers bytes
  // 10 to 15 with its quotes, so 1 and -1 shrink it to 11 to 14, which is "abc".
  EXPECT_EQ(source.substr(r.start_byte, r.end_byte - r.start_byte), "abc");
  EXPECT_EQ(r.start_point.column, 11u);
  ts_query_cursor_delete(cursor);
  syntax::compiled_query_destroy(q);
  ts_tree_delete(tree);

  // A block over lines 4 to 9 moved by rows: lines 5 to 8, each end clamped to its line.
  std::string block = "int a;\nint b;\nint c;\nint d;\nvoid f() {\n  x();\n  y();\n  z();\n  w();\n}\n";
  text::Buffer *b2 = text::buffer_from_string(block);
  // The parser is reused for the second source; the first tree was freed above because this
  // variable is overwritten.
  tree = ts_parser_parse_string(parser, nullptr, block.data(), uint32_t(block.size()));
  q = syntax::compile_query("test", syntax::Query_Kind::Highlights, c_grammar(),
                            "((compound_statement) @b (#offset! @b 1 0 -1 0))");
  cursor = ts_query_cursor_new();
  ts_query_cursor_exec(cursor, q->query, ts_tree_root_node(tree));
  ASSERT_TRUE(ts_query_cursor_next_match(cursor, &m));
  r = syntax::capture_range(q->patterns[0], m.captures[0].index, m.captures[0].node, b2->root);
  EXPECT_EQ(r.start_point.row, 5u);
  EXPECT_EQ(r.end_point.row, 8u);
  EXPECT_EQ(r.end_point.column, 1u);  // "}" is at column 0 of line 9; line 8 has "  w();"
  // The start keeps its column 9 ("{" of line 4), clamped to the end of line 5.
  EXPECT_EQ(r.start_byte, uint32_t(block.find("  y();") - 1));
  ts_query_cursor_delete(cursor);
  syntax::compiled_query_destroy(q);
  ts_tree_delete(tree);
  ts_parser_delete(parser);
  text::buffer_destroy(b);
  text::buffer_destroy(b2);
}

TEST(Predicates, CompileErrorIsLoggedWithKindAndOffset) {
  auto *old = syntax::log_sink;
  Log_Capture::lines.clear();
  syntax::log_sink = Log_Capture::sink;
  EXPECT_EQ(syntax::compile_query("c", syntax::Query_Kind::Folds, c_grammar(), "(no_such_node) @fold"), nullptr);
  // The old sink goes back before the assertion, since a failed ASSERT leaves the test at once and
  // would keep the capturing sink installed.
  syntax::log_sink = old;
  ASSERT_EQ(Log_Capture::lines.size(), 1u);
  // The offset counts from the start of the query text: byte 0 is the parenthesis, and the unknown
  // node name begins at byte 1.
  EXPECT_EQ(Log_Capture::lines[0], "syntax: c Folds query: Node_Type at byte 1");
}

TEST(Queries, TwoThreadsCompileOneRowOnce) {
  // This uses a row other than python, because the first-use test above skips itself when the
  // python row was compiled earlier in the process.
  syntax::Language *row = syntax::language_by_id("json");
  std::thread a([&] { syntax::ensure_queries(row); });
  std::thread b([&] { syntax::ensure_queries(row); });
  a.join();
  b.join();
  // After both joins the row must be marked ready and its highlights query present, whichever
  // thread did the work.
  EXPECT_TRUE(row->compiled_ready.load());
  EXPECT_NE(syntax::compiled(row, syntax::Query_Kind::Highlights), nullptr);
}

}
