/*
 * Keeps a document's syntax trees in step with its buffer while a worker thread does the full
 * parsing. on_change logs each edit and hands the worker a retained snapshot; update later adopts
 * the finished layers and folds and drops the logged edits they already contain. Between the two,
 * the remaining log is the bridge from the adopted text to the buffer's: current_tree and
 * window_tree reparse with it on demand, and the offset maps translate positions both ways. What
 * the worker and the document share is exchanged under `lock`, and destroy joins the worker before
 * it frees anything.
 */
#include "syntax/syntax.h"

#include "base/utf8.h"
#include "syntax/bounded_scanner.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <new>

namespace syntax {

namespace {

// The distance from b to a, for a not before b. The column is relative only on a shared row: (5,3)
// minus (2,7) is (3,3), but (2,9) minus (2,7) is (0,2).
TSPoint point_sub(TSPoint a, TSPoint b) {
  return a.row > b.row ? TSPoint{a.row - b.row, a.column} : TSPoint{0, a.column - b.column};
}

// Inverse of point_sub: once the distance b crosses a row, its column counts from the start of a
// line and replaces a's.
TSPoint point_add(TSPoint a, TSPoint b) {
  return b.row > 0 ? TSPoint{a.row + b.row, b.column} : TSPoint{a.row, a.column + b.column};
}

TSPoint ts_point(const text::Point &p) { return {uint32_t(p.line), uint32_t(p.column)}; }

// True for a pure insertion of at most BLANK_EDIT_MAX bytes made up of spaces, tabs and line
// breaks. The length test comes first because it also bounds the stack buffer.
bool blank_insertion(const text::Node *root, const text::Change &c) {
  if (c.start != c.old_end || c.new_end - c.start > BLANK_EDIT_MAX)
    return false;
  char bytes[BLANK_EDIT_MAX];
  int64_t n = text::read(root, c.start, std::span<char>(bytes, size_t(c.new_end - c.start)));
  for (int64_t i = 0; i < n; i++)
    if (bytes[i] != ' ' && bytes[i] != '\t' && bytes[i] != '\r' && bytes[i] != '\n')
      return false;
  return true;
}

// The parser gets a piece's own bytes in place from `byte` on. It decodes a character from one
// chunk only, so a piece whose last character runs on into the next piece is copied instead,
// together with what follows.
const char *read_snapshot(void *payload, uint32_t byte, TSPoint, uint32_t *bytes_read) {
  auto *in = static_cast<Snapshot_Input *>(payload);
  if (int64_t(byte) >= in->length) {
    *bytes_read = 0;
    return "";
  }
  const text::Piece_At at = text::piece_at(in->root, byte);
  if (at.piece) {
    const std::string_view run = text::piece_bytes(*at.piece).substr(size_t(byte - at.start));
    // Nothing follows the last piece, so it is handed over in place even if it ends in an
    // incomplete character.
    const bool last = at.start + text::piece_len(*at.piece) >= in->length;
    if (last || base::decode_utf8_before(run, run.size()) != base::REPLACEMENT_CHARACTER) {
      *bytes_read = uint32_t(std::min<size_t>(run.size(), UINT32_MAX));
      return run.data();
    }
  }
  int64_t n = text::read(in->root, byte, in->chunk);
  *bytes_read = uint32_t(std::max<int64_t>(n, 0));
  return in->chunk.data();
}

// Nulls both pointers, so a second call on the same pair does nothing.
void release_text(text::Node *&root, text::Storage *&storage) {
  if (root)
    text::release(root);
  if (storage)
    text::storage_release(storage);
  root = nullptr;
  storage = nullptr;
}

// Treats the sorted order as a balanced tree whose root is the middle of [lo, hi), and stores
// there the largest end in that whole range. visit_over must split at the same middle for these
// values to hold. An empty range gives INT64_MIN, which never wins the maximum.
int64_t fill_max_end(std::span<const Layer> layers, Layer_Index &x, size_t lo, size_t hi) {
  if (lo >= hi)
    return INT64_MIN;
  const size_t mid = lo + (hi - lo) / 2;
  const int64_t below = std::max(fill_max_end(layers, x, lo, mid), fill_max_end(layers, x, mid + 1, hi));
  x.max_end[mid] = std::max(layers[x.order[mid]].end, below);
  return x.max_end[mid];
}

// Collects layers overlapping [a, b) whose index is at least `first`. A range whose largest end is
// at or before a is skipped whole, and a middle layer starting at or after b ends the search, as
// those to its right start no earlier. For layers 0..100, 10..20 and 30..40 and the query 15..25,
// the first two are found and the third stops the walk.
void visit_over(std::span<const Layer> layers, const Layer_Index &x, size_t lo, size_t hi, int64_t a, int64_t b,
                size_t first, std::vector<uint32_t> &out) {
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (x.max_end[mid] <= a)
      return;
    visit_over(layers, x, lo, mid, a, b, first, out);
    const Layer &l = layers[x.order[mid]];
    if (l.start >= b)
      return;
    if (l.end > a && x.order[mid] >= first)
      out.push_back(x.order[mid]);
    lo = mid + 1;
  }
}

void drop_current_trees(Syntax *s) {
  for (TSTree *t : s->current_trees)
    if (t)
      ts_tree_delete(t);
  s->current_trees.clear();
}

}  // namespace

