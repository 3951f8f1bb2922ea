// Highlight spans of a byte range: every highlight capture of every adopted layer overlapping the
// range is painted into per-byte arrays (a higher pattern priority wins; at equal priority the
// later capture, so injected layers win over their hosts), then runs of equal ids become spans.
// Results are cached per requested range until the text or the adopted layers change.
//
// The adopted layers are in the coordinates of their own text: with edits made since, the range is
// taken back into that text, painted there, and the spans are moved forward through the edits.
// Text that an edit replaced keeps no colour until the worker's parse of it is adopted; a span
// around an edit (a comment typed into) covers what was typed.
//
// A request is bounded: patterns start only down to HIGHLIGHT_DEPTH_MAX in each tree, and the
// walk, piece by piece, stops after HIGHLIGHT_TIME_NS of processor time. Captures come in order of
// their start, so where it stopped every byte before the last capture's start is final; the rest
// of the range stays plain.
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

struct Highlight_Watch {
  int64_t deadline_ns;
  bool stopped;
};

bool highlight_watch(TSQueryCursorState *state) {
  auto *w = static_cast<Highlight_Watch *>(state->payload);
  if (thread_time_ns() > w->deadline_ns)
    w->stopped = true;
  return w->stopped;
}

// Paints the captures of one layer over [a, b) (paint arrays from `lo`); where the watch stopped the
// walk, returns the byte from which the layer's paint is not final, else b.
int64_t paint_layer(Syntax *s, const Layer &layer, const text::Node *root, int64_t lo, int64_t a, int64_t b,
                    Highlight_Watch &watch) {
  const Compiled_Query *q = compiled(layer.lang, Query_Kind::Highlights);
  if (!q)
    return b;
  const TSQueryCursorOptions options{&watch, highlight_watch};
  ts_query_cursor_set_byte_range(s->cursor, uint32_t(a), uint32_t(std::min<int64_t>(b, UINT32_MAX)));
  ts_query_cursor_exec_with_options(s->cursor, q->query, ts_tree_root_node(layer.tree), &options);
  TSQueryMatch m;
  uint32_t capture_index;
  uint32_t passed = UINT32_MAX;
  int64_t last_start = a;
  while (ts_query_cursor_next_capture(s->cursor, &m, &capture_index)) {
    const Pattern_Info &pi = q->patterns[m.pattern_index];
    const TSQueryCapture &c = m.captures[capture_index];
    last_start = std::max<int64_t>(last_start, ts_node_start_byte(c.node));
    if (!pi.predicates.empty() && m.id != passed) {
      if (!match_passes(*q, m, root, s->capture_texts)) {
        ts_query_cursor_remove_match(s->cursor, m.id);
        continue;
      }
      passed = m.id;
    }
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
    cs = std::max(cs, a);
    ce = std::min(ce, b);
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
      int64_t from = std::max<int64_t>(cs, r->start_byte), to = std::min<int64_t>(ce, r->end_byte);
      if (from < to)
        paint(s, id, priority, from - lo, to - lo);
    }
  }
  return watch.stopped ? last_start : b;
}

// Paints [lo, hi) of the adopted text with the layers from `first_layer` on into the paint arrays
// (from `lo`); returns the byte from which a stop left the rest plain, else hi.
int64_t paint_pieces(Syntax *s, int64_t lo, int64_t hi, size_t first_layer) {
  const size_t n = size_t(hi - lo);
  s->paint_ids.assign(n, -1);
  s->paint_priorities.assign(n, INT32_MIN);
  Highlight_Watch watch{thread_time_ns() + s->highlight_time_ns, false};
  ts_query_cursor_set_max_start_depth(s->cursor, HIGHLIGHT_DEPTH_MAX);
  // Piece by piece, each painted only within itself by every layer in turn (so a byte gets its
  // captures in the same order as from one walk), so that a stop leaves whole pieces final.
  int64_t final_end = lo;  // bytes from here on are left plain
  for (int64_t a = lo; a < hi && !watch.stopped; a = final_end) {
    const int64_t b = std::min(hi, a + HIGHLIGHT_PIECE_BYTES);
    int64_t done = b;
    layers_over(s->layers, s->layer_index, a, b, first_layer, s->painted_layers);
    s->layer_visits += s->painted_layers.size();
    for (const uint32_t i : s->painted_layers) {
      const Layer &layer = s->layers[i];
      if (watch.stopped) {
        done = std::min(done, std::max(a, layer.start));
        continue;
      }
      done = std::min(done, paint_layer(s, layer, s->layers_root, lo, a, b, watch));
    }
    final_end = done;
  }
  ts_query_cursor_set_max_start_depth(s->cursor, UINT32_MAX);
  return final_end;
}

