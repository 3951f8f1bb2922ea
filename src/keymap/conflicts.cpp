/*
 * Decides which key bindings compete for the same chord. Both lookups match strokes first and then
 * ask clauses_exclude whether the two clauses rule each other out. One scans the map for a single
 * binding, the other sorts indexes by chord and compares within groups. The map is only read, and
 * the results are positions in its bindings vector.
 */
#include "keymap/conflicts.h"

#include <algorithm>
#include <numeric>

namespace keymap {

namespace {

bool same_strokes(const Key_Binding &a, const Key_Binding &b) {
  if (a.stroke_count != b.stroke_count)
    return false;
  for (int64_t i = 0; i < a.stroke_count && i < 2; i++)
    if (!(a.strokes[i] == b.strokes[i]))
      return false;
  return true;
}

bool opposite_kinds(When_Kind x, When_Kind y) {
  auto pair = [](When_Kind p, When_Kind q, When_Kind u, When_Kind v) {
    return (p == u && q == v) || (p == v && q == u);
  };
  return pair(x, y, When_Kind::True, When_Kind::False) || pair(x, y, When_Kind::Key, When_Kind::Not_Key) ||
         pair(x, y, When_Kind::Equal, When_Kind::Not_Equal) || pair(x, y, When_Kind::In, When_Kind::Not_In);
}

// One root is the negation of the other's.
bool negates(const std::vector<When_Node> &a, const std::vector<When_Node> &b) {
  // The root is the last node and root.a is the index of its operand; an empty list has no root,
  // so the caller checks for that first.
  const When_Node &root = a.back();
  return root.kind == When_Kind::Not && same(a, root.a, b, b.size() - 1);
}

// A strict order of chords, for grouping: stroke count, then each stroke's modifiers and key.
bool chord_less(const Key_Binding &a, const Key_Binding &b) {
  if (a.stroke_count != b.stroke_count)
    return a.stroke_count < b.stroke_count;
  for (int64_t i = 0; i < a.stroke_count && i < 2; i++) {
    if (a.strokes[i].mods != b.strokes[i].mods)
      return a.strokes[i].mods < b.strokes[i].mods;
    if (a.strokes[i].key != b.strokes[i].key)
      return a.strokes[i].key < b.strokes[i].key;
  }
  return false;
}

}

bool clauses_exclude(const Key_Binding &a, const Key_Binding &b) {
  // A binding without a clause has no condition that could contradict the other's.
  if (a.nodes.empty() || b.nodes.empty())
    return false;
  if (negates(a.nodes, b.nodes) || negates(b.nodes, a.nodes))
    return true;
  const When_Node &x = a.nodes.back(), &y = b.nodes.back();
  return x.key == y.key && x.value == y.value && opposite_kinds(x.kind, y.kind);
}

std::vector<int64_t> conflicts(const Keymap &map, size_t k) {
  std::vector<int64_t> out;
  const Key_Binding &b = map.bindings[k];
  for (size_t i = 0; i < map.bindings.size(); i++)
    if (i != k && same_strokes(b, map.bindings[i]) && !clauses_exclude(b, map.bindings[i]))
      out.push_back(int64_t(i));
  return out;
}

std::vector<std::vector<int64_t>> all_conflicts(const Keymap &map) {
  const std::vector<Key_Binding> &all = map.bindings;
  std::vector<std::vector<int64_t>> out(all.size());
  std::vector<size_t> order(all.size());
  std::iota(order.begin(), order.end(), size_t(0));
  // Stable, so each group keeps key-map order.
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return chord_less(all[x], all[y]); });
  for (size_t start = 0; start < order.size();) {
    // Only neighbours are joined, so chord_less must rank two chords as equal exactly when
    // same_strokes does, or a group would split and lose conflicts.
    size_t end = start + 1;
    while (end < order.size() && same_strokes(all[order[start]], all[order[end]])) end++;
    // If bindings 0 and 2 share a chord, out[0] becomes {2} and out[2] becomes {0}.
    for (size_t i = start; i < end; i++)
      for (size_t j = start; j < end; j++)
        if (i != j && !clauses_exclude(all[order[i]], all[order[j]]))
          out[order[i]].push_back(int64_t(order[j]));
    start = end;
  }
  return out;
}

}