// Counts the CPU time of the calling thread, so time spent waiting to be scheduled does not use up
// a parse's limit.
int64_t thread_time_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Called by tree-sitter during a parse; returning true stops it. A newer edit cancels a
// cancellable parse only during its first PARSE_CANCEL_NS (scaled): past that it may finish, so
// steady typing cannot keep restarting a long parse. Quitting stops it at any time.
bool parse_watch(TSParseState *state) {
  auto *w = static_cast<Parse_Watch *>(state->payload);
  const int64_t now = thread_time_ns();
  if (w->syntax->quit.load(std::memory_order_relaxed) ||
      (w->cancellable && w->syntax->edit_count.load(std::memory_order_relaxed) != w->edit_count &&
       now - w->started_ns < PARSE_CANCEL_NS * INSTRUMENTED_SLOWDOWN))
    w->stop = Parse_Stop::Cancelled;
  else if (scanner_overflowed())
    w->stop = Parse_Stop::Scanner_State;
  else if (now > w->deadline_ns)
    w->stop = Parse_Stop::Time;
  else
    return false;
  w->stopped_at = state->current_byte_offset;
  return true;
}

TSTree *bounded_parse(TSParser *parser, TSTree *old, TSInput input, int64_t bytes, Parse_Watch &watch) {
  const double scale = watch.syntax->parse_time_scale.load(std::memory_order_relaxed);
  const double limit = double(PARSE_TIME_BASE_NS + PARSE_TIME_PER_BYTE_NS * bytes) * double(INSTRUMENTED_SLOWDOWN);
  watch.started_ns = thread_time_ns();
  // The cap at 9e18 keeps the conversion to int64_t in range when the scale is huge, with room
  // left for the start time.
  watch.deadline_ns = watch.started_ns + int64_t(std::min(limit * scale, 9e18));
  watch.stop = Parse_Stop::None;
  clear_scanner_overflow();
  TSParseOptions options{&watch, parse_watch};
  TSTree *tree = ts_parser_parse_with_options(parser, old, input, options);
  // A stopped parser would otherwise resume the old parse on its next call, even for another text.
  // `watch.stop` tells the caller why there is no tree.
  if (!tree)
    ts_parser_reset(parser);
  clear_scanner_overflow();
  return tree;
}

// Sets the length from the root, so callers may pass 0, and allocates the copy buffer once per
// input. The result points at `input`, which must outlive the parse.
TSInput snapshot_input(Snapshot_Input &input) {
  if (input.chunk.empty())
    input.chunk.resize(65536);
  input.length = text::tree_length(input.root);
  return TSInput{&input, read_snapshot, TSInputEncodingUTF8, nullptr};
}

TSInputEdit input_edit(const text::Change &c) {
  return TSInputEdit{uint32_t(c.start),       uint32_t(c.old_end),       uint32_t(c.new_end),
                     ts_point(c.start_point), ts_point(c.old_end_point), ts_point(c.new_end_point)};
}