// The runs of equal ids among the first `n` bytes of the paint arrays, from `lo`.
void take_spans(const Syntax *s, int64_t lo, size_t n, std::vector<Highlight_Span> &out) {
  for (size_t i = 0; i < n;) {
    int16_t id = s->paint_ids[i];
    size_t j = i + 1;
    while (j < n && s->paint_ids[j] == id) j++;
    if (id >= 0)
      out.push_back({lo + int64_t(i), lo + int64_t(j), uint16_t(id)});
    i = j;
  }
}

// Spans of the adopted text forward through the edits into [start, end) of the buffer's: a span's
// start inside replaced text goes to the end of the new text, its end to the new text's start;
// spans keep their order.
void move_spans(const Syntax *s, int64_t start, int64_t end, std::vector<Highlight_Span> &spans) {
  size_t kept = 0;
  for (Highlight_Span span : spans) {
    const text::Placed a = text::map_offset(s->to_buffer, span.start, text::Bias::After);
    const text::Placed b = text::map_offset(s->to_buffer, span.end, text::Bias::Before);
    span.start = std::max(start, a.index < 0 ? a.offset : text::new_end(s->to_buffer, a.index));
    span.end = std::min(end, b.index < 0 ? b.offset : text::new_start(s->to_buffer, b.index));
    if (span.start < span.end)
      spans[kept++] = span;
  }
  spans.resize(kept);
}

// Where edits since the adoption lie in [start, end), the root layer's colours of the top-level
// nodes around them come from a parse of those nodes as they are now (window_tree): what was typed
// is coloured at once. They replace the moved colours wherever they paint a byte, under the moved
// colours of the injected layers (`injected`), which that parse of the document's own language
// does not make.
void paint_window(Syntax *s, int64_t start, int64_t end, std::vector<Highlight_Span> &out,
                  const std::vector<Highlight_Span> &injected) {
  const std::vector<text::Edit_Span> &spans = s->to_buffer.spans;
  int64_t first = -1, last = -1;
  for (int64_t i = 0; i < int64_t(spans.size()); i++) {
    const int64_t a = text::new_start(s->to_buffer, i), b = text::new_end(s->to_buffer, i);
    if (b >= start && a <= end) {
      if (first < 0)
        first = i;
      last = i;
    }
  }
  if (first < 0)
    return;
  TSTree *window = window_tree(s, text::new_start(s->to_buffer, first), text::new_end(s->to_buffer, last));
  if (!window)
    return;
  const int64_t lo = std::max(start, s->window_start), hi = std::min(end, s->window_end);
  if (lo >= hi)
    return;
  const size_t n = size_t(hi - lo);
  s->paint_ids.assign(n, -1);
  s->paint_priorities.assign(n, INT32_MIN);
  const Layer layer{s->layers[0].lang, window, {}, 0, LAYER_END, 0, false, {}, false};
  Highlight_Watch watch{thread_time_ns() + s->highlight_time_ns, false};
  ts_query_cursor_set_max_start_depth(s->cursor, HIGHLIGHT_DEPTH_MAX);
  const int64_t done = paint_layer(s, layer, s->buffer->root, lo, lo, hi, watch);
  ts_query_cursor_set_max_start_depth(s->cursor, UINT32_MAX);
  // The moved colours of [lo, done) under the window's.
  std::vector<int16_t> ids(size_t(done - lo), -1);
  std::vector<Highlight_Span> merged;
  for (const Highlight_Span &sp : out) {
    if (sp.end <= lo || sp.start >= done) {
      merged.push_back(sp);
      continue;
    }
    if (sp.start < lo)
      merged.push_back({sp.start, lo, sp.capture});
    for (int64_t i = std::max(sp.start, lo); i < std::min(sp.end, done); i++) ids[size_t(i - lo)] = int16_t(sp.capture);
    if (sp.end > done)
      merged.push_back({done, sp.end, sp.capture});
  }
  for (size_t i = 0; i < ids.size(); i++)
    if (s->paint_ids[i] >= 0)
      ids[i] = s->paint_ids[i];
  for (const Highlight_Span &sp : injected)
    for (int64_t i = std::max(sp.start, lo); i < std::min(sp.end, done); i++) ids[size_t(i - lo)] = int16_t(sp.capture);
  for (size_t i = 0; i < ids.size();) {
    size_t j = i + 1;
    while (j < ids.size() && ids[j] == ids[i]) j++;
    if (ids[i] >= 0)
      merged.push_back({lo + int64_t(i), lo + int64_t(j), uint16_t(ids[i])});
    i = j;
  }
  std::sort(merged.begin(), merged.end(),
            [](const Highlight_Span &a, const Highlight_Span &b) { return a.start < b.start; });
  out.swap(merged);
}

}  // namespace

