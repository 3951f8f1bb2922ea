// Snippets: the text they render to, their stops' ranges and choices, and texts that must not
// parse, or not take long.
#include "lsp/snippet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "N:[s,e][s,e] ..." in stop order, with "{a|b}" after a stop's ranges when it has choices.
std::string stops_text(const lsp::Parsed_Snippet &p) {
  // Each stop prints as its number and then its ranges, so a stop 1 shown at bytes 0 to 4 and
  // again at 7 to 11 gives "1:[0,4][7,11]". No stops give an empty string.
  std::string out;
  for (const lsp::Snippet_Stop &s : p.stops) {
    if (!out.empty())
      out += ' ';
    out += std::to_string(s.number) + ":";
    // The end is exclusive: "name" at the start of the text is [0,4], and a stop with nothing in
    // it has equal ends, such as [4,4].
    for (const lsp::Snip_Range &r : s.ranges) out += "[" + std::to_string(r.start) + "," + std::to_string(r.end) + "]";
    if (!s.choices.empty()) {
      out += "{";
      // The bar goes before every option but the first, so empty options stay visible: "", "x" and
      // "" print as {|x|}.
      for (size_t i = 0; i < s.choices.size(); i++) out += (i ? "|" : "") + s.choices[i];
      out += "}";
    }
  }
  return out;
}

// Each expected list ends with stop 0. Where the snippet has no $0, that stop is empty and sits at
// the end of the rendered text, as 0:[12,12] after the twelve bytes of "name = name;". Text that
// does not parse as a stop is expected back unchanged, so a broken snippet still inserts
// something.
TEST(Snippet, RendersTextAndStops) {
  struct Case {
    const char *what;
    std::string_view snippet;
    std::string_view text;
    const char *stops;
  } cases[] = {
      {"empty stops and a final one", "foo($1, $2)$0", "foo(, )", "1:[4,4] 2:[6,6] 0:[7,7]"},
      {"a bare stop mirrors its placeholder", "${1:name} = $1;", "name = name;", "1:[0,4][7,11] 0:[12,12]"},
      {"the mirror may come first", "$1 ${1:x}", "x x", "1:[0,1][2,3] 0:[3,3]"},
      {"a choice shows its first option", "${1|a,b\\,c|}", "a", "1:[0,1]{a|b,c} 0:[1,1]"},
      {"empty options", "${1|,x,|}", "", "1:[0,0]{|x|} 0:[0,0]"},
      {"a bar inside a choice does not parse", "${1|a|b|}", "${1|a|b|}", "0:[9,9]"},
      {"escaped dollar", "\\$1", "$1", "0:[2,2]"},
      {"escaped backslash and brace", "a\\\\b\\}", "a\\b}", "0:[4,4]"},
      {"other backslashes stay", "\\x\\", "\\x\\", "0:[3,3]"},
      {"a transform is dropped", "${1/(.*)/X/}", "", "1:[0,0] 0:[0,0]"},
      {"two slashes are no transform", "${1/a/b}", "${1/a/b}", "0:[8,8]"},
      {"a transform with a nested format", "${1/(a)/${1:/upcase}/g}z", "z", "1:[0,0] 0:[1,1]"},
      {"a top-level brace is literal", "${1:a}b}", "ab}", "1:[0,1] 0:[3,3]"},
      {"nine digits are literal", "$123456789", "$123456789", "0:[10,10]"},
      {"eight digits are a stop", "${99999999}", "", "99999999:[0,0] 0:[0,0]"},
      {"nested placeholders", "${2:outer ${1:inner}}", "outer inner", "1:[6,11] 2:[0,11] 0:[11,11]"},
      {"a variable without default gives its name", "$name ${TM_FILENAME}", "name TM_FILENAME", "0:[16,16]"},
      {"a variable's default", "${TM_FILENAME:file}", "file", "0:[4,4]"},
      {"a variable's transform", "${TM_FILENAME/a/b/}", "TM_FILENAME", "0:[11,11]"},
      {"a stop inside a variable's default", "${V:x$1}", "x", "1:[1,1] 0:[1,1]"},
      {"an unclosed placeholder is literal, its inner stop kept", "${1:a $2", "${1:a ", "2:[6,6] 0:[6,6]"},
      {"a dollar at the end", "a$", "a$", "0:[2,2]"},
      {"a dollar before a brace without name", "${}", "${}", "0:[3,3]"},
      {"the second definition renders the first's text", "${1:a}${1:b}", "aa", "1:[0,1][1,2] 0:[2,2]"},
      {"$0 inside a block", "if ($1) {\n\t$0\n}", "if () {\n\t\n}", "1:[4,4] 0:[9,9]"},
      {"clangd's call", "add(${1:int a}, ${2:int b})", "add(int a, int b)", "1:[4,9] 2:[11,16] 0:[17,17]"},
  };
  // Text and stops are checked apart, because a wrong range can go with the right text. In "$1
  // ${1:x}" both places show "x", and the ranges [0,1][2,3] prove that the earlier bare stop was
  // filled from the later definition.
  for (const Case &c : cases) {
    lsp::Parsed_Snippet p = lsp::parse_snippet(c.snippet);
    EXPECT_EQ(p.text, c.text) << c.what;
    EXPECT_EQ(stops_text(p), c.stops) << c.what;
  }
}

