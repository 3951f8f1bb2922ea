/*
 * Finds bracket partners and answers small structural questions about tree-sitter nodes.
 * matching_bracket takes buffer offsets, translates them into the coordinates of the adopted parse
 * through byte_moved, asks pair_in_layer for a pair in each layer over that byte, and translates
 * the result back. The remaining functions work on the nodes or root they are given and keep no
 * state.
 */
#include "syntax/nodes.h"

#include "syntax/syntax.h"

#include <algorithm>

namespace syntax {

namespace {

bool anonymous(TSNode node, std::string_view type) {
  return !ts_node_is_named(node) && std::string_view(ts_node_type(node)) == type;
}

struct Open_Entry {
  int64_t start, end;
};

// The pair in one layer, when the token at b is a bracket whose partner is among its siblings.
bool pair_in_layer(TSNode root, int64_t b, Byte_Range &open, Byte_Range &close) {
  // The smallest node over the byte must be exactly that byte. A bracket inside a string or
  // comment usually yields a longer node and is refused here.
  TSNode node = ts_node_descendant_for_byte_range(root, uint32_t(b), uint32_t(b + 1));
  if (ts_node_is_null(node) || ts_node_start_byte(node) != uint32_t(b) || ts_node_end_byte(node) != uint32_t(b + 1))
    return false;
  Bracket target = bracket_kind(node);
  TSNode parent = ts_node_parent(node);
  if (target.kind < 0 || ts_node_is_null(parent))
    return false;
  Open_Entry stack[BRACKET_STACK_MAX];
  int depth = 0;
  TSTreeCursor cursor = ts_tree_cursor_new(parent);
  bool found = false;
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      TSNode child = ts_tree_cursor_current_node(&cursor);
      Bracket k = bracket_kind(child);
      // In a do-while, continue still evaluates the condition, so the cursor moves on to the next
      // sibling.
      if (k.kind != target.kind)
        continue;
      int64_t s = ts_node_start_byte(child), e = ts_node_end_byte(child);
      if (k.opening) {
        if (depth == BRACKET_STACK_MAX)
          break;
        stack[depth++] = {s, e};
      } else if (depth > 0) {
        // A closer takes the latest unclosed opener. For siblings "(", "(", ")", ")" at bytes 0 to
        // 3 and b = 3, the closer at 2 pops 1 and matches nothing, then the closer at 3 pops 0 and
        // gives the pair 0 and 3.
        Open_Entry o = stack[--depth];
        if (o.start == b || s == b) {
          open = {o.start, o.end};
          close = {s, e};
          found = true;
          break;
        }
      } else if (s == b) {
        break;
      }
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  // The cursor owns memory, so the loop leaves by break rather than return to reach this call.
  ts_tree_cursor_delete(&cursor);
  return found;
}

}  // namespace

Bracket bracket_kind(TSNode node) {
  // A missing node is one the parser made up during error recovery; it has no text to pair with.
  if (ts_node_is_null(node) || ts_node_is_named(node) || ts_node_is_missing(node))
    return {};
  std::string_view t = ts_node_type(node);
  if (t == "(")
    return {0, true};
  if (t == ")")
    return {0, false};
  if (t == "[")
    return {1, true};
  if (t == "]")
    return {1, false};
  if (t == "{")
    return {2, true};
  if (t == "}")
    return {2, false};
  return {};
}

namespace {

// A byte of one text in the other through the edits since the adoption; false when an edit
// touched it.
bool byte_moved(Syntax *s, Byte_Range &r, bool to_buffer) {
  if (s->edits.empty())
    return true;
  edit_maps(s);
  if (edited_within(to_buffer ? s->to_buffer : s->to_adopted, r.start, r.end))
    return false;
  const Mapped a =
      to_buffer ? buffer_offset(s, r.start, text::Bias::After) : adopted_offset(s, r.start, text::Bias::After);
  const Mapped b =
      to_buffer ? buffer_offset(s, r.end, text::Bias::Before) : adopted_offset(s, r.end, text::Bias::Before);
  // The range is replaced only if both ends map cleanly and its length is unchanged; on failure r
  // keeps its old value.
  if (a.inside || b.inside || b.offset - a.offset != r.end - r.start)
    return false;
  r = {a.offset, b.offset};
  return true;
}

}  // namespace

bool matching_bracket(Syntax *s, int64_t offset, Byte_Range &open, Byte_Range &close) {
  open = close = {};
  for (int64_t at : {offset - 1, offset}) {
    if (at < 0 || at >= int64_t(UINT32_MAX))
      continue;
    // The adopted trees are in their own text's coordinates.
    Byte_Range token{at, at + 1};
    if (!byte_moved(s, token, false))
      continue;
    const int64_t b = token.start;
    std::vector<uint32_t> over;
    layers_over(s->layers, s->layer_index, b, b + 1, 0, over);
    for (size_t k = over.size(); k-- > 0;) {
      const Layer &layer = s->layers[over[k]];
      if (pair_in_layer(ts_tree_root_node(layer.tree), b, open, close)) {
        if (byte_moved(s, open, true) && byte_moved(s, close, true))
          return true;
        // The pair was found but has been edited, so outer layers are not asked about this byte;
        // the search goes on with the next position. Whatever is left in open and close is
        // overwritten or cleared below.
        break;
      }
    }
  }
  open = close = {};
  return false;
}

bool in_brackets(TSNode parent, TSNode child) {
  int64_t s = ts_node_start_byte(child), e = ts_node_end_byte(child);
  bool opened = false, closed = false;
  uint32_t n = ts_node_child_count(parent);
  for (uint32_t i = 0; i < n; i++) {
    TSNode c = ts_node_child(parent, i);
    if (ts_node_is_named(c))
      continue;
    std::string_view t = ts_node_type(c);
    if (t.size() != 1)
      continue;
    // For "(a, b)" and the child a at bytes 1 to 2, "(" ends at 1 and ")" starts at 5, so both
    // tests hold.
    if ((t == "(" || t == "[" || t == "<") && int64_t(ts_node_end_byte(c)) <= s)
      opened = true;
    if ((t == ")" || t == "]" || t == ">") && int64_t(ts_node_start_byte(c)) >= e)
      closed = true;
  }
  return opened && closed;
}

bool brace_pair(TSNode node, int depth, int64_t &open_end, int64_t &close_start) {
  uint32_t n = ts_node_child_count(node);
  for (uint32_t i = 0; i < n; i++) {
    TSNode open = ts_node_child(node, i);
    if (!anonymous(open, "{"))
      continue;
    // The first "{" is paired with the last "}" after it. Without one the search fails at once
    // instead of trying the children.
    for (uint32_t j = n; j-- > i + 1;) {
      TSNode close = ts_node_child(node, j);
      if (anonymous(close, "}")) {
        open_end = ts_node_end_byte(open);
        close_start = ts_node_start_byte(close);
        return true;
      }
    }
    return false;
  }
  // The node's own children are examined before this limit, so with a limit of 3 the call at depth
  // 4 still checks for its own braces.
  if (depth > BRACE_PAIR_DEPTH)
    return false;
  uint32_t named = ts_node_named_child_count(node);
  for (uint32_t i = 0; i < named; i++)
    if (brace_pair(ts_node_named_child(node, i), depth + 1, open_end, close_start))
      return true;
  return false;
}

TSNode node_at(TSNode root, int64_t row, int64_t column) {
  // The upper bound leaves room for column + 1 in 32 bits.
  column = std::clamp<int64_t>(column, 0, int64_t(UINT32_MAX) - 1);
  row = std::clamp<int64_t>(row, 0, int64_t(UINT32_MAX));
  TSPoint from{uint32_t(row), uint32_t(column)}, to{uint32_t(row), uint32_t(column + 1)};
  return ts_node_descendant_for_point_range(root, from, to);
}

}