// Moves a range through one edit. Ends at or past the replaced text shift with it, and those
// inside collapse to the edit's start: replacing 10..14 with ten bytes turns 12..30 into 10..36.
// Inserting three bytes at 10 turns 5..10 into 5..13 but 10..20 into 13..23, so text typed at a
// boundary joins the range before it.
void range_edit(TSRange &range, const TSInputEdit &edit) {
  if (range.end_byte >= edit.old_end_byte) {
    // UINT32_MAX marks an open end, which no edit moves. A shift that wraps around is turned into
    // that value too.
    if (range.end_byte != UINT32_MAX) {
      range.end_byte = edit.new_end_byte + (range.end_byte - edit.old_end_byte);
      range.end_point = point_add(edit.new_end_point, point_sub(range.end_point, edit.old_end_point));
      if (range.end_byte < edit.new_end_byte) {
        range.end_byte = UINT32_MAX;
        range.end_point = TSPoint{UINT32_MAX, UINT32_MAX};
      }
    }
  } else if (range.end_byte > edit.start_byte) {
    range.end_byte = edit.start_byte;
    range.end_point = edit.start_point;
  }
  if (range.start_byte >= edit.old_end_byte) {
    range.start_byte = edit.new_end_byte + (range.start_byte - edit.old_end_byte);
    range.start_point = point_add(edit.new_end_point, point_sub(range.start_point, edit.old_end_point));
    if (range.start_byte < edit.new_end_byte) {
      range.start_byte = UINT32_MAX;
      range.start_point = TSPoint{UINT32_MAX, UINT32_MAX};
    }
  } else if (range.start_byte > edit.start_byte) {
    range.start_byte = edit.start_byte;
    range.start_point = edit.start_point;
  }
}

// Folds successive edits, each in the coordinates the previous one left, into one edit covering
// them and any untouched text between. Inserting five bytes at 10 and then replacing 12..20 with
// two gives 10..15 replaced by 10..14. The list must not be empty.
TSInputEdit joined_edit(std::span<const TSInputEdit> edits) {
  TSInputEdit c = edits.front();
  for (const TSInputEdit &e : edits.subspan(1)) {
    TSInputEdit n = c;
    // Text ahead of the batch's start has not moved yet, so this edit's start is valid in the old
    // text as well.
    if (e.start_byte < c.start_byte) {
      n.start_byte = e.start_byte;
      n.start_point = e.start_point;
    }
    // The end after this edit of what the batch has changed so far, and of what it changes now.
    if (c.new_end_byte >= e.old_end_byte) {
      n.new_end_byte = e.new_end_byte + (c.new_end_byte - e.old_end_byte);
      n.new_end_point = point_add(e.new_end_point, point_sub(c.new_end_point, e.old_end_point));
    } else {
      n.new_end_byte = e.new_end_byte;
      n.new_end_point = e.new_end_point;
      // Text this edit replaced past what the batch had changed was as before the batch.
      n.old_end_byte = c.old_end_byte + (e.old_end_byte - c.new_end_byte);
      n.old_end_point = point_add(c.old_end_point, point_sub(e.old_end_point, c.new_end_point));
    }
    c = n;
  }
  return c;
}

void layer_edit(Layer &layer, const TSInputEdit &edit) {
  if (layer.tree)
    ts_tree_edit(layer.tree, &edit);
  if (layer.ranges.empty()) {
    layer.end = LAYER_END;
    return;
  }
  // Compared before the ranges move, as the edit is in the coordinates of the text before it.
  // Touching either edge is enough to mark the layer.
  if (layer.end >= int64_t(edit.start_byte) && int64_t(edit.old_end_byte) >= layer.start)
    layer.dirty = true;
  for (TSRange &r : layer.ranges) range_edit(r, edit);
  layer.start = layer.ranges.front().start_byte;
  layer.end = layer.ranges.back().end_byte;
}

// Moves folds by the rows an edit adds or removes; an edit that keeps the row count changes
// nothing. A line break typed at column 0 of row 3 pushes fold 3..8 to 4..9, while one typed
// further along the row gives 3..9.
void shift_folds(std::vector<Fold> &folds, const TSInputEdit &edit) {
  int64_t S = edit.start_point.row, O = edit.old_end_point.row, N = edit.new_end_point.row;
  int64_t C = edit.start_point.column, D = N - O;
  if (O == N)
    return;
  size_t kept = 0;
  for (Fold f : folds) {
    if (f.start_line > O || (f.start_line == S && O == S && C == 0)) {
      f.start_line += D;
      f.end_line += D;
    } else {
      // An end inside removed rows falls back to the edit's first row: removing rows 5 to 7 turns
      // fold 2..6 into 2..5 and fold 2..10 into 2..7.
      f.end_line = f.end_line >= O ? f.end_line + D : std::min(f.end_line, S);
    }
    if (f.end_line > f.start_line)
      folds[kept++] = f;
  }
  folds.resize(kept);
}

