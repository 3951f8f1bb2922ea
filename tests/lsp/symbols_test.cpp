// Symbol answers: a flat SymbolInformation list nested by range, a DocumentSymbol tree, kinds and
// deprecation, workspace symbols with and without a range, and nesting cut at the depth limit.
#include "lsp/symbols.h"
#include "lsp_fixture.h"

#include <gtest/gtest.h>

#include <string>

using lsp_test::Parsed;

namespace {

// Every test gets a new arena, and the cases inside one test share it, so the lists parsed earlier
// in a test stay in it beside the later ones.
struct Symbols : ::testing::Test {
  base::Arena arena;
};

// Builds one flat symbol that runs from character 0 of line `l0` to character 1 of line `l1`.
// `extra` is pasted after the location and must bring its own leading comma; `name` is not
// escaped, so it may not hold quotes or backslashes.
std::string info(const char *name, int kind, int l0, int l1, const char *extra = "") {
  return std::string(R"({"name":")") + name + R"(","kind":)" + std::to_string(kind) +
         R"(,"location":{"uri":"file:///a.c","range":{"start":{"line":)" + std::to_string(l0) +
         R"(,"character":0},"end":{"line":)" + std::to_string(l1) + R"(,"character":1}}})" + extra + "}";
}

// The names of a tree, children in brackets.
std::string shape(const base::List<lsp::Document_Symbol> &list) {
  // Siblings are separated by a space and children follow their parent in brackets, so Foo with
  // two methods before a function gives "Foo[bar baz] top".
  std::string out;
  for (const lsp::Document_Symbol &s : list) {
    if (!out.empty())
      out += ' ';
    // An element without a name adds nothing here, but the space before it is already written, so
    // one at the end of a list shows up as a trailing space.
    out += s.name;
    if (!s.children.empty())
      out += "[" + shape(s.children) + "]";
  }
  return out;
}

TEST_F(Symbols, FlatListsNestByRange) {
  struct Case {
    const char *what;
    std::string json, want;
  } cases[] = {
      {"a class holds its methods; a later function stays at the top",
       "[" + info("top", 12, 30, 31) + "," + info("baz", 6, 7, 9) + "," + info("Foo", 5, 1, 20) + "," +
           info("bar", 6, 2, 5) + "]",
       "Foo[bar baz] top"},
      {"equal ranges: the first listed holds the second", "[" + info("a", 12, 1, 2) + "," + info("b", 12, 1, 2) + "]",
       "a[b]"},
      {"a later element without a location sits at line 0",
       "[" + info("late", 12, 3, 4) + R"(,{"name":"nowhere","kind":13}])", "nowhere late"},
  };
  for (const Case &c : cases) {
    Parsed v(c.json);
    EXPECT_EQ(shape(lsp::parse_document_symbols(v.value(), arena)), c.want) << c.what;
  }
  // A flat symbol has one range and no detail of its own, so the container's name is expected as
  // the detail and the one range serves as the selection range too.
  Parsed v("[" + info("Foo", 5, 1, 20, R"(,"containerName":"ns")") + "]");
  const lsp::Document_Symbol s = lsp::parse_document_symbols(v.value(), arena)[0];
  EXPECT_EQ(s.detail, "ns");
  EXPECT_EQ(s.selection_range, s.range);
  EXPECT_EQ(s.range.start.line, 1);
  EXPECT_EQ(s.kind, lsp::Symbol_Kind::Class);
}

// The last element of the list is the number 5, not an object. It still yields a symbol, with an
// empty name, which is the reason for the space at the end of the expected shape.
TEST_F(Symbols, TreesKindsAndTags) {
  Parsed v(
      R"([{"name":"S","detail":"struct","kind":23,"range":{"start":{"line":0,"character":0},"end":{"line":4,"character":1}},
      "selectionRange":{"start":{"line":0,"character":7},"end":{"line":0,"character":8}},
      "children":[{"name":"x","kind":99,"tags":[1],"deprecated":false},{"name":"y","kind":"8","tags":[1.7]},
                  {"name":"z","kind":8,"tags":[2],"deprecated":true}]},
      {"name":"f","kind":12}, 5])");
  const base::List<lsp::Document_Symbol> list = lsp::parse_document_symbols(v.value(), arena);
  EXPECT_EQ(shape(list), "S[x y z] f ");
  const lsp::Document_Symbol &s = list[0];
  EXPECT_EQ(s.detail, "struct");
  EXPECT_EQ(s.selection_range.start.character, 7);
  EXPECT_EQ(s.children[0].kind, lsp::Symbol_Kind::None);  // 99
  EXPECT_EQ(s.children[1].kind, lsp::Symbol_Kind::None);  // not a number
  EXPECT_TRUE(s.children[0].deprecated);                  // tags [1] over "deprecated": false
  EXPECT_TRUE(s.children[1].deprecated);                  // 1.7 truncated
  EXPECT_TRUE(s.children[2].deprecated);
  EXPECT_FALSE(list[1].deprecated);
  // An answer that is not an array, or is an empty one, gives an empty list from both parsers
  // rather than an error.
  for (const char *not_a_list : {"null", "{}", "[]", "\"x\""}) {
    Parsed n(not_a_list);
    EXPECT_TRUE(lsp::parse_document_symbols(n.value(), arena).empty()) << not_a_list;
    EXPECT_TRUE(lsp::parse_workspace_symbols(n.value(), arena).empty()) << not_a_list;
  }
}

