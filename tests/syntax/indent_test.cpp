// The indentation provider: tables of lines with the indentation each should get, per language
// with an indents query, and the preconditions (blank edits before the reparse, lines out of range,
// languages without a query).
#include "support.h"

#include "syntax/indent.h"

#include <sstream>
#include <vector>

namespace {

using namespace syntax_test;

constexpr int64_t NO = -1;  // not answered

struct Lines_Case {
  const char *lang;
  int64_t unit;
  std::vector<std::pair<std::string, int64_t>> lines;  // text, expected answer
};

std::string join(const Lines_Case &c) {
  std::string text;
  for (const auto &[line, expected] : c.lines) text += line + "\n";
  return text;
}

int64_t answer(syntax::Syntax *s, int64_t line, int64_t unit) {
  syntax::Indent_Result r = syntax::indent_for_line(s, line, unit);
  return r.answered ? r.columns : NO;
}

void check(const Lines_Case &c) {
  std::string text = join(c);
  Parsed_Doc d(c.lang, text);
  std::ostringstream got, want;
  for (size_t i = 0; i < c.lines.size(); i++) {
    int64_t a = answer(d.syntax, int64_t(i), c.unit);
    got << i << ": " << a << "  | " << c.lines[i].first << "\n";
    want << i << ": " << c.lines[i].second << "  | " << c.lines[i].first << "\n";
  }
  EXPECT_EQ(got.str(), want.str()) << c.lang;
}

TEST(Indentation, C) {
  check({"c",
         4,
         {
             {"int f(int a) {", 0},
             {"    if (a)", 4},
             {"        a++;", 8},
             {"    else {", 4},
             {"        a--;", 8},
             {"    }", 4},
             {"", 4},
             {"    return g(a,", 4},
             {"             a);", 13},
             {"}", 0},
             {"int x = f(", 0},
             {"    1,", 4},
             {"    2);", 4},
             {"/*", 0},
             {" * text", NO},
             {" */", NO},
             {"struct s {", 0},
             {"    int a;", 4},
             {"};", 0},
         }});
  // The built-in query's example: a blank body line gets one unit, the closing brace none.
  check({"c", 2, {{"int f() {", 0}, {"", 2}, {"  return 0;", 2}, {"}", 0}}});
  // A trailing comment does not decide: the line after "if (a) // ..." is the if's statement.
  check({"c", 4, {{"void f() {", 0}, {"    if (a) // check {", 4}, {"", 8}, {"        x();", 8}, {"}", 0}}});
  // Nothing before the first line.
  check({"c", 4, {{"", 0}, {"int a;", 0}}});
}

TEST(Indentation, Cpp) {
  check({"cpp",
         4,
         {
             {"namespace n {", 0},
             {"class A {", 4},
             {"public:", 4},
             {"    void f() {", 8},
             {"        g();", 12},
             {"    }", 8},
             {"};", 4},
             {"}", 0},
         }});
}

TEST(Indentation, Python) {
  check({"python",
         4,
         {
             {"class A:", 0},
             {"    def f(self, x):", 4},
             {"        if x:", 8},
             {"            return 1", 12},
             {"", 8},
             {"        elif x < 0:", 8},
             {"            pass", 12},
             {"        else:", 8},
             {"            y = [1,", 12},
             {"                 2]", 17},
             {"", 12},
             {"            z = f(", 12},
             {"                y)", 16},
             {"        try:", 8},
             {"            g()", 12},
             {"        except E:", 8},
             {"            h()", 12},
             {"        \"\"\"Text", 8},
             {"  more\"\"\"", NO},
         }});
  // A header just typed, before its body exists.
  check({"python", 4, {{"def f():", 0}, {"", 4}}});
  check({"python", 4, {{"class A:", 0}, {"    def g(self):", 4}, {"", 8}}});
  check({"python", 4, {{"for x in y:", 0}, {"    if x:", 4}, {"", 8}}});
}

TEST(Indentation, JavaScript) {
  check({"javascript",
         2,
         {
             {"function f(a) {", 0}, {"  if (a)", 2},      {"    g(a);", 4},       {"  const o = {", 2},
             {"    k: [", 4},        {"      1,", 6},      {"    ],", 4},          {"  };", 2},
             {"  f({", 2},           {"    a: 1", 4},  // "(" and "{" on one row indent once
             {"  });", 2},           {"  return h(a,", 2}, {"           b);", 11}, {"}", 0},
             {"if (a) {", 0},        {"  b();", 2},        {"} else", 0},          {"  c();", 2},
             {"while (a)", 0},       {"  a--;", 2},
         }});
}

TEST(Indentation, TypeScript) {
  check({"typescript",
         2,
         {
             {"interface I {", 0},
             {"  a: number;", 2},
             {"}", 0},
             {"enum E {", 0},
             {"  A,", 2},
             {"}", 0},
             {"class C {", 0},
             {"  m(): void {", 2},
             {"    return;", 4},
             {"  }", 2},
             {"}", 0},
         }});
}

TEST(Indentation, Go) {
  check({"go",
         4,
         {
             {"package main", 0},
             {"func f(x int) int {", 0},
             {"    switch x {", 4},
             {"    case 1:", 4},
             {"        return 1", 8},
             {"    }", 4},
             {"    p := P{", 4},
             {"        A: 1,", 8},
             {"    }", 4},
             {"    return 0", 4},
             {"}", 0},
         }});
}

TEST(Indentation, Rust) {
  check({"rust",
         4,
         {
             {"fn main() {", 0},
             {"    let v = vec![", 4},
             {"        1,", 8},
             {"    ];", 4},
             {"    match v.len() {", 4},
             {"        0 => {}", 8},
             {"        _ => f(1,", 8},
             {"               2),", 15},
             {"    }", 4},
             {"}", 0},
             {"struct S {", 0},
             {"    a: u8,", 4},
             {"}", 0},
         }});
}

// A line of an injected layer is indented by that layer's query, from the indentation of the line
// where the layer starts.
TEST(Indentation, InjectedLayer) {
  Parsed_Doc d("html", "<script>\n  function f() {\n    g();\n  }\n</script>\n");
  ASSERT_EQ(d.syntax->layers.size(), 2u);
  EXPECT_EQ(answer(d.syntax, 1, 2), 2);
  EXPECT_EQ(answer(d.syntax, 2, 2), 4);
  EXPECT_EQ(answer(d.syntax, 3, 2), 2);
}

// Among many injected layers, a line is answered from the layers over it only, with the answers
// it gets alone.
TEST(Indentation, ALineLooksOnlyAtTheLayersOverIt) {
  std::string text;
  for (int i = 0; i < 300; i++)
    text += "<script>\n  function f" + std::to_string(i) + "() {\n    g();\n  }\n</script>\n";
  Parsed_Doc d("html", text);
  ASSERT_EQ(d.syntax->layers.size(), 301u);
  const uint64_t before = d.syntax->layer_visits;
  const int64_t line = 150 * 5;
  EXPECT_EQ(answer(d.syntax, line + 1, 2), 2);
  EXPECT_EQ(answer(d.syntax, line + 2, 2), 4);
  EXPECT_EQ(answer(d.syntax, line + 3, 2), 2);
  EXPECT_LE(d.syntax->layer_visits - before, 3u);
  // What that relies on: each layer's tree lies within the bounds of its ranges.
  Parsed_Doc md("markdown", "# T\n\nSome *text*.\n\n```c\nint x;\n```\n\n<div>\n<b>x</b>\n</div>\n\n- item\n");
  for (const Parsed_Doc *doc : {&d, &md})
    for (size_t i = 1; i < doc->syntax->layers.size(); i++) {
      const syntax::Layer &l = doc->syntax->layers[i];
      ASSERT_NE(l.tree, nullptr);
      const TSNode root = ts_tree_root_node(l.tree);
      EXPECT_GE(int64_t(ts_node_start_byte(root)), l.start) << l.lang->id;
      EXPECT_LE(int64_t(ts_node_end_byte(root)), l.end) << l.lang->id;
    }
}

TEST(Indentation, LinesOutsideTheTextOrWithoutAQuery) {
  Parsed_Doc c("c", "int a;\n");
  EXPECT_EQ(answer(c.syntax, 1, 4), 0);  // the empty line after the last line break
  EXPECT_EQ(answer(c.syntax, 2, 4), NO);
  EXPECT_EQ(answer(c.syntax, -1, 4), NO);
  Parsed_Doc json("json", "{\n\"a\": 1\n}\n");
  EXPECT_EQ(answer(json.syntax, 1, 4), NO);
}

// Enter inserts blanks only: the provider answers from the trees parsed before it, moved through
// the insertion. After any other edit it answers from trees brought up to the text at once, the
// same answers as after the worker's reparse.
TEST(Indentation, AnswersBeforeTheReparse) {
  Parsed_Doc d("c", "int f() {\n    return 0;\n}\n");
  edit(d.buffer, 9, 9, "\n");  // a new line after "{"
  syntax::Indent_Result r = syntax::indent_for_line(d.syntax, 1, 4);
  EXPECT_TRUE(r.answered);
  EXPECT_EQ(r.columns, 4);
  ASSERT_TRUE(wait_adopted(d.syntax));

  auto all_answers = [&] {
    std::string out;
    int64_t lines = int64_t(text::tree_metrics(d.buffer->root).newlines);
    for (int64_t i = 0; i <= lines; i++) out += std::to_string(answer(d.syntax, i, 4)) + " ";
    return out;
  };
  // Typed a character at a time into the new line: "if (a) {" opens a block the next lines are in.
  const std::string typed = "if (a) {\nb();\n}";
  int64_t at = 10;
  int behind = 0;
  for (char c : typed) {
    edit(d.buffer, at, at, std::string(1, c));
    at++;
    bool was_behind = !d.syntax->edits.empty();
    std::string now = all_answers();
    ASSERT_TRUE(wait_adopted(d.syntax));
    EXPECT_EQ(now, all_answers()) << "after typing up to " << typed.substr(0, size_t(at - 10));
    behind += was_behind;
  }
  EXPECT_GT(behind, 0);
  std::printf("answers given before the reparse: %d of %zu\n", behind, typed.size());
}

}
