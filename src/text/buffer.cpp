/*
 * Makes and destroys buffers, applies single edits and runs the undo history. An edit swaps
 * b->root for a changed tree, is recorded in the open transaction and is then reported to the
 * listeners; closing the transaction stores the resulting root. Undo and redo put a stored root
 * back, and use the recorded edits just to tell the listeners what changed. The applied count
 * splits the history into steps in effect and redo steps, and moving through or merging steps
 * needs the transaction closed.
 */
#include "text/buffer.h"

#include "base/assert.h"
#include "text/file_read.h"

#include <time.h>

#include <algorithm>
#include <new>

namespace text {

static std::atomic<uint64_t> buffers_made{0};

static int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

uint32_t next_priority(Buffer *b) {
  uint64_t x = b->rng;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  b->rng = x;
  return uint32_t((x * 0x2545F4914F6CDD1Dull) >> 32);
}

Buffer *buffer_make(Source *source, std::pmr::memory_resource *allocator) {
  auto b = new (allocator->allocate(sizeof(Buffer), alignof(Buffer))) Buffer{};
  b->id = buffers_made.fetch_add(1) + 1;
  b->storage = storage_make(source, allocator);
  b->version = 0;
  // Set before the first node, which draws a priority. The fixed start makes equal sequences of
  // edits draw equal priorities.
  b->rng = PRIORITY_SEED;
  b->applied = 0;
  b->open_txn = nullptr;
  b->allocator = allocator;
  b->root = nullptr;
  if (source && source->len > 0)
    b->root = node_make(Piece{source, 0, source->tail}, nullptr, nullptr, next_priority(b), allocator);
  return b;
}

Buffer *buffer_from_string(std::string_view s, std::pmr::memory_resource *allocator) {
  Source *src = nullptr;
  if (!s.empty()) {
    std::span<char> bytes = alloc_bytes(int64_t(s.size()), allocator);
    std::copy(s.begin(), s.end(), bytes.begin());
    src = source_make_memory(bytes, {}, allocator);
  }
  return buffer_make(src, allocator);
}

static void entry_destroy(History_Entry &e) {
  release(e.before);
  release(e.after);
  e.before = e.after = nullptr;
}

void buffer_destroy(Buffer *b) {
  ORVEX_ASSERT(b->open_txn == nullptr, "transaction still open");
  for (History_Entry &e : b->history) entry_destroy(e);
  release(b->root);
  storage_release(b->storage);
  std::pmr::memory_resource *allocator = b->allocator;
  b->~Buffer();
  allocator->deallocate(b, sizeof(Buffer), alignof(Buffer));
}

void add_listener(Buffer *b, void (*notify)(void *, std::span<const Change>), void *data) {
  b->listeners.push_back({notify, data});
}

void remove_listener(Buffer *b, void *data) {
  auto it = std::find_if(b->listeners.begin(), b->listeners.end(), [&](const Listener &l) { return l.data == data; });
  if (it != b->listeners.end())
    b->listeners.erase(it);
}

// Entries hold plain pointers, so their references must be released before resize drops them.
static void discard_redo(Buffer *b) {
  for (size_t i = size_t(b->applied); i < b->history.size(); i++) entry_destroy(b->history[i]);
  b->history.resize(size_t(b->applied));
}

void transaction_begin(Buffer *b, Edit_Kind kind, std::span<const Marker> markers) {
  ORVEX_ASSERT(b->open_txn == nullptr, "transactions do not nest");
  // From the first change on, the text is no longer the file's: its mapped bytes must stay as the
  // user saw them whatever happens to the file.
  source_keep(b->storage->original);
  discard_redo(b);
  retain(b->root);
  b->history.push_back(
      History_Entry{b->root, nullptr, {}, kind, now_ns(), std::vector<Marker>(markers.begin(), markers.end()), {}});
  // Stays valid because no entry is added until this transaction has closed.
  b->open_txn = &b->history.back();
}

// Whether the step just closed continues the run of the step before it.
static bool continues(const History_Entry &prev, const History_Entry &next) {
  if (prev.kind != next.kind || next.kind == Edit_Kind::Other)
    return false;
  if (next.edits.size() != 1 || prev.edits.empty())
    return false;
  // A merge moves prev.at on, so the limit is on the gap between steps, not on the whole run.
  if (next.at - prev.at > HISTORY_MERGE_NS)
    return false;
  // After typing {5, 5, 6}, an insertion at 6 continues the run. After deleting {7, 8, 7}, so does
  // {6, 7, 6}, the byte before, or {7, 8, 7} again, the byte after.
  const Edit &e = next.edits[0], &p = prev.edits.back();
  if (next.kind == Edit_Kind::Typing)
    return e.old_end == e.start && e.start == p.new_end;
  return e.new_end == e.start && (e.old_end == p.start || e.start == p.start);
}

void transaction_end(Buffer *b, std::span<const Marker> markers) {
  ORVEX_ASSERT(b->open_txn != nullptr, "no open transaction");
  b->open_txn = nullptr;
  History_Entry &e = b->history.back();
  if (e.edits.empty()) {
    entry_destroy(e);
    b->history.pop_back();
  } else {
    retain(b->root);
    e.after = b->root;
    e.markers_after.assign(markers.begin(), markers.end());
    if (b->history.size() >= 2 && continues(b->history[b->history.size() - 2], e)) {
      History_Entry &prev = b->history[b->history.size() - 2];
      // prev takes over e's reference to the new root, so its own old one and e.before are
      // released and nothing is retained. prev.before and its first markers stay, so one undo
      // reverts the whole run. e refers to the last entry, so pop_back comes last.
      release(prev.after);
      prev.after = e.after;
      prev.edits.push_back(e.edits[0]);
      prev.at = e.at;
      prev.markers_after = std::move(e.markers_after);
      release(e.before);
      b->history.pop_back();
    }
  }
  b->applied = int64_t(b->history.size());
}

Edit replace(Buffer *b, int64_t start, int64_t end, std::string_view text) {
  ORVEX_ASSERT(0 <= start && start <= end && end <= length(b), "0 <= start && start <= end && end <= length(b)");
  bool own = b->open_txn == nullptr;
  if (own)
    transaction_begin(b, Edit_Kind::Other);
  Node *old_root = b->root;
  retain(old_root);
  b->root = replace_range(b, b->root, start, end, text);
  b->version++;
  Edit edit{start, end, start + int64_t(text.size())};
  b->open_txn->edits.push_back(edit);
  notify_edits(b, old_root, std::span(&edit, 1));
  if (own)
    transaction_end(b);
  release(old_root);
  return edit;
}

void notify_edits(Buffer *b, const Node *old_root, std::span<const Edit> edits) {
  if (b->listeners.empty() || edits.empty())
    return;
  std::vector<Edit> orig = original_edits(edits);
  std::vector<Change> changes(edits.size());
  const Node *now = b->root;
  for (size_t i = 0; i < edits.size(); i++) {
    const Edit &e = edits[i];
    Change &c = changes[i];
    c.start = e.start, c.old_end = e.old_end, c.new_end = e.new_end;
    // Text before the first edit is the same in both trees, so its point can come from the new
    // one; later points walk on from the previous edit's new end, which relies on ascending edits.
    c.start_point = i == 0 ? point_of(now, e.start)
                           : advance_point(now, changes[i - 1].new_end_point, changes[i - 1].new_end, e.start);
    // The removed text is read from the old tree at its original offsets, but counted from
    // c.start_point, which already includes the shift of the earlier changes.
    c.old_end_point = advance_point(old_root, c.start_point, orig[i].start, orig[i].old_end);
    c.new_end_point = advance_point(now, c.start_point, e.start, e.new_end);
  }
  // The live list, indexed afresh each time: a listener removed during the call (whose data may be
  // freed right after) is never called afterwards.
  for (size_t i = 0; i < b->listeners.size(); i++) {
    Listener l = b->listeners[i];
    l.notify(l.data, changes);
  }
}

Undo_Result undo_with_markers(Buffer *b) {
  ORVEX_ASSERT(b->open_txn == nullptr, "b->open_txn == nullptr");
  if (b->applied == 0)
    return {};
  History_Entry &e = b->history[size_t(--b->applied)];
  Node *old_root = b->root;
  retain(e.before);
  b->root = e.before;
  b->version++;
  // Reverting from front to back, the earlier edits are already undone, so original offsets are
  // the successive ones here. Swapping the ends turns {3, 5, 9} into {3, 9, 5}.
  std::vector<Edit> inverse = original_edits(normalize_edits(e.edits));
  for (Edit &x : inverse) std::swap(x.old_end, x.new_end);
  notify_edits(b, old_root, inverse);
  release(old_root);
  return {std::move(inverse), e.markers_before};
}

Undo_Result redo_with_markers(Buffer *b) {
  ORVEX_ASSERT(b->open_txn == nullptr, "b->open_txn == nullptr");
  if (b->applied == int64_t(b->history.size()))
    return {};
  History_Entry &e = b->history[size_t(b->applied++)];
  Node *old_root = b->root;
  retain(e.after);
  b->root = e.after;
  b->version++;
  std::vector<Edit> edits = normalize_edits(e.edits);
  notify_edits(b, old_root, edits);
  release(old_root);
  return {std::move(edits), e.markers_after};
}

// The last applied step becomes Other, so that continues() cannot merge a later edit into it and
// the returned count stays a boundary between steps.
int64_t history_mark(Buffer *b) {
  ORVEX_ASSERT(b->open_txn == nullptr, "b->open_txn == nullptr");
  if (b->applied > 0)
    b->history[size_t(b->applied - 1)].kind = Edit_Kind::Other;
  return b->applied;
}

// With mark 2 and 5 steps applied, steps 3 and 4 are folded into step 2, leaving 3 steps. With
// nothing applied since the mark, the history stays as it is.
void history_merge(Buffer *b, int64_t mark) {
  ORVEX_ASSERT(b->open_txn == nullptr, "b->open_txn == nullptr");
  if (mark < 0 || mark >= b->applied)
    return;
  discard_redo(b);
  History_Entry &m = b->history[size_t(mark)];
  m.kind = Edit_Kind::Other;
  for (size_t i = size_t(mark) + 1; i < size_t(b->applied); i++) {
    History_Entry &later = b->history[i];
    release(m.after);
    m.after = later.after;
    later.after = nullptr;
    // A later step starts from the text the one before it left, so the joined lists stay in
    // successive coordinates.
    m.edits.insert(m.edits.end(), later.edits.begin(), later.edits.end());
    m.markers_after = std::move(later.markers_after);
    release(later.before);
    later.before = nullptr;
  }
  b->history.resize(size_t(mark) + 1);
  b->applied = mark + 1;
}

}
