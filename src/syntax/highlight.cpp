// Highlight spans of a byte range: every highlight capture of every adopted layer overlapping the
// range is painted into per-byte arrays (a higher pattern priority wins; at equal priority the
// later capture, so injected layers win over their hosts), then runs of equal ids become spans.
// Results are cached per requested range until the text or the adopted layers change.
#include "syntax/syntax.h"

#include <algorithm>
#include <climits>

namespace syntax {

namespace {

void paint(Syntax *s, int16_t id, int32_t priority, int64_t from, int64_t to) {
  for (int64_t i = from; i < to; i++) {
    if (priority >= s->paint_priorities[size_t(i)]) {
      s->paint_priorities[size_t(i)] = priority;
      s->paint_ids[size_t(i)] = id;
    }
  }
}

}  // namespace

void paint_bytes(Syntax *s, int16_t id, int32_t priority, int64_t from, int64_t to) {
  paint(s, id, priority, from, to);
}

void highlights(Syntax *s, int64_t start, int64_t end, std::vector<Highlight_Span> &out) {
  out.clear();
  if (s->layers.empty())
    return;
  if (s->cache_version != int64_t(s->buffer->version) || s->cache_generation != s->generation) {
    s->cache.clear();
    s->cache_spans.clear();
    s->cache_version = int64_t(s->buffer->version);
    s->cache_generation = s->generation;
  }
  if (auto it = s->cache.find({start, end}); it != s->cache.end()) {
    out.assign(s->cache_spans.begin() + ptrdiff_t(it->second.first),
               s->cache_spans.begin() + ptrdiff_t(it->second.second));
    return;
  }
  const text::Node *root = s->buffer->root;
  int64_t lo = std::max<int64_t>(start, 0), hi = std::min<int64_t>(end, text::length(s->buffer));
  if (lo < hi) {
    size_t n = size_t(hi - lo);
    s->paint_ids.assign(n, -1);
    s->paint_priorities.assign(n, INT32_MIN);
    for (const Layer &layer : s->layers) {
      if (!layer.tree || layer.end <= lo || layer.start >= hi)
        continue;
      const Compiled_Query *q = compiled(layer.lang, Query_Kind::Highlights);
      if (!q)
        continue;
      ts_query_cursor_set_byte_range(s->cursor, uint32_t(lo), uint32_t(std::min<int64_t>(hi, UINT32_MAX)));
      ts_query_cursor_exec(s->cursor, q->query, ts_tree_root_node(layer.tree));
      TSQueryMatch m;
      uint32_t capture_index;
      uint32_t passed = UINT32_MAX;
      while (ts_query_cursor_next_capture(s->cursor, &m, &capture_index)) {
        const Pattern_Info &pi = q->patterns[m.pattern_index];
        if (!pi.predicates.empty() && m.id != passed) {
          if (!match_passes(*q, m, root, s->capture_texts)) {
            ts_query_cursor_remove_match(s->cursor, m.id);
            continue;
          }
          passed = m.id;
        }
        const TSQueryCapture &c = m.captures[capture_index];
        int16_t id = q->highlight_ids[c.index];
        if (id < 0)
          continue;
        int64_t cs, ce;
        if (pi.offsets.empty()) {
          cs = ts_node_start_byte(c.node);
          ce = ts_node_end_byte(c.node);
        } else {
          TSRange r = capture_range(pi, c.index, c.node, root);
          cs = r.start_byte;
          ce = r.end_byte;
        }
        cs = std::max(cs, lo);
        ce = std::min(ce, hi);
        if (cs >= ce)
          continue;
        int32_t priority = int32_t(pi.priority);
        if (layer.ranges.empty()) {
          paint(s, id, priority, cs - lo, ce - lo);
          continue;
        }
        auto first = std::upper_bound(layer.ranges.begin(), layer.ranges.end(), cs,
                                      [](int64_t at, const TSRange &r) { return at < int64_t(r.end_byte); });
        for (auto r = first; r != layer.ranges.end() && int64_t(r->start_byte) < ce; ++r) {
          int64_t a = std::max<int64_t>(cs, r->start_byte), b = std::min<int64_t>(ce, r->end_byte);
          if (a < b)
            paint(s, id, priority, a - lo, b - lo);
        }
      }
    }
    for (size_t i = 0; i < n;) {
      int16_t id = s->paint_ids[i];
      size_t j = i + 1;
      while (j < n && s->paint_ids[j] == id) j++;
      if (id >= 0)
        out.push_back({lo + int64_t(i), lo + int64_t(j), uint16_t(id)});
      i = j;
    }
  }
  if (s->cache.size() >= HIGHLIGHT_CACHE_REQUESTS) {
    s->cache.clear();
    s->cache_spans.clear();
  }
  size_t first = s->cache_spans.size();
  s->cache_spans.insert(s->cache_spans.end(), out.begin(), out.end());
  s->cache[{start, end}] = {first, s->cache_spans.size()};
}

}
