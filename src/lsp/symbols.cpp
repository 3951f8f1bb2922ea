/*
 * Turns the JSON of symbol replies into arrays allocated in the reply's memory, and finds the
 * symbols around a position. parse_document_symbols looks at the first element and either reads
 * the tree by recursion or hands the list to parse_flat, which sorts the records, links them by
 * index and lets build_tree copy them into nested lists. Both ways cut the depth at the same
 * level, which symbols_at relies on when it walks down.
 */
#include "lsp/symbols.h"

#include <algorithm>
#include <vector>

namespace lsp {

namespace {

// The memory comes back raw, so each item is constructed in place before use. The list never
// grows, so pointers to its items stay valid while the memory lives; build_tree keeps such
// pointers on its stack.
template <class T> base::List<T> new_list(Memory &memory, size_t n) {
  if (n == 0)
    return {};
  T *items = static_cast<T *>(memory.allocate(n * sizeof(T), alignof(T)));
  for (size_t i = 0; i < n; i++) new (&items[i]) T{};
  return {items, int64_t(n)};
}

// The working record of the nesting: a symbol without children and the indexes of its children.
struct Flat {
  Document_Symbol symbol;
  // Indexes into the vector of all records, in sorted order. Symbols are copied out only when the
  // links are complete.
  std::vector<int64_t> children;
};

// Both ends count, so equal ranges contain each other: of two records with the same range, the
// later in order becomes the child of the earlier.
bool range_contains(const Range &outer, const Range &inner) {
  return !position_before(inner.start, outer.start) && !position_before(outer.end, inner.end);
}

// The nested building step: an explicit stack, so that no nesting depth recurses; a record deeper
// than SYMBOL_DEPTH_MAX is left out with its descendants.
base::List<Document_Symbol> build_tree(std::vector<Flat> &flat, const std::vector<int64_t> &top, Memory &memory) {
  base::List<Document_Symbol> out = new_list<Document_Symbol>(memory, top.size());
  for (size_t i = 0; i < top.size(); i++) out[int64_t(i)] = flat[size_t(top[i])].symbol;
  struct Pending {
    Document_Symbol *into;
    int64_t index;
    int depth;
  };
  std::vector<Pending> stack;
  for (size_t i = 0; i < top.size(); i++) stack.push_back({&out[int64_t(i)], top[i], 0});
  while (!stack.empty()) {
    // A copy, since the pushes below may move the stack's storage.
    const Pending p = stack.back();
    stack.pop_back();
    const std::vector<int64_t> &kids = flat[size_t(p.index)].children;
    // Top symbols have depth 0, so with a limit of 256 the deepest symbol kept has depth 255 and
    // its children are dropped.
    if (kids.empty() || p.depth + 1 >= SYMBOL_DEPTH_MAX)
      continue;
    p.into->children = new_list<Document_Symbol>(memory, kids.size());
    for (size_t k = 0; k < kids.size(); k++) {
      p.into->children[int64_t(k)] = flat[size_t(kids[k])].symbol;
      stack.push_back({&p.into->children[int64_t(k)], kids[k], p.depth + 1});
    }
  }
  return out;
}

base::List<Document_Symbol> parse_flat(const Json *v, Memory &memory) {
  std::vector<Flat> flat;
  flat.reserve(v->Size());
  for (const Json &e : v->GetArray()) {
    Flat f;
    f.symbol.name = copy_json_string(get(&e, "name"), memory);
    f.symbol.detail = copy_json_string(get(&e, "containerName"), memory);
    f.symbol.kind = parse_symbol_kind(get(&e, "kind"));
    f.symbol.deprecated = deprecated_tag(&e);
    f.symbol.range = parse_range(get(get(&e, "location"), "range"));
    f.symbol.selection_range = f.symbol.range;
    flat.push_back(std::move(f));
  }
  std::vector<int64_t> order(flat.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = int64_t(i);
  // A container has to come before its contents for the sweep below, hence the longer range first
  // at equal starts. Being stable, the sort keeps records with equal ranges in the order sent.
  std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
    const Range &ra = flat[size_t(a)].symbol.range, &rb = flat[size_t(b)].symbol.range;
    if (ra.start != rb.start)
      return position_before(ra.start, rb.start);
    return position_before(rb.end, ra.end);
  });
  std::vector<int64_t> top, open;
  for (int64_t i : order) {
    const Range &r = flat[size_t(i)].symbol.range;
    while (!open.empty() && !range_contains(flat[size_t(open.back())].symbol.range, r)) open.pop_back();
    (open.empty() ? top : flat[size_t(open.back())].children).push_back(i);
    open.push_back(i);
  }
  return build_tree(flat, top, memory);
}

}