// Indexes the layers that have a tree. The index refers to layers by position and relies on their
// bounds, so it must be rebuilt when either changes.
Layer_Index index_layers(std::span<const Layer> layers) {
  Layer_Index x;
  for (size_t i = 0; i < layers.size(); i++)
    if (layers[i].tree)
      x.order.push_back(uint32_t(i));
  std::stable_sort(x.order.begin(), x.order.end(),
                   [&](uint32_t a, uint32_t b) { return layers[a].start < layers[b].start; });
  x.max_end.resize(x.order.size());
  fill_max_end(layers, x, 0, x.order.size());
  return x;
}

void layers_over(std::span<const Layer> layers, const Layer_Index &index, int64_t a, int64_t b, size_t first,
                 std::vector<uint32_t> &out) {
  out.clear();
  visit_over(layers, index, 0, index.order.size(), a, b, first, out);
  // The search yields layers by start position; callers get them by layer index.
  std::sort(out.begin(), out.end());
}

void layers_destroy(std::vector<Layer> &layers) {
  for (Layer &l : layers)
    if (l.tree)
      ts_tree_delete(l.tree);
  layers.clear();
}

Syntax *create(Language *lang, text::Buffer *buffer, void (*wake)(void *), void *wake_data,
               std::pmr::memory_resource *allocator) {
  void *memory = allocator->allocate(sizeof(Syntax), alignof(Syntax));
  auto *s =
      new (memory) Syntax{.lang = lang, .buffer = buffer, .wake = wake, .wake_data = wake_data, .allocator = allocator};
  s->cursor = ts_query_cursor_new();
  if (buffer->root)
    text::retain(buffer->root);
  text::storage_retain(buffer->storage);
  s->snapshot_root = buffer->root;
  s->snapshot_storage = buffer->storage;
  s->snapshot_version = buffer->version;
  // While this flag is set, the references to the snapshot belong to `s`, and whoever replaces or
  // drops it must release them.
  s->snapshot_pending = true;
  text::add_listener(buffer, on_change, s);
  // Last, since the worker may read the fields as soon as it runs.
  s->worker = std::thread(worker_main, s);
  return s;
}

void on_change(void *data, std::span<const text::Change> changes) {
  auto *s = static_cast<Syntax *>(data);
  text::Buffer *b = s->buffer;
  std::vector<TSInputEdit> batch;
  batch.reserve(changes.size());
  for (const text::Change &c : changes) {
    TSInputEdit e = input_edit(c);
    // The trees are the worker's to edit: the adopted ones stay as parsed, the edit is logged.
    shift_folds(s->folds, e);
    s->last_edit_row = int64_t(e.new_end_point.row);
    s->edits.push_back({e, b->version, blank_insertion(b->root, c)});
    batch.push_back(e);
  }
  if (b->root)
    text::retain(b->root);
  text::storage_retain(b->storage);
  text::Node *old_root = nullptr;
  text::Storage *old_storage = nullptr;
  {
    std::lock_guard lock(s->lock);
    // A snapshot still pending was never picked up, so its references are released here. Otherwise
    // they are no longer this function's to release.
    if (s->snapshot_pending) {
      old_root = s->snapshot_root;
      old_storage = s->snapshot_storage;
    }
    s->snapshot_root = b->root;
    s->snapshot_storage = b->storage;
    s->snapshot_version = b->version;
    s->snapshot_pending = true;
    s->pending_edits.insert(s->pending_edits.end(), batch.begin(), batch.end());
    // A running cancellable parse compares this count with the one it started from. It rises once
    // per batch, not once per change.
    s->edit_count.fetch_add(1, std::memory_order_relaxed);
  }
  s->signal.notify_one();
  // Released outside the lock: the last release of a root frees a tree.
  if (old_storage) {
    if (old_root)
      text::release(old_root);
    text::storage_release(old_storage);
  }
}

