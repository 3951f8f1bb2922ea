// What must hold after reading any "when" clause, shared by the fuzzer and the suite's replay of its
// corpus: an error spans bytes of the text and leaves no nodes; a compiled clause lists children
// before parents within the limits, equals itself structurally, and evaluates under contexts of
// every value type without a crash.
#pragma once
#include <string>
#include <string_view>

#include "keymap/keymap.h"

namespace when_invariants {

inline std::string check(std::string_view text) {
  std::vector<keymap::When_Node> nodes;
  keymap::Parse_Error e;
  if (!keymap::parse_when(text, &nodes, &e)) {
    if (!nodes.empty())
      return "nodes left after an error";
    if (e.in_when != 1 || !e.message || !*e.message)
      return "error without its message";
    if (e.start < 0 || e.end < e.start || e.end > int64_t(text.size()))
      return "error span outside the text";
    return {};
  }
  if (nodes.size() > keymap::MAX_WHEN_NODES)
    return "too many nodes";
  for (size_t i = 0; i < nodes.size(); i++) {
    const keymap::When_Node &n = nodes[i];
    bool has_a =
        n.kind == keymap::When_Kind::Not || n.kind == keymap::When_Kind::And || n.kind == keymap::When_Kind::Or;
    bool has_b = n.kind == keymap::When_Kind::And || n.kind == keymap::When_Kind::Or;
    if ((has_a && n.a >= i) || (has_b && n.b >= i))
      return "a child after its parent";
    if (n.kind == keymap::When_Kind::Match && !n.regex)
      return "a match without its expression";
  }
  if (!nodes.empty() && !keymap::same(nodes, nodes.size() - 1, nodes, nodes.size() - 1))
    return "not the same as itself";
  // Every key the clause names, as each value type in turn.
  for (int type = 0; type < 4; type++) {
    keymap::Context c;
    for (const keymap::When_Node &n : nodes)
      for (const std::string *k : {&n.key, &n.value}) {
        if (k->empty())
          continue;
        if (type == 0)
          c[*k] = true;
        if (type == 1)
          c[*k] = *k;
        if (type == 2)
          c[*k] = double(k->size());
        if (type == 3)
          c[*k] = std::vector<std::string>{*k, n.key};
      }
    keymap::clause_holds(nodes, c);
  }
  keymap::clause_holds(nodes, {});
  return {};
}

}