TEST_F(Symbols, NestingIsCutAtTheDepthLimit) {
  // A DocumentSymbol tree as deep as the message reader lets it be (255 levels) is kept whole;
  // 300 nested flat ranges are cut at the limit.
  std::string tree, tail;
  // Each level opens an object and its "children" array, so with the outer array the text nests 2
  // * 255 + 1 = 511 deep. The innermost symbol has an empty array.
  for (int i = 0; i < 255; i++) {
    tree += R"({"name":"n","kind":12,"children":[)";
    tail += "]}";
  }
  tree = "[" + tree + tail + "]";
  std::string flat = "[";
  for (int i = 0; i < 300; i++) flat += (i ? "," : "") + info("n", 12, i, 1000 - i);
  flat += "]";
  for (const auto &[json, want] : {std::pair{tree, 255}, std::pair{flat, lsp::SYMBOL_DEPTH_MAX}}) {
    Parsed v(json);
    const base::List<lsp::Document_Symbol> list = lsp::parse_document_symbols(v.value(), arena);
    int depth = 0;
    // Both inputs are single chains, so following the first child from the first symbol counts
    // every level; an empty list counts as 0.
    for (const lsp::Document_Symbol *s = list.empty() ? nullptr : &list[0]; s;
         s = s->children.empty() ? nullptr : &s->children[0])
      depth++;
    EXPECT_EQ(depth, want);
  }
}

// The three elements lose one thing after another: a full location, a location with only a URI,
// and no location at all. All three stay in the list.
TEST_F(Symbols, WorkspaceSymbols) {
  Parsed v(R"([{"name":"add","kind":12,"containerName":"math","location":{"uri":"file:///p/a.c",
      "range":{"start":{"line":3,"character":4},"end":{"line":3,"character":7}}}},
      {"name":"Only","kind":5,"location":{"uri":"file:///p/b.c"},"tags":[1]},
      {"name":"none"}])");
  const base::List<lsp::Workspace_Symbol> list = lsp::parse_workspace_symbols(v.value(), arena);
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list[0].container_name, "math");
  EXPECT_EQ(list[0].location.uri, "file:///p/a.c");
  EXPECT_TRUE(list[0].has_range);
  EXPECT_EQ(list[0].location.range.start, (lsp::Position{3, 4}));
  EXPECT_EQ(list[0].location.full_range, list[0].location.range);
  // A missing range reads as position 0,0, which is also a real position, so `has_range` is what
  // tells the two apart.
  EXPECT_FALSE(list[1].has_range);
  EXPECT_EQ(list[1].location.range.start, (lsp::Position{0, 0}));
  EXPECT_TRUE(list[1].deprecated);
  EXPECT_EQ(list[1].kind, lsp::Symbol_Kind::Class);
  EXPECT_TRUE(list[2].location.uri.empty());
}

}
