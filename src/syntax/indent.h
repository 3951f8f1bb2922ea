// The indentation a line should have, from the parse trees and the language's indents query
// (captures named in INDENT_CAPTURES, properties from "#set!" directives), or no answer so that
// the editor keeps its own. Main thread only; answers from the adopted trees plus the blank
// insertions made since, without waiting for a reparse.
#pragma once
#include "syntax/query.h"

#include <tree_sitter/api.h>

#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>

namespace text {
struct Node;
}

namespace syntax {

struct Syntax;

// What the indent captures of one request say about one node.
struct Indent_Info {
  uint8_t kinds = 0;                    // 1 << Indent_Kind
  const Pattern_Info *begin = nullptr;  // properties of the last Begin capture's pattern
  const Pattern_Info *align = nullptr;  // of the last Align capture's pattern
};
using Indent_Map = std::pmr::unordered_map<const void *, Indent_Info>;  // by tree-sitter node id

struct Indent_Result {
  int64_t columns = 0;
  bool answered = false;
  friend bool operator==(const Indent_Result &, const Indent_Result &) = default;
};

// The indentation of a zero-based line in columns; `unit` is the indentation width, also the tab
// stop used to measure existing indentation. Adopts the worker's newest trees first.
Indent_Result indent_for_line(Syntax *syntax, int64_t line, int64_t unit);

// Runs the indents query over [start, end) of a layer's root and records its captures in `map`.
void collect_indents(Syntax *syntax, const Compiled_Query &query, TSNode root, int64_t start, int64_t end,
                     Indent_Map &map);

struct Delimiter {
  bool found = false;
  TSNode node{};
  bool last_on_line = false;  // nothing but blanks and delimiter characters follows it on its line
};
// The node's first child whose type is `delimiter`.
Delimiter find_delimiter(const text::Node *root, TSNode node, std::string_view delimiter);

// A line's text without its line feed.
std::string line_string(const text::Node *root, int64_t line);
// Leading blank bytes: space, tab, LF, VT, FF, CR, 0xA0 and 0x85.
int64_t leading_ws(std::string_view text);

}