void update(Syntax *s) {
  bool got_layers = false, got_folds = false;
  std::vector<Layer> layers;
  Layer_Index index;
  std::vector<Fold> folds;
  uint64_t layers_version = 0, folds_version = 0;
  text::Node *layers_root = nullptr;
  text::Storage *layers_storage = nullptr;
  {
    std::lock_guard lock(s->lock);
    if (s->new_folds_ready) {
      got_folds = true;
      folds.swap(s->new_folds);
      folds_version = s->new_folds_version;
      s->new_folds_ready = false;
    }
    if (s->new_layers_ready) {
      got_layers = true;
      layers.swap(s->new_layers);
      index = std::move(s->new_layer_index);
      s->new_layer_index = {};
      layers_version = s->new_layers_version;
      layers_root = s->new_layers_root;
      layers_storage = s->new_layers_storage;
      s->new_layers_root = nullptr;
      s->new_layers_storage = nullptr;
      s->new_layers_ready = false;
    }
  }
  // Folds come before layers because they are replayed through the log, which adopting layers
  // trims. With folds of version 5 and layers of version 7, edits 6 and 7 would otherwise be gone
  // before the folds had moved.
  if (got_folds) {
    s->folds.swap(folds);
    for (const Logged_Edit &e : s->edits)
      if (e.version > folds_version)
        shift_folds(s->folds, e.edit);
    s->folds_version = folds_version;
    s->folds_ready = true;
  }
  if (got_layers) {
    // These trees were derived from the layers being replaced and are indexed by their positions.
    drop_current_trees(s);
    // The replaced set is the worker's to free.
    {
      std::lock_guard lock(s->lock);
      s->retired.push_back({std::move(s->layers), s->layers_root, s->layers_storage});
    }
    s->signal.notify_one();
    s->layers = {};
    s->layers_root = nullptr;
    s->layers_storage = nullptr;
    s->layers.swap(layers);
    if (index.order.empty() && !s->layers.empty())
      index = index_layers(s->layers);
    s->layer_index = std::move(index);
    s->layers_root = layers_root;
    s->layers_storage = layers_storage;
    // The edits the layers were parsed with are dropped; the newer ones lead from their text to
    // the buffer's. No tree is edited here.
    std::erase_if(s->edits, [&](const Logged_Edit &e) { return e.version <= layers_version; });
    s->layers_ready = true;
    s->layers_version = layers_version;
    // Tells edit_maps that the log has changed although the buffer's version may not have.
    s->generation++;
  }
}

// Returns a tree of one layer for the buffer's present text, or null if the layer has none or the
// parse is stopped. The tree stays owned by `s`, so a caller that keeps it must copy it, as
// symbols_start does.
TSTree *current_tree(Syntax *s, size_t layer) {
  if (layer >= s->layers.size() || !s->layers[layer].tree)
    return nullptr;
  const Layer &l = s->layers[layer];
  if (s->edits.empty())
    return l.tree;
  if (s->current_trees.size() != s->layers.size()) {
    drop_current_trees(s);
    s->current_trees.assign(s->layers.size(), nullptr);
    s->current_edits.assign(s->layers.size(), 0);
  }
  TSTree *&current = s->current_trees[layer];
  if (current && s->current_version == s->buffer->version)
    return current;
  if (s->current_version != s->buffer->version) {
    // Trees of an older text are kept only as the start of the incremental parse below.
    s->current_version = s->buffer->version;
    for (size_t i = 0; i < s->current_trees.size(); i++)
      if (i != layer && s->current_trees[i]) {
        ts_tree_delete(s->current_trees[i]);
        s->current_trees[i] = nullptr;
      }
  }
  // A copy of the adopted tree (or the last current one) gets the edits it has not had yet; the
  // layer's ranges get them all.
  Layer moved{l.lang, current ? current : ts_tree_copy(l.tree), l.ranges, l.start, l.end, l.depth, false, {}, false};
  // How many logged edits this tree has already had. The count stays valid because update drops
  // these trees whenever it trims the log.
  const size_t applied = current ? s->current_edits[layer] : 0;
  // With five edits logged and three applied, the first three move only the ranges and the last
  // two move the tree as well, since the ranges start again from the adopted layer.
  for (size_t i = 0; i < s->edits.size(); i++) {
    TSTree *tree = moved.tree;
    if (i < applied)
      moved.tree = nullptr;  // the ranges only
    layer_edit(moved, s->edits[i].edit);
    moved.tree = tree;
  }
  if (!s->main_parser)
    s->main_parser = ts_parser_new();
  ts_parser_set_language(s->main_parser, l.lang->grammar());
  ts_parser_set_included_ranges(s->main_parser, moved.ranges.data(), uint32_t(moved.ranges.size()));
  Snapshot_Input input{s->buffer->root, 0, {}};
  Parse_Watch watch{.syntax = s};
  TSInput in = snapshot_input(input);
  TSTree *tree = bounded_parse(s->main_parser, moved.tree, in, input.length, watch);
  ts_tree_delete(moved.tree);
  current = tree;
  s->current_edits[layer] = s->edits.size();
  return tree;
}

