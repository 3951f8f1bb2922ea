// The snippet syntax of completion items: literal text mixed with tab stops ($1, ${1}),
// placeholders (${1:default}), choices (${1|one,two|}), variables ($name, ${name:default}) and
// transforms, with $0 as the final caret. Parsing gives a tree of nodes; rendering gives the plain
// text and, for every tab-stop number, the byte ranges of its occurrences in that text. Pure
// procedures of the main thread.
//
// A construct that does not parse is literal text: its `$` stays and reading goes on after it.
// Each start that failed is remembered, and a construct nested deeper than SNIPPET_DEPTH_MAX does
// not parse, so any text parses in time linear in its length and with bounded recursion.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lsp {

constexpr int SNIPPET_DEPTH_MAX = 32;
constexpr int64_t SNIPPET_RENDER_BUDGET = 1 << 20;

enum class Snip_Kind : uint8_t { Text = 0, Tabstop = 1, Placeholder = 2, Choice = 3, Variable = 4 };

struct Snip_Node {
  Snip_Kind kind = Snip_Kind::Text;
  std::string text;                 // a Text node's literal text, a Variable's name
  int64_t number = 0;               // of a Tabstop, Placeholder or Choice
  std::vector<Snip_Node> children;  // the default of a Placeholder or of a Variable that has one
  bool has_default = false;         // a Variable written with a default
  std::vector<std::string> choices;
};

struct Snip_Parser {
  std::string_view text;
  size_t pos = 0;
  int depth = 0;                // the nesting of the list being read
  std::vector<uint8_t> failed;  // by byte: a construct starting there did not parse
};

// From the current position; nested, it stops before a `}` (which the caller consumes), else it
// runs to the end of the text.
std::vector<Snip_Node> snip_parse_list(Snip_Parser &parser, bool nested);
// An ASCII letter or `_`, then letters, digits and `_`. Empty (nothing consumed) when the first
// byte does not qualify.
std::string_view snip_var(Snip_Parser &parser);
// On the first `/` of a transform: skips it to after its closing `}`. False (position undefined)
// when it is not a whole transform.
bool snip_skip_transform(Snip_Parser &parser);

struct Snip_Range {
  int64_t start = 0, end = 0;
  friend bool operator==(const Snip_Range &, const Snip_Range &) = default;
};

struct Snip_Renderer {
  std::map<int64_t, const Snip_Node *> defaults;  // the first Placeholder or Choice of each number
  std::map<int64_t, std::vector<Snip_Range>> ranges;
  std::map<int64_t, std::vector<std::string>> choices;
  std::set<int64_t> marked;  // numbers whose defining node was rendered while recording
  // Mirrors render their defining placeholder's text, which may hold mirrors again (${1:$2$2}
  // ${2:$1$1}), so the work grows with the nesting's power: rendering stops after this many nodes.
  int64_t budget = SNIPPET_RENDER_BUDGET;
};

void snip_collect_defaults(Snip_Renderer &renderer, std::span<const Snip_Node> nodes);
// Appends the nodes' text to `out` and, with `record`, their ranges. Variables are never resolved:
// a default is rendered, else the name. Nothing below SNIPPET_DEPTH_MAX levels is rendered, nor
// anything once the budget is spent.
void snip_render(Snip_Renderer &renderer, std::span<const Snip_Node> nodes, std::string &out, bool record, int depth);

struct Snippet_Stop {
  int64_t number = 0;
  std::vector<Snip_Range> ranges;  // in render order
  std::vector<std::string> choices;
};

struct Parsed_Snippet {
  std::string text;
  std::vector<Snippet_Stop> stops;  // ascending, 0 last; a stop 0 at the end when the text has none
};

Parsed_Snippet parse_snippet(std::string_view text);

}
