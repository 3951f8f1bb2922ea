#include "syntax/syntax.h"

#include "base/utf8.h"
#include "syntax/bounded_scanner.h"

#include <algorithm>
#include <ctime>
#include <new>

namespace syntax {

namespace {

TSPoint point_sub(TSPoint a, TSPoint b) {
  return a.row > b.row ? TSPoint{a.row - b.row, a.column} : TSPoint{0, a.column - b.column};
}

TSPoint point_add(TSPoint a, TSPoint b) {
  return b.row > 0 ? TSPoint{a.row + b.row, b.column} : TSPoint{a.row, a.column + b.column};
}

TSPoint ts_point(const text::Point &p) { return {uint32_t(p.line), uint32_t(p.column)}; }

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

void drop_current_trees(Syntax *s) {
  for (TSTree *t : s->current_trees)
    if (t)
      ts_tree_delete(t);
  s->current_trees.clear();
}

}  // namespace

int64_t thread_time_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool parse_watch(TSParseState *state) {
  auto *w = static_cast<Parse_Watch *>(state->payload);
  if (w->syntax->quit.load(std::memory_order_relaxed) ||
      (w->cancellable && w->syntax->edit_count.load(std::memory_order_relaxed) != w->edit_count))
    w->stop = Parse_Stop::Cancelled;
  else if (scanner_overflowed())
    w->stop = Parse_Stop::Scanner_State;
  else if (thread_time_ns() > w->deadline_ns)
    w->stop = Parse_Stop::Time;
  else
    return false;
  w->stopped_at = state->current_byte_offset;
  return true;
}

TSTree *bounded_parse(TSParser *parser, TSTree *old, TSInput input, int64_t bytes, Parse_Watch &watch) {
  const double scale = watch.syntax->parse_time_scale.load(std::memory_order_relaxed);
  const double limit = double(PARSE_TIME_BASE_NS + PARSE_TIME_PER_BYTE_NS * bytes) * double(INSTRUMENTED_SLOWDOWN);
  watch.deadline_ns = thread_time_ns() + int64_t(std::min(limit * scale, 9e18));
  watch.stop = Parse_Stop::None;
  clear_scanner_overflow();
  TSParseOptions options{&watch, parse_watch};
  TSTree *tree = ts_parser_parse_with_options(parser, old, input, options);
  if (!tree)
    ts_parser_reset(parser);
  clear_scanner_overflow();
  return tree;
}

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

void range_edit(TSRange &range, const TSInputEdit &edit) {
  if (range.end_byte >= edit.old_end_byte) {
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

void layer_edit(Layer &layer, const TSInputEdit &edit) {
  if (layer.tree)
    ts_tree_edit(layer.tree, &edit);
  if (layer.ranges.empty()) {
    layer.end = LAYER_END;
    return;
  }
  if (layer.end >= int64_t(edit.start_byte) && int64_t(edit.old_end_byte) >= layer.start)
    layer.dirty = true;
  for (TSRange &r : layer.ranges) range_edit(r, edit);
  layer.start = layer.ranges.front().start_byte;
  layer.end = layer.ranges.back().end_byte;
}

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
      f.end_line = f.end_line >= O ? f.end_line + D : std::min(f.end_line, S);
    }
    if (f.end_line > f.start_line)
      folds[kept++] = f;
  }
  folds.resize(kept);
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
  s->snapshot_pending = true;
  text::add_listener(buffer, on_change, s);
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
    for (Layer &l : s->layers) layer_edit(l, e);
    for (TSTree *t : s->current_trees)
      if (t)
        ts_tree_edit(t, &e);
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
    if (s->snapshot_pending) {
      old_root = s->snapshot_root;
      old_storage = s->snapshot_storage;
    }
    s->snapshot_root = b->root;
    s->snapshot_storage = b->storage;
    s->snapshot_version = b->version;
    s->snapshot_pending = true;
    s->pending_edits.insert(s->pending_edits.end(), batch.begin(), batch.end());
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
  std::vector<Fold> folds;
  uint64_t layers_version = 0, folds_version = 0;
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
      layers_version = s->new_layers_version;
      s->new_layers_ready = false;
    }
  }
  if (got_folds) {
    s->folds.swap(folds);
    for (const Logged_Edit &e : s->edits)
      if (e.version > folds_version)
        shift_folds(s->folds, e.edit);
    s->folds_version = folds_version;
    s->folds_ready = true;
  }
  if (got_layers) {
    drop_current_trees(s);
    layers_destroy(s->layers);
    s->layers.swap(layers);
    size_t kept = 0;
    for (const Logged_Edit &e : s->edits) {
      if (e.version <= layers_version)
        continue;
      for (Layer &l : s->layers) layer_edit(l, e.edit);
      s->edits[kept++] = e;
    }
    s->edits.resize(kept);
    s->layers_ready = true;
    s->layers_version = layers_version;
    s->generation++;
  }
}

TSTree *current_tree(Syntax *s, size_t layer) {
  if (layer >= s->layers.size() || !s->layers[layer].tree)
    return nullptr;
  const Layer &l = s->layers[layer];
  if (s->edits.empty())
    return l.tree;
  if (s->current_trees.size() != s->layers.size()) {
    drop_current_trees(s);
    s->current_trees.assign(s->layers.size(), nullptr);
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
  if (!s->main_parser)
    s->main_parser = ts_parser_new();
  ts_parser_set_language(s->main_parser, l.lang->grammar());
  ts_parser_set_included_ranges(s->main_parser, l.ranges.data(), uint32_t(l.ranges.size()));
  Snapshot_Input input{s->buffer->root, 0, {}};
  TSTree *old = current ? current : l.tree;
  Parse_Watch watch{.syntax = s};
  TSInput in = snapshot_input(input);
  TSTree *tree = bounded_parse(s->main_parser, old, in, input.length, watch);
  if (current)
    ts_tree_delete(current);
  current = tree;
  return tree;
}

void destroy(Syntax *s) {
  if (!s)
    return;
  text::remove_listener(s->buffer, s);
  {
    std::lock_guard lock(s->lock);
    s->quit.store(true, std::memory_order_relaxed);
  }
  s->signal.notify_all();
  if (s->worker.joinable())
    s->worker.join();
  if (s->snapshot_pending) {
    if (s->snapshot_root)
      text::release(s->snapshot_root);
    text::storage_release(s->snapshot_storage);
  }
  if (s->new_layers_ready)
    layers_destroy(s->new_layers);
  layers_destroy(s->layers);
  drop_current_trees(s);
  if (s->main_parser)
    ts_parser_delete(s->main_parser);
  ts_query_cursor_delete(s->cursor);
  std::pmr::memory_resource *allocator = s->allocator;
  s->~Syntax();
  allocator->deallocate(s, sizeof(Syntax), alignof(Syntax));
}

}
