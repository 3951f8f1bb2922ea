// Small questions about the nodes of a document's trees, on the main thread: the bracket that pairs
// with the one at a position (the view highlights the pair, a command jumps to the partner) and the
// node tests of the syntax-aware text objects (function, class, argument).
#pragma once
#include <tree_sitter/api.h>

#include <cstdint>
#include <string_view>

namespace syntax {

struct Syntax;

// 0 parenthesis, 1 square, 2 curly, -1 none.
struct Bracket {
  int kind = -1;
  bool opening = false;
};

struct Byte_Range {
  int64_t start = 0;
  int64_t end = 0;
  friend bool operator==(const Byte_Range &, const Byte_Range &) = default;
};

// An open bracket search gives up beyond this many unclosed brackets of one kind.
constexpr int BRACKET_STACK_MAX = 64;
// brace_pair looks this many levels into named children for a node without braces of its own.
constexpr int BRACE_PAIR_DEPTH = 3;

// The kind of a bracket token: an anonymous node that is not missing, "(" ")" "[" "]" "{" "}".
Bracket bracket_kind(TSNode node);

// The bracket pair one of whose tokens is at offset - 1 or, failing that, at offset; the most
// deeply injected layer first. False (both ranges zero) when there is none, or when a token of the
// pair was edited since the adopted parse.
bool matching_bracket(Syntax *syntax, int64_t offset, Byte_Range &open, Byte_Range &close);

// Whether the node's type equals one of the names (byte comparison).
template <class Names> bool has_type(TSNode node, const Names &names) {
  if (ts_node_is_null(node))
    return false;
  std::string_view type = ts_node_type(node);
  for (const auto &name : names)
    if (std::string_view(name) == type)
      return true;
  return false;
}

// Whether the parent has an anonymous "(", "[" or "<" child ending at or before the child's start
// and a ")", "]" or ">" child starting at or after its end (not necessarily a pair).
bool in_brackets(TSNode parent, TSNode child);

// The end of the "{" and the start of the "}" of the node's block: its own braces, else those of
// the first named child (searched to BRACE_PAIR_DEPTH levels) that has them. Callers pass depth 0.
bool brace_pair(TSNode node, int depth, int64_t &open_end, int64_t &close_start);

// The smallest node spanning (row, column) to (row, column + 1); negative columns count as 0.
TSNode node_at(TSNode root, int64_t row, int64_t column);

}