// The four nodes are the text "a", placeholder 1, the text "c" and variable X. The placeholder's
// children are the text "b" and stop 2, which is why the stop is looked up at index 1.
TEST(Snippet, ParsesIntoNodes) {
  lsp::Snip_Parser parser;
  parser.text = "a${1:b$2}c${X}";
  std::vector<lsp::Snip_Node> nodes = lsp::snip_parse_list(parser, false);
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0].kind, lsp::Snip_Kind::Text);
  EXPECT_EQ(nodes[1].kind, lsp::Snip_Kind::Placeholder);
  ASSERT_EQ(nodes[1].children.size(), 2u);
  EXPECT_EQ(nodes[1].children[1].kind, lsp::Snip_Kind::Tabstop);
  EXPECT_EQ(nodes[1].children[1].number, 2);
  EXPECT_EQ(nodes[3].kind, lsp::Snip_Kind::Variable);
  EXPECT_EQ(nodes[3].text, "X");
  EXPECT_FALSE(nodes[3].has_default);

  // With the second argument true the list ends at a closing brace and leaves it unread: after "x"
  // the position is 1, on the brace, and "y" is not touched.
  lsp::Snip_Parser nested;
  nested.text = "x}y";
  EXPECT_EQ(lsp::snip_parse_list(nested, true).size(), 1u);
  EXPECT_EQ(nested.pos, 1u) << "a nested list stops before its brace";
}

// Each of these took time exponential in its length, or recursed without bound, or rendered
// without end, before starts that failed were remembered and nesting and rendering were bounded.
TEST(Snippet, HostileTextsEnd) {
  // 20000 openers make 80000 bytes with no closing brace, so every start fails and the whole input
  // must come back as text.
  std::string unclosed;
  for (int i = 0; i < 20000; i++) unclosed += "${1:";
  lsp::Parsed_Snippet p = lsp::parse_snippet(unclosed);
  EXPECT_EQ(p.text, unclosed) << "nothing closes, so everything is text";

  // Forty placeholders, all numbered 1, sit inside one another. The bound is the length of the
  // source, 160 + 40 + 1 = 201 bytes, so the check holds whether the inner levels render or stay
  // literal, but not if the text multiplies.
  std::string deep, closers;
  for (int i = 0; i < 40; i++) {
    deep += "${1:";
    closers += "}";
  }
  p = lsp::parse_snippet(deep + "x" + closers);
  EXPECT_LE(p.text.size(), deep.size() + closers.size() + 1);
  EXPECT_EQ(p.stops.front().number, 1);

  // Filling stop 1 from its own definition would meet stop 1 again, so rendering has to break the
  // cycle and still report the stop.
  p = lsp::parse_snippet("${1:${1:x}}");
  EXPECT_EQ(p.stops.front().number, 1) << "a placeholder nested in itself";

  // Stop 1 shows stop 2 twice and stop 2 shows stop 1 twice, so each further round of expansion
  // would double the text. Only the budget ends it, and the test fixes just that upper limit, not
  // the exact text.
  std::string mirrors = "${1:a$2$2}${2:$1$1}";
  p = lsp::parse_snippet(mirrors);
  EXPECT_LE(int64_t(p.text.size()), lsp::SNIPPET_RENDER_BUDGET) << "mirrors of mirrors stop";
}

}