// Parses just the top-level nodes around a range of the buffer, from scratch. The range is taken
// to the adopted text, widened to node boundaries there and brought back. The result is null when
// the window is empty, exceeds WINDOW_PARSE_MAX or its parse is stopped.
TSTree *window_tree(Syntax *s, int64_t from, int64_t to) {
  if (s->layers.empty() || !s->layers[0].tree)
    return nullptr;
  // Needed even without edits: adopted_offset skips the maps then, but they are read directly
  // below.
  edit_maps(s);
  const TSNode root = ts_tree_root_node(s->layers[0].tree);
  const uint32_t root_end = ts_node_end_byte(root);
  // The adopted top-level nodes around the range, in the adopted text.
  const int64_t a = adopted_offset(s, from, text::Bias::Before).offset;
  const text::Placed b = text::map_offset(s->to_adopted, to, text::Bias::After);
  // An end that falls inside an edit moves to the far side of that edit, so the window takes in
  // the whole replacement.
  const int64_t b_end = b.index < 0 ? b.offset : text::new_end(s->to_adopted, b.index);
  TSNode first = ts_node_first_child_for_byte(root, uint32_t(std::clamp<int64_t>(a, 0, root_end)));
  int64_t start = ts_node_is_null(first) ? a : std::min<int64_t>(a, ts_node_start_byte(first));
  TSNode last = ts_node_first_child_for_byte(root, uint32_t(std::clamp<int64_t>(b_end, 0, root_end)));
  int64_t end = ts_node_is_null(last) ? int64_t(root_end) : std::max<int64_t>(b_end, ts_node_end_byte(last));
  // The same in the buffer's text.
  start = buffer_offset(s, std::max<int64_t>(start, 0), text::Bias::Before).offset;
  const text::Placed e = text::map_offset(s->to_buffer, end, text::Bias::After);
  end = std::min(e.index < 0 ? e.offset : text::new_end(s->to_buffer, e.index), text::length(s->buffer));
  if (end - start > WINDOW_PARSE_MAX || start >= end)
    return nullptr;
  if (s->window && s->window_version == s->buffer->version && s->window_start == start && s->window_end == end)
    return s->window;
  if (s->window)
    ts_tree_delete(s->window);
  s->window = nullptr;
  const text::Point p = text::point_of(s->buffer->root, start), q = text::point_of(s->buffer->root, end);
  const TSRange range{ts_point(p), ts_point(q), uint32_t(start), uint32_t(end)};
  if (!s->main_parser)
    s->main_parser = ts_parser_new();
  ts_parser_set_language(s->main_parser, s->layers[0].lang->grammar());
  ts_parser_set_included_ranges(s->main_parser, &range, 1);
  Snapshot_Input input{s->buffer->root, 0, {}};
  Parse_Watch watch{.syntax = s};
  TSInput in = snapshot_input(input);
  // The time limit grows with the window's bytes, not with the document's.
  s->window = bounded_parse(s->main_parser, nullptr, in, end - start, watch);
  s->window_version = s->buffer->version;
  s->window_start = start;
  s->window_end = end;
  return s->window;
}

namespace {

// The log's edits as one map of offsets from the adopted text to the buffer's: touching edits
// (a run of typing) join into one.
text::Offset_Map joined_map(std::span<const text::Edit> made) {
  const std::vector<text::Edit_Span> spans =
      text::compose_spans({}, text::offset_map(text::normalize_edits(made)).spans);
  std::vector<text::Edit> edits;
  edits.reserve(spans.size());
  // Spans are in the old text, while the edits must each allow for those before them. Spans 2..4
  // to five bytes and 10..10 to one byte become 2..4 to 2..7, then 13..13 to 13..14.
  int64_t d = 0;
  for (const text::Edit_Span &e : spans) {
    edits.push_back({e.start + d, e.old_end + d, e.start + d + e.new_len});
    d += e.new_len - (e.old_end - e.start);
  }
  return text::offset_map(std::span<const text::Edit>(edits));
}

// An offset inside replaced text has no exact counterpart: it lands on the start of the
// replacement and the flag is true.
Mapped mapped(const text::Offset_Map &map, int64_t offset, text::Bias bias) {
  const text::Placed p = text::map_offset(map, offset, bias);
  if (p.index < 0)
    return {p.offset, false};
  return {text::new_start(map, p.index), true};
}

}  // namespace

