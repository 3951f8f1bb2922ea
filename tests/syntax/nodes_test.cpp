// Bracket matching over a document's layers, and the node tests of the syntax-aware text objects
// (function, class, argument, comment) on C, Python, JavaScript and Rust samples.
#include "support.h"

#include "syntax/nodes.h"

#include <array>
#include <string>

namespace {

using namespace syntax_test;
using syntax::Byte_Range;

struct Pair_Case {
  const char *lang;
  std::string text;
  int64_t offset;
  bool found;
  int64_t open, close;  // start bytes of the pair's tokens
};

TEST(Brackets, MatchingBracket) {
  const Pair_Case cases[] = {
      // "g(a)(b)": between ")" and "(" the ")" before the caret wins.
      {"c", "int x = g(a)(b);\n", 12, true, 9, 11},
      // At the "(" of "f(a)" through the second probe; just after ")" through the first.
      {"c", "int x = f(a);\n", 9, true, 9, 11},
      {"c", "int x = f(a);\n", 12, true, 9, 11},
      {"c", "int x = f(a);\n", 10, true, 9, 11},
      // Brackets, braces and square brackets pair with their own kind only.
      {"c", "int f(void) { int v[2] = {1, 2}; }\n", 12, true, 12, 33},
      {"c", "int f(void) { int v[2] = {1, 2}; }\n", 19, true, 19, 21},
      {"c", "int f(void) { int v[2] = {1, 2}; }\n", 26, true, 25, 30},
      // Not at a bracket, or inside a string or a comment.
      {"c", "int x = f(a);\n", 2, false, 0, 0},
      {"c", "char *s = \"(\"; /* ) */\n", 12, false, 0, 0},
      {"c", "char *s = \"(\"; /* ) */\n", 19, false, 0, 0},
      // A macro body is an injected C layer: its brackets pair there.
      {"c", "#define M(a) (a + 1)\n", 14, true, 13, 19},
      // Python and Rust.
      {"python", "x = [1, (2, 3)]\n", 15, true, 4, 14},
      {"rust", "fn f() -> Vec<u8> { vec![1] }\n", 19, true, 18, 28},
  };
  for (const Pair_Case &c : cases) {
    Parsed_Doc d(c.lang, c.text);
    Byte_Range open{1, 1}, close{1, 1};
    bool found = syntax::matching_bracket(d.syntax, c.offset, open, close);
    EXPECT_EQ(found, c.found) << c.text << " at " << c.offset;
    if (c.found) {
      EXPECT_EQ(open, (Byte_Range{c.open, c.open + 1})) << c.text << " at " << c.offset;
      EXPECT_EQ(close, (Byte_Range{c.close, c.close + 1})) << c.text << " at " << c.offset;
    } else {
      EXPECT_EQ(open, Byte_Range{});
      EXPECT_EQ(close, Byte_Range{});
    }
  }
}

TSNode root_of(const Parsed_Doc &d) { return ts_tree_root_node(d.syntax->layers[0].tree); }

// The smallest named node at a byte.
TSNode named_at(const Parsed_Doc &d, int64_t at) {
  return ts_node_named_descendant_for_byte_range(root_of(d), uint32_t(at), uint32_t(at + 1));
}

std::string text_of(const std::string &text, TSNode n) {
  return text.substr(ts_node_start_byte(n), ts_node_end_byte(n) - ts_node_start_byte(n));
}

// The type lists of the function and class text objects.
constexpr std::array<std::string_view, 17> FUNCTIONS = {"procedure_declaration",
                                                        "procedure",
                                                        "overloaded_procedure_declaration",
                                                        "function_declaration",
                                                        "function_definition",
                                                        "function_item",
                                                        "function_expression",
                                                        "func_literal",
                                                        "method_declaration",
                                                        "method_definition",
                                                        "arrow_function",
                                                        "generator_function",
                                                        "generator_function_declaration",
                                                        "closure_expression",
                                                        "lambda",
                                                        "lambda_expression",
                                                        "constructor_declaration"};
constexpr std::array<std::string_view, 18> CLASSES = {"struct_declaration",
                                                      "union_declaration",
                                                      "enum_declaration",
                                                      "type_declaration",
                                                      "struct_item",
                                                      "enum_item",
                                                      "union_item",
                                                      "impl_item",
                                                      "trait_item",
                                                      "struct_specifier",
                                                      "union_specifier",
                                                      "enum_specifier",
                                                      "class_specifier",
                                                      "class_declaration",
                                                      "class",
                                                      "abstract_class_declaration",
                                                      "interface_declaration",
                                                      "class_definition"};
constexpr std::array<std::string_view, 3> COMMENTS = {"comment", "line_comment", "block_comment"};

// The first node from the one at `at` up whose type is in the list.
template <class Names> TSNode enclosing(const Parsed_Doc &d, int64_t at, const Names &names) {
  for (TSNode n = named_at(d, at); !ts_node_is_null(n); n = ts_node_parent(n))
    if (syntax::has_type(n, names))
      return n;
  return TSNode{};
}

// The inside of a node's braces, as the inner function and class objects take it.
std::string inside_braces(const std::string &text, TSNode n) {
  TSNode body = ts_node_child_by_field_name(n, "body", 4);
  if (ts_node_is_null(body))
    body = n;
  int64_t open = 0, close = 0;
  if (!syntax::brace_pair(body, 0, open, close))
    return "<none>";
  return text.substr(size_t(open), size_t(close - open));
}

struct Object_Case {
  const char *lang;
  const char *marker;  // the search starts at its first occurrence
  const char *kind;    // "f", "c" or "#" (comment)
  std::string type;    // of the node found; empty for none
  std::string starts;  // the node's text begins so
  std::string inner;   // what its braces hold ("<none>" without braces)
};

const std::string C_SAMPLE =
    "struct point {\n  int x, y;\n};\n\n"
    "/* Adds. */\nstatic int add(int a, int b) {\n  return a + b;\n}\n";
const std::string PY_SAMPLE = "class Shape:\n    def area(self):\n        return lambda r: r * r\n\n# done\n";
const std::string JS_SAMPLE =
    "class Box {\n  size() { return [1, 2].map(n => n * 2); }\n}\n"
    "function top(a, b) { return a; } // tail\n";
const std::string RUST_SAMPLE =
    "struct P { x: i32 }\nimpl P {\n    fn norm(&self) -> i32 { let f = |v| v * 2; f(self.x) }\n}\n"
    "/// Doc.\nfn main() {}\n";

const std::string &sample(std::string_view lang) {
  if (lang == "c")
    return C_SAMPLE;
  if (lang == "python")
    return PY_SAMPLE;
  if (lang == "javascript")
    return JS_SAMPLE;
  return RUST_SAMPLE;
}

TEST(Text_Object_Nodes, FunctionClassAndCommentNodes) {
  const Object_Case cases[] = {
      {"c", "return", "f", "function_definition", "static int add", "\n  return a + b;\n"},
      {"c", "int x", "c", "struct_specifier", "struct point", "\n  int x, y;\n"},
      {"c", "Adds", "#", "comment", "/* Adds. */", ""},
      {"c", "Adds", "f", "", "", ""},
      {"python", "return", "f", "function_definition", "def area", "<none>"},
      {"python", "r * r", "f", "lambda", "lambda r", "<none>"},
      {"python", "def", "c", "class_definition", "class Shape", "<none>"},
      {"python", "done", "#", "comment", "# done", ""},
      {"javascript", "n * 2", "f", "arrow_function", "n => n * 2", "<none>"},
      {"javascript", "return [", "f", "method_definition", "size()", " return [1, 2].map(n => n * 2); "},
      {"javascript", "size", "c", "class_declaration", "class Box", "\n  size() { return [1, 2].map(n => n * 2); }\n"},
      {"javascript", "return a;", "f", "function_declaration", "function top", " return a; "},
      {"javascript", "tail", "#", "comment", "// tail", ""},
      {"rust", "v * 2", "f", "closure_expression", "|v| v * 2", "<none>"},
      {"rust", "let f", "f", "function_item", "fn norm", " let f = |v| v * 2; f(self.x) "},
      {"rust", "fn norm", "c", "impl_item", "impl P", "\n    fn norm(&self) -> i32 { let f = |v| v * 2; f(self.x) }\n"},
      {"rust", "x: i32", "c", "struct_item", "struct P", " x: i32 "},
      {"rust", "Doc", "#", "line_comment", "/// Doc.", ""},
  };
  for (const Object_Case &c : cases) {
    const std::string &text = sample(c.lang);
    Parsed_Doc d(c.lang, text);
    int64_t at = int64_t(text.find(c.marker));
    ASSERT_GE(at, 0) << c.marker;
    std::string_view kind = c.kind;
    TSNode n = kind == "f"   ? enclosing(d, at, FUNCTIONS)
               : kind == "c" ? enclosing(d, at, CLASSES)
                             : enclosing(d, at, COMMENTS);
    SCOPED_TRACE(std::string(c.lang) + " " + c.marker + " " + c.kind);
    if (c.type.empty()) {
      EXPECT_TRUE(ts_node_is_null(n));
      continue;
    }
    ASSERT_FALSE(ts_node_is_null(n));
    EXPECT_EQ(ts_node_type(n), c.type);
    EXPECT_EQ(text_of(text, n).substr(0, c.starts.size()), c.starts);
    if (kind != "#") {
      EXPECT_EQ(inside_braces(text, n), c.inner);
    }
  }
}

// Arguments and list elements: named children between bracket tokens of their parent, "<" and ">"
// included, "{" and "}" not.
TEST(Text_Object_Nodes, InBrackets) {
  struct Case {
    const char *lang;
    std::string text;
    const char *marker;
    bool inside;
  };
  const Case cases[] = {
      {"c", "int x = f(a, b, c);\n", "b,", true},
      {"c", "int v[] = {1, 2};\n", "2}", false},
      {"python", "x = [1, 2]\n", "2]", true},
      {"javascript", "f(a, [b, c]);\n", "c]", true},
      {"rust", "fn f() -> Vec<u8> { g::<i32>(1) }\n", "u8", true},
      {"rust", "fn f() -> Vec<u8> { g::<i32>(1) }\n", "i32", true},
      {"rust", "struct S { a: u8 }\n", "a:", false},
  };
  for (const Case &c : cases) {
    Parsed_Doc d(c.lang, c.text);
    int64_t at = int64_t(c.text.find(c.marker));
    TSNode n = named_at(d, at);
    // The outermost named node starting there below its bracketed parent: "b" itself, "u8", "2".
    while (!ts_node_is_null(ts_node_parent(n)) && ts_node_start_byte(ts_node_parent(n)) == uint32_t(at))
      n = ts_node_parent(n);
    EXPECT_EQ(syntax::in_brackets(ts_node_parent(n), n), c.inside) << c.text << " " << c.marker;
  }
}

// The braces of a block are searched in the node's named children to three levels down, so they
// may be children of a node four levels below.
TEST(Text_Object_Nodes, BracePairDepth) {
  struct Case {
    std::string text;
    bool found;
  };
  const Case cases[] = {
      {"const f = () => { go(); };\n", true},          // program > declaration > declarator > arrow > block
      {"export const f = () => { go(); };\n", false},  // one level more
      {"f(1);\n", false},
  };
  for (const Case &c : cases) {
    Parsed_Doc d("javascript", c.text);
    int64_t open = -1, close = -1;
    bool found = syntax::brace_pair(root_of(d), 0, open, close);
    EXPECT_EQ(found, c.found) << c.text;
    if (found) {
      EXPECT_EQ(c.text.substr(size_t(open), size_t(close - open)), " go(); ");
    }
  }
}

}