void paint_bytes(Syntax *s, int16_t id, int32_t priority, int64_t from, int64_t to) {
  paint(s, id, priority, from, to);
}

void highlights(Syntax *s, int64_t start, int64_t end, std::vector<Highlight_Span> &out,
                std::vector<std::pair<int64_t, int64_t>> *plain) {
  out.clear();
  if (plain)
    plain->clear();
  if (s->layers.empty()) {
    if (plain && start < end)
      plain->push_back({start, end});
    return;
  }
  if (s->cache_version != int64_t(s->buffer->version) || s->cache_generation != s->generation) {
    s->cache.clear();
    s->cache_spans.clear();
    s->cache_plain.clear();
    s->cache_version = int64_t(s->buffer->version);
    s->cache_generation = s->generation;
  }
  if (auto it = s->cache.find({start, end}); it != s->cache.end()) {
    out.assign(s->cache_spans.begin() + ptrdiff_t(it->second.first),
               s->cache_spans.begin() + ptrdiff_t(it->second.last));
    if (plain)
      plain->assign(s->cache_plain.begin() + ptrdiff_t(it->second.plain_first),
                    s->cache_plain.begin() + ptrdiff_t(it->second.plain_last));
    return;
  }
  std::vector<std::pair<int64_t, int64_t>> missing;
  const bool moved = !s->edits.empty();
  int64_t lo = std::max<int64_t>(start, 0), hi = std::min<int64_t>(end, text::length(s->buffer));
  if (moved && lo < hi) {
    edit_maps(s);
    lo = adopted_offset(s, lo, text::Bias::Before).offset;
    const text::Placed at_end = text::map_offset(s->to_adopted, hi, text::Bias::After);
    hi = at_end.index < 0 ? at_end.offset : text::new_end(s->to_adopted, at_end.index);
    hi = std::min<int64_t>(hi, text::tree_length(s->layers_root));
  }
  if (lo < hi) {
    const int64_t final_end = paint_pieces(s, lo, hi, 0);
    // Past the stop (in the adopted text) nothing is coloured.
    int64_t stop = -1;
    if (final_end < hi)
      stop = moved ? buffer_offset(s, final_end, text::Bias::Before).offset : final_end;
    take_spans(s, lo, size_t(final_end - lo), out);
    if (moved) {
      move_spans(s, start, end, out);
      // The injected layers' colours alone, to keep over the parse of the window around the edits.
      std::vector<Highlight_Span> injected;
      if (s->layers.size() > 1) {
        take_spans(s, lo, size_t(paint_pieces(s, lo, hi, 1) - lo), injected);
        move_spans(s, start, end, injected);
      }
      paint_window(s, std::max<int64_t>(start, 0), std::min<int64_t>(end, text::length(s->buffer)), out, injected);
      // Text the edits put in, where no parse of the window around them read it.
      const bool window = s->window && s->window_version == s->buffer->version;
      for (int64_t i = 0; i < int64_t(s->to_buffer.spans.size()); i++) {
        const int64_t a = std::max(start, text::new_start(s->to_buffer, i));
        const int64_t b = std::min(end, text::new_end(s->to_buffer, i));
        if (a < b && !(window && s->window_start <= a && b <= s->window_end))
          missing.push_back({a, b});
      }
    }
    if (stop >= 0 && stop < end)
      missing.push_back({std::max(start, stop), end});
    std::sort(missing.begin(), missing.end());
  }
  if (s->cache.size() >= HIGHLIGHT_CACHE_REQUESTS) {
    s->cache.clear();
    s->cache_spans.clear();
    s->cache_plain.clear();
  }
  Syntax::Cached_Request &c = s->cache[{start, end}];
  c.first = s->cache_spans.size();
  s->cache_spans.insert(s->cache_spans.end(), out.begin(), out.end());
  c.last = s->cache_spans.size();
  c.plain_first = s->cache_plain.size();
  s->cache_plain.insert(s->cache_plain.end(), missing.begin(), missing.end());
  c.plain_last = s->cache_plain.size();
  if (plain)
    *plain = std::move(missing);
}

}
