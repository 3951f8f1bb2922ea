// Highlight spans and capture styles. The JSON highlights and the HTML injections are replaced
// (as an extension would, before anything compiles them) by texts that show priorities,
// predicates, captures that are never painted and "#gsub!" of an injection language.
#include "support.h"

#include "syntax/captures.h"
#include "syntax/extend.h"

#include <algorithm>
#include <set>

namespace {

using namespace syntax_test;
using syntax::Highlight_Span;
using syntax::Language;

constexpr const char *JSON_HIGHLIGHTS = R"query(
(string) @string
((string) @keyword (#set! priority 90))
((pair key: (string) @property.toml) (#set! priority 110))
(pair key: (string) @label)
((pair value: (string (string_content) @constant @_v)) (#match? @_v "^zz+$"))
(number) @spell
(null) @_private
(true) @constant.builtin
)query";

constexpr const char *HTML_INJECTIONS = R"query(
((script_element
   (start_tag (attribute (attribute_name) @_name (quoted_attribute_value (attribute_value) @injection.language)))
   (raw_text) @injection.content)
 (#eq? @_name "type")
 (#gsub! @injection.language "(.+)/(.+)" "%2"))
((style_element (raw_text) @injection.content) (#set! injection.language "css"))
)query";

struct Overrides : testing::Environment {
  void SetUp() override {
    ASSERT_FALSE(
        syntax::override_query(syntax::language_by_id("json"), syntax::Query_Kind::Highlights, JSON_HIGHLIGHTS));
    ASSERT_FALSE(
        syntax::override_query(syntax::language_by_id("html"), syntax::Query_Kind::Injections, HTML_INJECTIONS));
  }
};
const auto *environment = testing::AddGlobalTestEnvironment(new Overrides);

struct Doc : Parsed_Doc {
  using Parsed_Doc::Parsed_Doc;
  // "name:text" of every span of [start, end).
  std::vector<std::string> spans(int64_t start, int64_t end) {
    std::vector<Highlight_Span> out;
    syntax::highlights(syntax, start, end, out);
    std::string text = text::to_string(buffer->root);
    std::vector<std::string> lines;
    for (const Highlight_Span &s : out)
      lines.push_back(syntax::table().names[s.capture] + ":" + text.substr(size_t(s.start), size_t(s.end - s.start)));
    return lines;
  }
};

using Lines = std::vector<std::string>;

TEST(Highlights, PrioritiesPredicatesAndUnpaintedCaptures) {
  Doc d("json", R"({"k": "v", "z": "zzz", "n": 1, "x": null, "t": true})");
  // Keys: property.toml (110) beats string (100), label (100, later) and keyword (90). Values:
  // string beats keyword whatever the order; "zzz" passes the #match? and its content is
  // constant; numbers (spell) and null (_private) are never painted.
  EXPECT_EQ(d.spans(0, 1000), (Lines{"property.toml:\"k\"", "string:\"v\"", "property.toml:\"z\"", "string:\"",
                                     "constant:zzz", "string:\"", "property.toml:\"n\"", "property.toml:\"x\"",
                                     "property.toml:\"t\"", "constant.builtin:true"}));
}

TEST(Highlights, RangesAreClampedAndCached) {
  Doc d("json", R"({"k": true})");
  EXPECT_EQ(d.spans(6, 8), (Lines{"constant.builtin:tr"}));
  EXPECT_EQ(d.spans(-5, 2), (Lines{"property.toml:\""}));
  EXPECT_TRUE(d.spans(100, 200).empty());
  EXPECT_TRUE(d.spans(5, 5).empty());
  EXPECT_TRUE(d.spans(6, 3).empty());
  EXPECT_EQ(d.syntax->cache.size(), 5u);  // empty results are cached too
  std::vector<Highlight_Span> again;
  syntax::highlights(d.syntax, 6, 8, again);
  EXPECT_EQ(d.syntax->cache.size(), 5u);
  // Typing changes the buffer version: the next request misses the cache and uses the adopted
  // trees edited by the typing, before the worker delivers.
  edit(d.buffer, 0, 0, " ");
  syntax::highlights(d.syntax, 7, 9, again);
  EXPECT_EQ(d.syntax->cache.size(), 1u);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].start, 7);
  EXPECT_EQ(again[0].end, 9);
  EXPECT_EQ(syntax::table().names[again[0].capture], "constant.builtin");
}

TEST(Highlights, CacheHoldsAtMost256Requests) {
  Doc d("json", R"({"k": true})");
  std::vector<Highlight_Span> out;
  for (int i = 0; i < 256; i++) syntax::highlights(d.syntax, i, i + 1, out);
  EXPECT_EQ(d.syntax->cache.size(), 256u);
  syntax::highlights(d.syntax, 0, 1, out);  // cached
  EXPECT_EQ(d.syntax->cache.size(), 256u);
  syntax::highlights(d.syntax, 1000, 1001, out);  // the 257th empties the cache first
  EXPECT_EQ(d.syntax->cache.size(), 1u);
  EXPECT_TRUE(d.syntax->cache_spans.empty());
}

TEST(Highlights, InjectedLayersPaintOverTheirHost) {
  Doc d("markdown", "# T\n\n```rust\nfn main() {}\n```\n");
  std::string text = text::to_string(d.buffer->root);
  int64_t fn = int64_t(text.find("fn"));
  std::vector<Highlight_Span> out;
  syntax::highlights(d.syntax, 0, int64_t(text.size()), out);
  bool found = false;
  for (const Highlight_Span &s : out)
    if (s.start <= fn && fn < s.end) {
      EXPECT_EQ(syntax::table().names[s.capture], "keyword");  // Rust's, over Markdown's text.literal
      found = true;
    }
  EXPECT_TRUE(found);
}

// A long Markdown text holds a layer for each heading, paragraph, list item and code block. The
// colours of a short range come from the layers over it only, and are those the same lines get
// alone.
TEST(Highlights, AShortRangeLooksOnlyAtTheLayersOverIt) {
  auto section = [](int i) {
    const std::string n = std::to_string(i);
    return "## Part " + n + "\n\nSome *emphasis* and a `span` " + n + ".\n\n- one\n- two **strong**\n\n```c\nint x" +
           n + " = " + n + ";\n```\n\n";
  };
  std::string text;
  for (int i = 0; i < 400; i++) text += section(i);
  Doc d("markdown", text);
  ASSERT_GT(d.syntax->layers.size(), 1000u);
  const int64_t at = int64_t(text.find(section(200)));
  const int64_t end = at + int64_t(section(200).size());
  const uint64_t before = d.syntax->layer_visits;
  const Lines seen = d.spans(at, end);
  // The document's own layer, and those of the part's heading, paragraph, items and code, with
  // the neighbours' that touch its ends.
  EXPECT_LE(d.syntax->layer_visits - before, 10u);
  Doc alone("markdown", section(200));
  EXPECT_EQ(seen, alone.spans(0, end - at));
  // Markdown's, the inline text's and C's.
  for (const char *span : {"text.title:Part 200", "text.emphasis:emphasis", "text.strong:strong", "type:int"})
    EXPECT_NE(std::find(seen.begin(), seen.end(), span), seen.end()) << span;
}

// The layers over a range, found through the index, are those a look at every layer finds: nested,
// overlapping, touching, empty and treeless layers, from a given position on.
TEST(Layer_Index, FindsTheLayersOverARangeInTheSetsOrder) {
  TSTree *tree = reinterpret_cast<TSTree *>(uintptr_t(1));  // only tested for null
  const std::pair<int64_t, int64_t> bounds[] = {{0, syntax::LAYER_END},
                                                {10, 20},
                                                {12, 14},
                                                {20, 30},
                                                {5, 100},
                                                {40, 41},
                                                {40, 41},
                                                {13, 13},
                                                {50, 60},
                                                {0, 5},
                                                {55, 58},
                                                {90, 200}};
  std::vector<syntax::Layer> layers;
  for (const auto &[start, end] : bounds) {
    syntax::Layer l;
    l.tree = layers.size() == 6 ? nullptr : tree;
    l.start = start;
    l.end = end;
    layers.push_back(std::move(l));
  }
  const syntax::Layer_Index index = syntax::index_layers(layers);
  std::vector<uint32_t> found;
  for (int64_t a = -1; a < 210; a += 3)
    for (int64_t b : {a, a + 1, a + 7, a + 40})
      for (size_t first : {0, 1, 5}) {
        std::vector<uint32_t> all;
        for (size_t i = first; i < layers.size(); i++)
          if (layers[i].tree && layers[i].start < b && layers[i].end > a)
            all.push_back(uint32_t(i));
        syntax::layers_over(layers, index, a, b, first, found);
        EXPECT_EQ(found, all) << a << " " << b << " " << first;
      }
}

TEST(Injections, ScriptTypeThroughGsub) {
  Doc d("html",
        "<script type=\"text/javascript\">let a;</script>\n<script type=\"text/babel\">x</script>\n"
        "<style>p {}</style>\n");
  std::multiset<std::string> ids;
  for (size_t i = 1; i < d.syntax->layers.size(); i++) ids.insert(std::string(d.syntax->layers[i].lang->id));
  EXPECT_EQ(ids, (std::multiset<std::string>{"css", "javascript"}));
}

TEST(Capture_Styles, DottedPrefixFallbackAndThemeSwitch) {
  syntax::Syntax_Styles styles;
  int32_t toml = syntax::capture_id("property.toml");
  ASSERT_GE(toml, 0);
  EXPECT_EQ(syntax::capture_style(styles, uint16_t(toml)), syntax::Capture_Style{});  // no theme yet
  std::vector<theme::Syntax_Style> given = {{"string", 0x11223344, false, false},
                                            {"property", 0xAABBCCDD, true, false},
                                            {"constant.builtin", 0x01020304, true, true}};
  syntax::set_syntax_styles(styles, given);
  EXPECT_EQ(syntax::capture_style(styles, uint16_t(toml)),
            (syntax::Capture_Style{0xDDCCBBAA, syntax::Font_Style::Italic}));
  EXPECT_EQ(syntax::capture_style(styles, uint16_t(syntax::capture_id("constant.builtin"))),
            (syntax::Capture_Style{0x04030201, syntax::Font_Style::Bold_Italic}));
  EXPECT_EQ(syntax::capture_style(styles, uint16_t(syntax::capture_id("constant"))), syntax::Capture_Style{});
  EXPECT_EQ(syntax::capture_style(styles, 65535), syntax::Capture_Style{});
  EXPECT_EQ(syntax::capture_id("spell"), -1);
  EXPECT_EQ(syntax::capture_id("_private"), -1);
  // Another theme: every style is resolved again; ids stay.
  given = {{"property.toml", 0x000000FF, false, true}};
  syntax::set_syntax_styles(styles, given);
  EXPECT_EQ(syntax::capture_style(styles, uint16_t(toml)),
            (syntax::Capture_Style{0xFF000000, syntax::Font_Style::Bold}));
  EXPECT_EQ(syntax::capture_id("property.toml"), toml);
}

TEST(Capture_Table, SortedDistinctNamesFromEveryHighlightsText) {
  const syntax::Capture_Table &t = syntax::table();
  ASSERT_GT(t.names.size(), 50u);
  for (size_t i = 1; i < t.names.size(); i++) EXPECT_LT(t.names[i - 1], t.names[i]);
  for (const std::string &n : t.names) EXPECT_TRUE(syntax::is_highlight_capture(n)) << n;
  EXPECT_GE(syntax::capture_id("keyword"), 0);
  EXPECT_FALSE(syntax::is_highlight_capture("conceal_lines"));
  EXPECT_FALSE(syntax::is_highlight_capture(""));
}

}
