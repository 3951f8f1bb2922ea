// Document and workspace symbols: the records of "textDocument/documentSymbol" (a tree of
// DocumentSymbol, or a flat list of SymbolInformation that is nested here by range) and of
// "workspace/symbol", and their parsers. Like every parser of the client they are total and copy
// every string into the reply's memory. Trees are cut at SYMBOL_DEPTH_MAX levels (deeper children
// are dropped), so that no answer makes a walk of them recurse without bound.
#pragma once
#include "lsp/parse.h"

#include <cstdint>
#include <span>
#include <vector>

namespace lsp {

constexpr int SYMBOL_DEPTH_MAX = 256;

// The protocol's SymbolKind; any other number is None.
enum class Symbol_Kind : uint8_t {
  None = 0,
  File,
  Module,
  Namespace,
  Package,
  Class,
  Method,
  Property,
  Field,
  Constructor,
  Enum,
  Interface,
  Function,
  Variable,
  Constant,
  String,
  Number,
  Boolean,
  Array,
  Object,
  Key,
  Null,
  Enum_Member,
  Struct,
  Event,
  Operator,
  Type_Parameter
};

// From a flat list: detail is the container's name and selection_range equals range.
struct Document_Symbol {
  std::string_view name;
  std::string_view detail;
  Symbol_Kind kind = Symbol_Kind::None;
  bool deprecated = false;
  Range range;
  Range selection_range;
  base::List<Document_Symbol> children;
};

struct Document_Symbols {
  base::List<Document_Symbol> items;
};

struct Workspace_Symbol {
  std::string_view name;
  Symbol_Kind kind = Symbol_Kind::None;
  std::string_view container_name;
  bool deprecated = false;
  Location location;       // the uri as sent; range and full range equal
  bool has_range = false;  // a WorkspaceSymbol may name only a file
};

struct Workspace_Symbols {
  base::List<Workspace_Symbol> items;
};

Symbol_Kind parse_symbol_kind(const Json *v);
// "deprecated": true, or the number 1 among "tags".
bool deprecated_tag(const Json *v);
// One DocumentSymbol with its children, `depth` levels below the top.
Document_Symbol parse_document_symbol(const Json *v, Memory &memory, int depth = 0);
// A tree of DocumentSymbol, or a flat SymbolInformation list (told by the first element's
// "location") nested by range: sorted by start, a longer range first at equal starts, each
// record the child of the nearest earlier one whose range holds it.
base::List<Document_Symbol> parse_document_symbols(const Json *v, Memory &memory);
base::List<Workspace_Symbol> parse_workspace_symbols(const Json *v, Memory &memory);

// Line first, then character.
inline bool position_before(Position a, Position b) {
  return a.line != b.line ? a.line < b.line : a.character < b.character;
}
// start <= p and p <= end.
inline bool range_holds(const Range &r, Position p) {
  return !position_before(p, r.start) && !position_before(r.end, p);
}

// The symbols whose ranges hold a position, outermost first: at each level the first in order
// that holds it (both ends count), then its children.
std::vector<const Document_Symbol *> symbols_at(std::span<const Document_Symbol> top, Position p);

}
