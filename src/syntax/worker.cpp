// The parse worker of one syntax state: takes the newest snapshot and the edits since the last
// pass, parses the root layer incrementally, finds and parses injected layers, publishes the layer
// set, then brings the folds up to date and publishes them.
#include "syntax/syntax.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

namespace syntax {

namespace {

bool query_progress(TSQueryCursorState *state) {
  auto *p = static_cast<Parse_Watch *>(state->payload);
  if (p->syntax->quit.load(std::memory_order_relaxed) ||
      p->syntax->edit_count.load(std::memory_order_relaxed) != p->edit_count) {
    p->stop = Parse_Stop::Cancelled;
    return true;
  }
  return false;
}

struct Line_Pair {
  int64_t start;
  int64_t end;
};

using Layer_Key = std::pair<Language *, uint32_t>;

struct Group {
  Language *lang;
  std::vector<TSRange> ranges;
  uint32_t pattern;
};

struct Worker {
  Syntax *s;
  std::vector<Layer> layers;
  TSParser *parser = nullptr;
  TSQueryCursor *cursor = nullptr;
  std::vector<TSInputEdit> edits;
  std::vector<Line_Pair> dirty;
  std::vector<Capture_Text> scratch;
  Parse_Watch progress{};
  // The pass's snapshot.
  text::Node *root = nullptr;
  text::Storage *storage = nullptr;
  uint64_t version = 0;
  Snapshot_Input input{};
};

void free_layer(Layer &l) {
  if (l.tree)
    ts_tree_delete(l.tree);
  l.tree = nullptr;
}

void edit_layer(Layer &l, const TSInputEdit &e) {
  const int64_t S = e.start_point.row, O = e.old_end_point.row, D = int64_t(e.new_end_point.row) - O;
  layer_edit(l, e);
  size_t kept = 0;
  for (Fold f : l.fold_lines) {
    if (f.start_line > O) {
      f.start_line += D;
      f.end_line += D;
    } else if (f.end_line >= S) {
      if (!l.ranges.empty())
        l.refresh_folds = true;
      continue;
    }
    l.fold_lines[kept++] = f;
  }
  l.fold_lines.resize(kept);
}

// False when told to quit meanwhile. A layer that lies past every edit of the batch takes them as
// one: typing in a long Markdown text moved each of its many layers once per key.
bool apply_edits(Worker &w) {
  if (w.edits.empty())
    return true;
  const TSInputEdit joined = joined_edit(w.edits);
  for (Layer &l : w.layers) {
    if (w.s->quit.load(std::memory_order_relaxed))
      return false;
    if (!l.ranges.empty() && l.start > int64_t(joined.old_end_byte)) {
      edit_layer(l, joined);
      w.s->layer_edits.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    for (const TSInputEdit &e : w.edits) edit_layer(l, e);
    w.s->layer_edits.fetch_add(w.edits.size(), std::memory_order_relaxed);
  }
  for (const TSInputEdit &e : w.edits) {
    int64_t S = e.start_point.row, O = e.old_end_point.row, N = e.new_end_point.row, D = N - O;
    for (Line_Pair &p : w.dirty) {
      if (p.start > O) {
        p.start += D;
        p.end += D;
      } else if (p.end >= S) {
        p = {std::min(p.start, S), std::max(p.end + D, N)};
      }
    }
    w.dirty.push_back({S, N});
  }
  w.edits.clear();
  return true;
}

void publish_layers(Worker &w) {
  std::vector<Layer> copy;
  copy.reserve(w.layers.size());
  for (const Layer &l : w.layers)
    copy.push_back(Layer{l.lang,
                         l.tree ? ts_tree_copy(l.tree) : nullptr,
                         l.ranges,
                         l.start,
                         l.end,
                         l.depth,
                         l.dirty,
                         {},
                         l.refresh_folds});
  Layer_Index index = index_layers(copy);
  Syntax *s = w.s;
  std::vector<Layer> stale;
  // The layers go with the text they were parsed from.
  if (w.root)
    text::retain(w.root);
  text::storage_retain(w.storage);
  text::Node *stale_root = nullptr;
  text::Storage *stale_storage = nullptr;
  {
    std::lock_guard lock(s->lock);
    if (s->new_layers_ready)
      stale.swap(s->new_layers);
    stale_root = s->new_layers_root;
    stale_storage = s->new_layers_storage;
    s->new_layers.swap(copy);
    s->new_layer_index = std::move(index);
    s->new_layers_version = w.version;
    s->new_layers_root = w.root;
    s->new_layers_storage = w.storage;
    s->new_layers_ready = true;
  }
  layers_destroy(stale);
  if (stale_root)
    text::release(stale_root);
  if (stale_storage)
    text::storage_release(stale_storage);
  if (s->wake)
    s->wake(s->wake_data);
}

void publish_folds(Worker &w, std::vector<Fold> folds) {
  Syntax *s = w.s;
  {
    std::lock_guard lock(s->lock);
    s->new_folds.swap(folds);
    s->new_folds_version = w.version;
    s->new_folds_ready = true;
  }
  if (s->wake)
    s->wake(s->wake_data);
}

void publish_empty(Worker &w) {
  for (Layer &l : w.layers) free_layer(l);
  w.layers.clear();
  w.dirty.clear();
  publish_layers(w);
  publish_folds(w, {});
}

// The ranges of `ranges` (all of the text when empty) that lie before byte `end`.
std::vector<TSRange> ranges_before(const Worker &w, std::span<const TSRange> ranges, uint32_t end) {
  const text::Point p = text::point_of(w.root, end);
  const TSPoint at{uint32_t(p.line), uint32_t(p.column)};
  if (ranges.empty())
    return {TSRange{{0, 0}, at, 0, end}};
  std::vector<TSRange> out;
  for (const TSRange &r : ranges) {
    if (r.start_byte >= end)
      break;
    out.push_back(r);
    if (r.end_byte > end) {
      out.back().end_byte = end;
      out.back().end_point = at;
    }
  }
  return out;
}

// A scanner state that outgrew its bound stops the parse, which is then taken again over the text
// before the line where it stopped: the tree ends there, the rest stays plain. Nil when it was
// cancelled or took too long (progress.stop says which), or when nothing before the stop parsed.
TSTree *parse(Worker &w, Language *lang, TSTree *old, std::span<const TSRange> ranges, bool cancellable) {
  ts_parser_set_language(w.parser, lang->grammar());
  w.progress.cancellable = cancellable;
  w.input.root = w.root;
  std::vector<TSRange> cut;
  for (size_t tries = 0;; tries++) {
    ts_parser_set_included_ranges(w.parser, ranges.data(), uint32_t(ranges.size()));
    TSInput in = snapshot_input(w.input);
    int64_t bytes = w.input.length;
    if (!ranges.empty())
      bytes = int64_t(ranges.back().end_byte) - int64_t(ranges.front().start_byte);
    TSTree *tree = bounded_parse(w.parser, old, in, bytes, w.progress);
    if (tree || w.progress.stop != Parse_Stop::Scanner_State || tries == std::size(PARSE_PREFIX_BACK))
      return tree;
    // The state outgrew its bound on a token before the byte the parser had reached.
    const int64_t stop_line = text::point_of(w.root, std::max<int64_t>(int64_t(w.progress.stopped_at) - 1, 0)).line;
    const int64_t end = text::line_start(w.root, std::max<int64_t>(stop_line - PARSE_PREFIX_BACK[tries], 0));
    if (end <= (ranges.empty() ? 0 : int64_t(ranges.front().start_byte)))
      return nullptr;
    cut = ranges_before(w, ranges, uint32_t(end));
    ranges = cut;
  }
}

bool line_blank(const text::Node *root, int64_t line) {
  int64_t start = text::line_start(root, line), end = text::line_start(root, line + 1);
  char buffer[4096];
  while (start < end) {
    int64_t n = text::read(root, start, std::span<char>(buffer, size_t(std::min<int64_t>(end - start, 4096))));
    if (n <= 0)
      break;
    for (int64_t i = 0; i < n; i++)
      if (buffer[i] != ' ' && buffer[i] != '\t' && buffer[i] != '\r' && buffer[i] != '\n')
        return false;
    start += n;
  }
  return true;
}

// Appends the layer's folds over [from, to) (only those starting on `line` when line >= 0);
// false when the query was cancelled.
bool collect_folds(Worker &w, Layer &layer, int64_t from, int64_t to, int64_t line) {
  const Compiled_Query *q = compiled(layer.lang, Query_Kind::Folds);
  if (!q || !q->enabled || q->fold_capture == NO_CAPTURE || !layer.tree)
    return true;
  ts_query_cursor_set_byte_range(w.cursor, uint32_t(std::clamp<int64_t>(from, 0, UINT32_MAX)),
                                 uint32_t(std::clamp<int64_t>(to, 0, UINT32_MAX)));
  w.progress.cancellable = true;
  w.progress.stop = Parse_Stop::None;
  TSQueryCursorOptions options{&w.progress, query_progress};
  ts_query_cursor_exec_with_options(w.cursor, q->query, ts_tree_root_node(layer.tree), &options);
  TSQueryMatch m;
  while (ts_query_cursor_next_match(w.cursor, &m)) {
    if (!match_passes(*q, m, w.root, w.scratch))
      continue;
    const Pattern_Info &pi = q->patterns[m.pattern_index];
    for (uint16_t i = 0; i < m.capture_count; i++) {
      if (m.captures[i].index != q->fold_capture)
        continue;
      TSRange r = capture_range(pi, m.captures[i].index, m.captures[i].node, w.root);
      int64_t start_row = r.start_point.row, end_row = r.end_point.row;
      if (r.end_point.column == 0 && end_row > start_row)
        end_row--;
      if (pi.has_trim && pi.trim_capture == m.captures[i].index)
        while (end_row > start_row && line_blank(w.root, end_row)) end_row--;
      if (start_row < end_row && (line < 0 || start_row == line))
        layer.fold_lines.push_back({start_row, end_row});
    }
  }
  return w.progress.stop != Parse_Stop::Cancelled;
}

void sort_folds(std::vector<Fold> &folds) {
  std::sort(folds.begin(), folds.end(), [](const Fold &a, const Fold &b) {
    return a.start_line != b.start_line ? a.start_line < b.start_line : a.end_line > b.end_line;
  });
  folds.erase(std::unique(folds.begin(), folds.end()), folds.end());
}

// False when a fold query was cancelled (the unfinished work stays in the dirty list).
bool update_folds(Worker &w) {
  Layer &root = w.layers[0];
  const text::Node *text = w.root;
  if (root.refresh_folds) {
    root.fold_lines.clear();
    if (!collect_folds(w, root, 0, UINT32_MAX, -1))
      return false;
    root.refresh_folds = false;
    w.dirty.clear();
  } else if (!w.dirty.empty()) {
    std::vector<Line_Pair> runs = w.dirty;
    std::sort(runs.begin(), runs.end(), [](const Line_Pair &a, const Line_Pair &b) { return a.start < b.start; });
    size_t n = 0;
    for (const Line_Pair &p : runs) {
      if (n > 0 && p.start <= runs[n - 1].end + 1)
        runs[n - 1].end = std::max(runs[n - 1].end, p.end);
      else
        runs[n++] = p;
    }
    runs.resize(n);
    std::vector<int64_t> noted;
    auto remaining = [&](size_t from_run, size_t from_line) {
      w.dirty.assign(runs.begin() + ptrdiff_t(from_run), runs.end());
      for (size_t i = from_line; i < noted.size(); i++) w.dirty.push_back({noted[i], noted[i]});
    };
    for (size_t k = 0; k < runs.size(); k++) {
      remaining(k, 0);
      int64_t a = runs[k].start, b = runs[k].end;
      std::erase_if(root.fold_lines, [&](const Fold &f) { return !(f.end_line < a || f.start_line > b); });
      size_t before = root.fold_lines.size();
      if (!collect_folds(w, root, text::line_start(text, a), text::line_start(text, b + 1), -1))
        return false;
      for (size_t i = before; i < root.fold_lines.size(); i++)
        if (root.fold_lines[i].start_line < a)
          noted.push_back(root.fold_lines[i].start_line);
    }
    std::sort(noted.begin(), noted.end());
    noted.erase(std::unique(noted.begin(), noted.end()), noted.end());
    for (size_t i = 0; i < noted.size(); i++) {
      w.dirty.clear();
      remaining(runs.size(), i);
      int64_t L = noted[i];
      std::erase_if(root.fold_lines, [&](const Fold &f) { return f.start_line == L; });
      if (!collect_folds(w, root, text::line_start(text, L), text::line_start(text, L + 1), L))
        return false;
    }
    w.dirty.clear();
  }
  sort_folds(root.fold_lines);
  for (size_t i = 1; i < w.layers.size(); i++) {
    Layer &l = w.layers[i];
    if (!l.refresh_folds)
      continue;
    l.fold_lines.clear();
    if (!collect_folds(w, l, l.start, l.end, -1))
      return false;
    l.refresh_folds = false;
  }
  std::vector<Fold> all;
  for (const Layer &l : w.layers) all.insert(all.end(), l.fold_lines.begin(), l.fold_lines.end());
  sort_folds(all);
  publish_folds(w, std::move(all));
  return true;
}

// Appends the parts of `range` not covered by the node's named children.
void append_uncovered(TSNode node, TSRange range, std::vector<TSRange> &out) {
  uint32_t pos = range.start_byte;
  TSPoint pos_point = range.start_point;
  uint32_t count = ts_node_named_child_count(node);
  for (uint32_t i = 0; i < count; i++) {
    TSNode child = ts_node_named_child(node, i);
    uint32_t cs = ts_node_start_byte(child);
    if (cs > pos && pos < range.end_byte) {
      bool cut = cs < range.end_byte;
      out.push_back({pos_point, cut ? ts_node_start_point(child) : range.end_point, pos, cut ? cs : range.end_byte});
    }
    if (ts_node_end_byte(child) > pos) {
      pos = ts_node_end_byte(child);
      pos_point = ts_node_end_point(child);
    }
  }
  if (pos < range.end_byte)
    out.push_back({pos_point, range.end_point, pos, range.end_byte});
}

std::vector<Group> find_groups(Worker &w, const Layer &layer) {
  std::vector<Group> groups;
  const Compiled_Query *q = compiled(layer.lang, Query_Kind::Injections);
  std::map<std::pair<Language *, uint32_t>, size_t> combined;
  ts_query_cursor_set_byte_range(w.cursor, 0, UINT32_MAX);
  ts_query_cursor_exec(w.cursor, q->query, ts_tree_root_node(layer.tree));
  TSQueryMatch m;
  std::string storage;
  while (ts_query_cursor_next_match(w.cursor, &m)) {
    if (!match_passes(*q, m, w.root, w.scratch))
      continue;
    const Pattern_Info &pi = q->patterns[m.pattern_index];
    Language *lang = nullptr;
    if (pi.own_language)
      lang = layer.lang;
    else if (!pi.injection_language.empty())
      lang = language_by_name(pi.injection_language);
    for (uint16_t i = 0; i < m.capture_count; i++) {
      if (m.captures[i].index != q->language_capture)
        continue;
      TSNode n = m.captures[i].node;
      std::string name(node_text(w.root, ts_node_start_byte(n), ts_node_end_byte(n), storage));
      for (const Gsub_Directive &g : pi.gsubs)
        if (g.capture == m.captures[i].index)
          name = lua_gsub(name, g.pattern, g.replacement);
      lang = language_by_name(name);
    }
    if (!lang)
      continue;
    size_t gi;
    if (pi.combined) {
      auto [it, fresh] = combined.try_emplace({lang, m.pattern_index}, groups.size());
      if (fresh)
        groups.push_back({lang, {}, m.pattern_index});
      gi = it->second;
    } else {
      gi = groups.size();
      groups.push_back({lang, {}, m.pattern_index});
    }
    for (uint16_t i = 0; i < m.capture_count; i++) {
      if (m.captures[i].index != q->content_capture)
        continue;
      TSRange r = capture_range(pi, m.captures[i].index, m.captures[i].node, w.root);
      if (pi.include_children) {
        if (r.end_byte > r.start_byte)
          groups[gi].ranges.push_back(r);
      } else {
        append_uncovered(m.captures[i].node, r, groups[gi].ranges);
      }
    }
  }
  for (Group &g : groups) {
    std::stable_sort(g.ranges.begin(), g.ranges.end(),
                     [](const TSRange &a, const TSRange &b) { return a.start_byte < b.start_byte; });
    size_t kept = 0;
    for (const TSRange &r : g.ranges)
      if (kept == 0 || r.start_byte >= g.ranges[kept - 1].end_byte)
        g.ranges[kept++] = r;
    g.ranges.resize(kept);
  }
  std::erase_if(groups, [](const Group &g) { return g.ranges.empty(); });
  return groups;
}

bool same_ranges(const std::vector<TSRange> &a, const std::vector<TSRange> &b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i].start_byte != b[i].start_byte || a[i].end_byte != b[i].end_byte ||
        a[i].start_point.row != b[i].start_point.row || a[i].start_point.column != b[i].start_point.column ||
        a[i].end_point.row != b[i].end_point.row || a[i].end_point.column != b[i].end_point.column)
      return false;
  return true;
}

void run_pass(Worker &w) {
  Syntax *s = w.s;
  if (text::tree_length(w.root) > PARSE_SIZE_LIMIT || !s->lang->grammar) {
    publish_empty(w);
    return;
  }
  ensure_queries(s->lang);
  TSTree *old = w.layers.empty() ? nullptr : w.layers[0].tree;
  std::vector<TSRange> bound;
  const int64_t length = text::tree_length(w.root), lines = int64_t(text::tree_metrics(w.root).newlines) + 1;
  if (length > DENSE_PARSE_BYTES && length / lines > DENSE_LINE_AVERAGE) {
    text::Point end = text::point_of(w.root, DENSE_PARSE_BYTES);
    bound.push_back({{0, 0}, {uint32_t(end.line), uint32_t(end.column)}, 0, uint32_t(DENSE_PARSE_BYTES)});
  }
  TSTree *tree = parse(w, s->lang, old, bound, old != nullptr);
  if (!tree) {
    if (w.progress.stop == Parse_Stop::Cancelled)
      return;
    publish_empty(w);
    return;
  }
  Layer root{s->lang, tree, {}, 0, LAYER_END, 0, false, {}, true};
  if (old) {
    uint32_t count = 0;
    TSRange *changed = ts_tree_get_changed_ranges(old, tree, &count);
    for (uint32_t i = 0; i < count; i++) w.dirty.push_back({changed[i].start_point.row, changed[i].end_point.row});
    free(changed);
    root.fold_lines = std::move(w.layers[0].fold_lines);
    // A root whose full fold collection was cancelled still needs it.
    root.refresh_folds = w.layers[0].refresh_folds;
    ts_tree_delete(old);
    w.layers[0].tree = nullptr;
  }
  std::map<Layer_Key, size_t> index;
  for (size_t i = 1; i < w.layers.size(); i++)
    if (!w.layers[i].ranges.empty())
      index.try_emplace({w.layers[i].lang, w.layers[i].ranges.front().start_byte}, i);

  std::vector<Layer> fresh;
  fresh.push_back(std::move(root));
  bool abandoned = false;
  for (size_t i = 0; i < fresh.size() && !abandoned; i++) {
    if (fresh[i].depth > INJECTION_DEPTH_MAX || !fresh[i].tree)
      continue;
    const Compiled_Query *q = compiled(fresh[i].lang, Query_Kind::Injections);
    if (!q || !q->enabled || q->content_capture == NO_CAPTURE)
      continue;
    std::vector<Group> groups = find_groups(w, fresh[i]);
    // A first parse shows its root's colours while its injected layers are still being parsed: in
    // a large Markdown file those are a layer per paragraph, seconds of parsing after the root's.
    if (i == 0 && !old && !groups.empty()) {
      w.layers.swap(fresh);
      publish_layers(w);
      w.layers.swap(fresh);
    }
    int64_t depth = fresh[i].depth + 1;
    for (Group &g : groups) {
      ensure_queries(g.lang);
      if (!g.lang->grammar)
        continue;
      Layer layer{g.lang, nullptr, std::move(g.ranges), 0, 0, depth, false, {}, true};
      layer.start = layer.ranges.front().start_byte;
      layer.end = layer.ranges.back().end_byte;
      auto it = index.find({g.lang, uint32_t(layer.start)});
      Layer *previous = nullptr;
      if (it != index.end()) {
        previous = &w.layers[it->second];
        index.erase(it);
      }
      if (previous && !previous->dirty && same_ranges(previous->ranges, layer.ranges) && previous->tree) {
        layer.tree = previous->tree;
        previous->tree = nullptr;
        layer.fold_lines = std::move(previous->fold_lines);
        layer.refresh_folds = previous->refresh_folds;
      } else {
        TSTree *base = previous && !g.lang->fresh_parse ? previous->tree : nullptr;
        layer.tree = parse(w, g.lang, base, layer.ranges, false);
        if (previous)
          free_layer(*previous);
        if (!layer.tree) {
          if (w.progress.stop == Parse_Stop::Cancelled) {
            abandoned = true;
            break;
          }
          continue;
        }
      }
      fresh.push_back(std::move(layer));
    }
  }
  for (Layer &l : w.layers) free_layer(l);
  w.layers.clear();
  if (abandoned) {
    for (Layer &l : fresh) free_layer(l);
    w.dirty.clear();
    return;
  }
  w.layers = std::move(fresh);
  publish_layers(w);
  update_folds(w);
}

}  // namespace