void edit_maps(Syntax *s) {
  // Both keys are needed: typing changes the version, while adopting layers shortens the log
  // without touching the buffer.
  if (s->maps_version == s->buffer->version && s->maps_generation == s->generation)
    return;
  s->maps_version = s->buffer->version;
  s->maps_generation = s->generation;
  std::vector<text::Edit> made;
  made.reserve(s->edits.size());
  for (const Logged_Edit &e : s->edits)
    made.push_back({int64_t(e.edit.start_byte), int64_t(e.edit.old_end_byte), int64_t(e.edit.new_end_byte)});
  s->to_buffer = joined_map(made);
  // Undone from the last to the first, each edit's inverse is in the coordinates the later
  // inverses left.
  std::vector<text::Edit> undone;
  undone.reserve(s->to_buffer.spans.size());
  for (size_t i = s->to_buffer.spans.size(); i-- > 0;) {
    const int64_t start = text::new_start(s->to_buffer, int64_t(i));
    // The inverse swaps the two lengths: 2..4 replaced by 2..7 is undone by 2..7 replaced by 2..4.
    undone.push_back({start, text::new_end(s->to_buffer, int64_t(i)),
                      start + s->to_buffer.spans[i].old_end - s->to_buffer.spans[i].start});
  }
  s->to_adopted = joined_map(undone);
}

// Relies on spans sorted by position. For 10..20 an insertion at 15 counts, but one at exactly 10
// or 20 does not.
bool edited_within(const text::Offset_Map &map, int64_t from, int64_t to) {
  auto after = std::partition_point(map.spans.begin(), map.spans.end(),
                                    [&](const text::Edit_Span &e) { return e.old_end <= from; });
  return after != map.spans.end() && after->start < to;
}

Mapped adopted_offset(Syntax *s, int64_t offset, text::Bias bias) {
  if (s->edits.empty())
    return {offset, false};
  edit_maps(s);
  return mapped(s->to_adopted, offset, bias);
}

Mapped buffer_offset(Syntax *s, int64_t offset, text::Bias bias) {
  if (s->edits.empty())
    return {offset, false};
  edit_maps(s);
  return mapped(s->to_buffer, offset, bias);
}

void destroy(Syntax *s) {
  if (!s)
    return;
  // No further on_change can arrive after this, so the snapshot stops changing.
  text::remove_listener(s->buffer, s);
  {
    // Set under the lock so that a worker between testing the flag and going to sleep cannot miss
    // the signal. A parse in progress sees it through parse_watch.
    std::lock_guard lock(s->lock);
    s->quit.store(true, std::memory_order_relaxed);
  }
  s->signal.notify_all();
  wake_held_workers();
  if (s->worker.joinable())
    s->worker.join();
  // With the worker joined, the shared fields can be read without the lock. What it had not picked
  // up, freed or seen adopted is released from here on.
  if (s->snapshot_pending) {
    if (s->snapshot_root)
      text::release(s->snapshot_root);
    text::storage_release(s->snapshot_storage);
  }
  for (Syntax::Retired_Set &r : s->retired) {
    layers_destroy(r.layers);
    release_text(r.root, r.storage);
  }
  if (s->new_layers_ready)
    layers_destroy(s->new_layers);
  release_text(s->new_layers_root, s->new_layers_storage);
  layers_destroy(s->layers);
  release_text(s->layers_root, s->layers_storage);
  drop_current_trees(s);
  if (s->window)
    ts_tree_delete(s->window);
  if (s->main_parser)
    ts_parser_delete(s->main_parser);
  ts_query_cursor_delete(s->cursor);
  std::pmr::memory_resource *allocator = s->allocator;
  s->~Syntax();
  allocator->deallocate(s, sizeof(Syntax), alignof(Syntax));
}

}
