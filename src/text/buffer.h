// One document's text: its storage, the current piece tree, an undo history of tree snapshots,
// the open transaction and the change listeners. Used only on the main thread; other threads get
// a snapshot (see piece_tree.h).
//
// Every change goes through `replace` or `replace_batch`, inside a transaction (one is opened and
// closed around a lone call). After each change, and before the transaction closes, every listener
// gets the list of changes with points; the list is valid only during the call.
#pragma once
#include "text/edits.h"
#include "text/piece_tree.h"
#include "text/source.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace text {

enum class Edit_Kind : uint8_t { Other = 0, Typing = 1, Deleting = 2 };

// An editor selection stored with a history step.
struct Marker {
  int64_t anchor = 0;
  int64_t head = 0;
  friend bool operator==(const Marker &, const Marker &) = default;
};

struct Listener {
  void (*notify)(void *data, std::span<const Change> changes);
  void *data;
};

struct History_Entry {
  Node *before;             // one reference held
  Node *after;              // one reference held; null while the transaction is open
  std::vector<Edit> edits;  // successive coordinates, in the order made
  Edit_Kind kind;
  int64_t at;  // raw monotonic clock, nanoseconds
  std::vector<Marker> markers_before;
  std::vector<Marker> markers_after;
};

// Steps of typing or deleting within this many nanoseconds of the previous one merge into it.
constexpr int64_t HISTORY_MERGE_NS = 1000000000;

struct Buffer {
  uint64_t id;                           // unique in the process, from 1
  Storage *storage;                      // one reference held
  Node *root;                            // one reference held; null for an empty text
  uint64_t version;                      // grows by one with every change of the text
  uint64_t rng;                          // xorshift64* state of the priority generator
  std::vector<History_Entry> history;    // oldest first
  int64_t applied;                       // entries in effect; those from here on are redo steps
  History_Entry *open_txn;               // the last entry while a transaction is open
  std::vector<Listener> listeners;       // called in this order
  std::pmr::memory_resource *allocator;  // of the record
};

constexpr uint64_t PRIORITY_SEED = 0x9E3779B97F4A7C15ull;

// The next priority of b's generator (xorshift64*), for nodes of new pieces.
uint32_t next_priority(Buffer *b);

// A buffer over `source` (may be null; the storage takes it over), made with `allocator`.
Buffer *buffer_make(Source *source, std::pmr::memory_resource *allocator = std::pmr::new_delete_resource());
// A buffer over a copy of s (no source for an empty s).
Buffer *buffer_from_string(std::string_view s, std::pmr::memory_resource *allocator = std::pmr::new_delete_resource());
void buffer_destroy(Buffer *b);
inline int64_t length(const Buffer *b) { return tree_length(b->root); }

void add_listener(Buffer *b, void (*notify)(void *data, std::span<const Change> changes), void *data);
void remove_listener(Buffer *b, void *data);

void transaction_begin(Buffer *b, Edit_Kind kind, std::span<const Marker> markers = {});
void transaction_end(Buffer *b, std::span<const Marker> markers = {});

// Replaces bytes [start, end) with `text`.
Edit replace(Buffer *b, int64_t start, int64_t end, std::string_view text);

// Which way a batch is applied; `Auto` follows the size rule, the others exist for tests and
// measurements of the two paths.
enum class Batch_Path : uint8_t { Auto, Cut, Rebuild };
// Applies a sorted, non-overlapping batch as one change with one notification. Empty: nothing.
void replace_batch(Buffer *b, std::span<const Replacement> replacements, Batch_Path path = Batch_Path::Auto);
// Whether `Auto` cuts and merges k replacements on a tree of n nodes: 3k(2 bits(n) + 1) <= n.
bool batch_cuts(int64_t k, int64_t n);

int64_t history_mark(Buffer *b);
void history_merge(Buffer *b, int64_t mark);

// What undo or redo applied: the edits in successive coordinates (owned by the caller) and the
// step's markers (owned by the history entry, valid until the history next changes).
struct Undo_Result {
  std::vector<Edit> edits;
  std::span<const Marker> markers;
};
Undo_Result undo_with_markers(Buffer *b);
Undo_Result redo_with_markers(Buffer *b);

// Calls the listeners with the changes of `edits` (successive coordinates), made on `old_root`
// into the current root.
void notify_edits(Buffer *b, const Node *old_root, std::span<const Edit> edits);

}