namespace {

std::mutex hold_mutex;
std::condition_variable hold_signal;
bool first_parses_held = false;

}

void hold_first_parses(bool held) {
  {
    std::lock_guard lock(hold_mutex);
    first_parses_held = held;
  }
  hold_signal.notify_all();
}

void wake_held_workers() {
  { std::lock_guard lock(hold_mutex); }
  hold_signal.notify_all();
}

void worker_main(Syntax *s) {
  {
    std::unique_lock lock(hold_mutex);
    hold_signal.wait(lock, [&] { return !first_parses_held || s->quit.load(std::memory_order_relaxed); });
  }
  Worker w;
  w.s = s;
  w.parser = ts_parser_new();
  w.cursor = ts_query_cursor_new();
  w.progress.syntax = s;
  for (;;) {
    std::vector<Syntax::Retired_Set> retired;
    {
      std::unique_lock lock(s->lock);
      s->signal.wait(
          lock, [&] { return s->quit.load(std::memory_order_relaxed) || s->snapshot_pending || !s->retired.empty(); });
      if (s->quit.load(std::memory_order_relaxed))
        break;
      retired.swap(s->retired);
    }
    for (Syntax::Retired_Set &r : retired) {
      layers_destroy(r.layers);
      if (r.root)
        text::release(r.root);
      if (r.storage)
        text::storage_release(r.storage);
    }
    {
      std::unique_lock lock(s->lock);
      if (!s->snapshot_pending || s->quit.load(std::memory_order_relaxed))
        continue;
      s->snapshot_pending = false;
      w.edits.swap(s->pending_edits);
      w.root = s->snapshot_root;
      w.storage = s->snapshot_storage;
      w.version = s->snapshot_version;
      s->snapshot_root = nullptr;
      s->snapshot_storage = nullptr;
      w.progress.edit_count = s->edit_count.load(std::memory_order_relaxed);
    }
    if (apply_edits(w))
      run_pass(w);
    if (w.root)
      text::release(w.root);
    text::storage_release(w.storage);
    w.root = nullptr;
    w.storage = nullptr;
  }
  for (Layer &l : w.layers) free_layer(l);
  ts_query_cursor_delete(w.cursor);
  ts_parser_delete(w.parser);
}

}
