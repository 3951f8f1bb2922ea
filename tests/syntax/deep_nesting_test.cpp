// Documents nested far deeper than real ones, in several grammars: each opens, its parse stops at a
// bound (the text is coloured up to there, or not at all), and the highlights of a screen of it
// come back.
#include "support.h"

#include "syntax/captures.h"

#include <cctype>
#include <set>

namespace {

using namespace syntax_test;

std::string times(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * size_t(n));
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// Line k (from 0) is a list item indented 2k spaces: each nested in the one above.
std::string staircase(int n) {
  std::string out;
  for (int k = 0; k < n; k++) out += std::string(size_t(2 * k), ' ') + "- item\n";
  return out;
}

// Line k (from 1) is quoted k times.
std::string quote_lines(int n) {
  std::string out;
  for (int k = 1; k <= n; k++) out += times("> ", k) + "x\n";
  return out;
}

enum class Parsed { Whole, Prefix, Plain };

struct Shape {
  std::string what;
  const char *language;
  std::string text;
  Parsed parsed;
};

// Sizes that show each fault and stay cheap under the sanitizers: the Markdown scanner's state
// outgrows its bound at 255 levels, and a line of 30,000 list markers is only slower to give up on.
std::vector<Shape> shapes() {
  std::vector<Shape> out;
  for (int n : {300, 3000, 30000}) {
    const std::string N = std::to_string(n);
    out.push_back({N + " nested JSON arrays", "json", times("[", n) + "1" + times("]", n) + "\n", Parsed::Whole});
    out.push_back({N + " nested C blocks", "c", "void f(void) {" + times("{", n) + "x();" + times("}", n) + "}\n",
                   Parsed::Whole});
    out.push_back(
        {N + " nested C parentheses", "c", "int x = " + times("(", n) + "1" + times(")", n) + ";\n", Parsed::Whole});
    out.push_back(
        {N + " nested Python lists", "python", "x = " + times("[", n) + "1" + times("]", n) + "\n", Parsed::Whole});
    // One line: the Markdown scanner's state outgrows its bound on the first line, nothing is kept.
    out.push_back({N + " quote markers on a line", "markdown", times("> ", n) + "deep\n", Parsed::Plain});
  }
  for (int n : {300, 3000}) {
    const std::string N = std::to_string(n);
    out.push_back({N + " list markers on a line", "markdown", times("- ", n) + "deep\n", Parsed::Plain});
    out.push_back(
        {N + " nested HTML elements", "html", times("<div>", n) + "x" + times("</div>", n) + "\n", Parsed::Whole});
  }
  out.push_back({"300 unclosed JSON arrays", "json", times("[", 300) + "1\n", Parsed::Whole});
  // Lines of ordinary length: the lines before the one where the state outgrew its bound are kept.
  out.push_back({"300-level staircase list", "markdown", staircase(300), Parsed::Prefix});
  out.push_back({"300 quote lines nested 1 to 300 deep", "markdown", quote_lines(300), Parsed::Prefix});
  return out;
}

class Deep_Nesting : public testing::TestWithParam<Shape> {};

TEST_P(Deep_Nesting, OpensParsesToABoundAndHighlights) {
  const Shape &shape = GetParam();
  Parsed_Doc d(shape.language, shape.text);
  ASSERT_TRUE(d.syntax->layers_ready);
  const int64_t size = int64_t(shape.text.size());
  int64_t parsed_end = 0;
  if (!d.syntax->layers.empty()) {
    ASSERT_NE(d.syntax->layers[0].tree, nullptr);
    parsed_end = ts_node_end_byte(ts_tree_root_node(d.syntax->layers[0].tree));
  }
  switch (shape.parsed) {
  case Parsed::Whole: EXPECT_EQ(parsed_end, size); break;
  case Parsed::Prefix:
    EXPECT_GT(parsed_end, size / 2);
    EXPECT_LT(parsed_end, size);
    break;
  case Parsed::Plain: EXPECT_TRUE(d.syntax->layers.empty()); break;
  }
  // The first screen and one in the middle: spans in order, within the range and the parsed text.
  for (int64_t from : {int64_t(0), size / 2}) {
    const int64_t to = std::min(size, from + 4000);
    std::vector<syntax::Highlight_Span> spans;
    syntax::highlights(d.syntax, from, to, spans);
    int64_t at = from;
    for (const syntax::Highlight_Span &s : spans) {
      EXPECT_LE(at, s.start);
      EXPECT_LT(s.start, s.end);
      at = s.end;
    }
    EXPECT_LE(at, std::max(from, std::min(to, parsed_end)));
  }
  // An edit at the start: the main thread's own parse (for indentation) comes back too, and the
  // worker's next pass is bounded the same way.
  edit(d.buffer, 0, 0, " ");
  if (!d.syntax->layers.empty())
    syntax::current_tree(d.syntax, 0);
  ASSERT_TRUE(wait_adopted(d.syntax));
  EXPECT_EQ(d.syntax->layers.empty(), shape.parsed == Parsed::Plain);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Deep_Nesting, testing::ValuesIn(shapes()),
                         [](const testing::TestParamInfo<Shape> &info) {
                           std::string name;
                           for (char c : info.param.what)
                             if (std::isalnum(static_cast<unsigned char>(c)))
                               name += c;
                           return name;
                         });

// The grammar itself, as the engine hands it out, on the shape that made the Markdown scanner write
// its state past the runtime's buffer for it (over the parser): the parse ends.
TEST(Deep_Nesting_Bounds, MarkdownScannerStateBeyondItsBufferLeavesTheParserWhole) {
  const syntax::Language *markdown = syntax::language_by_id("markdown");
  for (int n : {254, 255, 300, 1000}) {
    const std::string text = times("- ", n) + "deep\n";
    TSParser *parser = ts_parser_new();
    ASSERT_TRUE(ts_parser_set_language(parser, markdown->grammar()));
    TSTree *tree = ts_parser_parse_string(parser, nullptr, text.data(), uint32_t(text.size()));
    ASSERT_NE(tree, nullptr) << n;
    EXPECT_EQ(ts_node_end_byte(ts_tree_root_node(tree)), text.size()) << n;
    ts_tree_delete(tree);
    ts_parser_delete(parser);
  }
}

// Highlight patterns start only down to a depth: on a line of nested images, the delimiters of the
// outer images are coloured, those of images a thousand deep (in the middle) only take the colour of
// the outer images' descriptions around them.
TEST(Deep_Nesting_Bounds, HighlightsOfDeepNodesAreLeftToTheirAncestors) {
  const std::string text = times("![", 1000) + "x" + times("](y)", 1000) + "\n";
  Parsed_Doc d("markdown", text);
  ASSERT_EQ(d.syntax->layers.size(), 2u);       // the document, its inline text
  d.syntax->highlight_time_ns = INT64_MAX / 2;  // the depth bound alone
  auto names = [&](int64_t from, int64_t to) {
    std::vector<syntax::Highlight_Span> spans;
    syntax::highlights(d.syntax, from, to, spans);
    std::set<std::string> out;
    for (const syntax::Highlight_Span &s : spans) out.insert(syntax::table().names[s.capture]);
    return out;
  };
  EXPECT_EQ(names(0, 200), (std::set<std::string>{"punctuation.delimiter"}));
  EXPECT_EQ(names(2000, 2200), (std::set<std::string>{"text.reference"}));  // "x](y)](y)..."
  const int64_t end = int64_t(text.size());
  EXPECT_EQ(names(end - 200, end), (std::set<std::string>{"punctuation.delimiter", "text.uri"}));
}

// A request for highlights that runs out of time is coloured up to where it stopped: its spans are
// the first ones of the whole answer, the last one perhaps cut short.
TEST(Deep_Nesting_Bounds, HighlightsOutOfTimeAreAPrefixOfTheWholeAnswer) {
  std::string source;
  for (int i = 0; i < 2000; i++) source += "int f" + std::to_string(i) + "(int a) { return a + \"s\"[0]; }\n";
  Parsed_Doc d("c", source);
  const int64_t end = int64_t(source.size());
  std::vector<syntax::Highlight_Span> whole, part;
  d.syntax->highlight_time_ns = INT64_MAX / 2;
  syntax::highlights(d.syntax, 0, end, whole);
  ASSERT_GT(whole.size(), 10000u);
  d.syntax->cache.clear();
  d.syntax->highlight_time_ns = 0;
  syntax::highlights(d.syntax, 0, end, part);
  ASSERT_LT(part.size(), whole.size());
  for (size_t i = 0; i + 1 < part.size(); i++) EXPECT_EQ(part[i], whole[i]) << i;
  if (!part.empty()) {
    const syntax::Highlight_Span &last = part.back(), &full = whole[part.size() - 1];
    EXPECT_EQ(last.start, full.start);
    EXPECT_LE(last.end, full.end);
    EXPECT_EQ(last.capture, full.capture);
  }
}

// A parse that runs past its time bound (here shortened) is given up, leaving the text plain: 30,000
// nested HTML elements take the HTML grammar's error recovery half a minute.
TEST(Deep_Nesting_Bounds, AParsePastItsTimeBoundLeavesTheTextPlain) {
  Parsed_Doc d("html", "<p>x</p>\n");
  ASSERT_EQ(d.syntax->layers.size(), 1u);
  d.syntax->parse_time_scale.store(0.001);  // 1 ms and 10 ns a byte
  const std::string deep = times("<div>", 30000) + "x" + times("</div>", 30000) + "\n";
  edit(d.buffer, 0, text::length(d.buffer), deep);
  ASSERT_TRUE(wait_adopted(d.syntax));
  EXPECT_TRUE(d.syntax->layers.empty());
  // Text that parses within the bound is parsed again.
  edit(d.buffer, 0, text::length(d.buffer), "<p>y</p>\n");
  ASSERT_TRUE(wait_adopted(d.syntax));
  EXPECT_EQ(d.syntax->layers.size(), 1u);
}

}  // namespace