Symbol_Kind parse_symbol_kind(const Json *v) {
  const std::optional<int64_t> n = v && v->IsNumber() ? json_integer(v) : std::nullopt;
  // The bounds are those of the enum, File = 1 to Type_Parameter = 26, so the cast gives a named
  // value.
  return n && *n >= 1 && *n <= 26 ? Symbol_Kind(*n) : Symbol_Kind::None;
}

bool deprecated_tag(const Json *v) {
  // A `false` here does not settle the matter; the tags are still looked at.
  const Json *d = get(v, "deprecated");
  if (d && d->IsBool() && d->GetBool())
    return true;
  const Json *tags = get(v, "tags");
  if (!tags || !tags->IsArray())
    return false;
  for (const Json &t : tags->GetArray())
    if (t.IsNumber() && json_integer(&t) == 1)
      return true;
  return false;
}

Document_Symbol parse_document_symbol(const Json *v, Memory &memory, int depth) {
  Document_Symbol s;
  s.name = copy_json_string(get(v, "name"), memory);
  s.detail = copy_json_string(get(v, "detail"), memory);
  s.kind = parse_symbol_kind(get(v, "kind"));
  s.deprecated = deprecated_tag(v);
  s.range = parse_range(get(v, "range"));
  s.selection_range = parse_range(get(v, "selectionRange"));
  const Json *children = get(v, "children");
  // The JSON reader's own depth limit bounds this recursion; the symbol limit cuts it shorter.
  if (children && children->IsArray() && children->Size() > 0 && depth + 1 < SYMBOL_DEPTH_MAX) {
    s.children = new_list<Document_Symbol>(memory, children->Size());
    int64_t i = 0;
    for (const Json &c : children->GetArray()) s.children[i++] = parse_document_symbol(&c, memory, depth + 1);
  }
  return s;
}

base::List<Document_Symbol> parse_document_symbols(const Json *v, Memory &memory) {
  if (!v || !v->IsArray() || v->Size() == 0)
    return {};
  // The first element decides for the whole list; later elements are not checked for their form.
  const Json &first = (*v)[0];
  if (first.IsObject() && present(get(&first, "location")))
    return parse_flat(v, memory);
  base::List<Document_Symbol> out = new_list<Document_Symbol>(memory, v->Size());
  int64_t i = 0;
  for (const Json &e : v->GetArray()) out[i++] = parse_document_symbol(&e, memory);
  return out;
}

std::vector<const Document_Symbol *> symbols_at(std::span<const Document_Symbol> level, Position p) {
  std::vector<const Document_Symbol *> out;
  // A loop, not a recursion; the parsers have already cut the tree's depth.
  while (!level.empty() && out.size() < size_t(SYMBOL_DEPTH_MAX)) {
    const Document_Symbol *hit = nullptr;
    // Where siblings touch or overlap, the first wins and the others are not tried, even if it has
    // no child at the position. With siblings 1:0-1:5 and 1:5-1:9, position 1:5 gives the first.
    for (const Document_Symbol &s : level)
      if (range_holds(s.range, p)) {
        hit = &s;
        break;
      }
    if (!hit)
      break;
    out.push_back(hit);
    level = {hit->children.items, size_t(hit->children.count)};
  }
  return out;
}

base::List<Workspace_Symbol> parse_workspace_symbols(const Json *v, Memory &memory) {
  if (!v || !v->IsArray() || v->Size() == 0)
    return {};
  base::List<Workspace_Symbol> out = new_list<Workspace_Symbol>(memory, v->Size());
  int64_t i = 0;
  for (const Json &e : v->GetArray()) {
    Workspace_Symbol &s = out[i++];
    s.name = copy_json_string(get(&e, "name"), memory);
    s.container_name = copy_json_string(get(&e, "containerName"), memory);
    s.kind = parse_symbol_kind(get(&e, "kind"));
    s.deprecated = deprecated_tag(&e);
    const Json *location = get(&e, "location");
    if (location && location->IsObject()) {
      s.location.uri = copy_json_string(get(location, "uri"), memory);
      // has_range tells a missing range from one at the start of the file, as both leave the same
      // numbers in the location.
      if (const Json *range = get(location, "range"); present(range)) {
        s.location.range = parse_range(range);
        s.location.full_range = s.location.range;
        s.has_range = true;
      }
    }
  }
  return out;
}

}
