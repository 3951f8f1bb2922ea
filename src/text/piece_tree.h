// The text of a buffer as a persistent, reference-counted treap of pieces. Nodes never change once
// made (except their reference count), so a root is an immutable snapshot that any thread holding
// it may read without locks; edits build new nodes only along the paths they touch.
//
// Handing a snapshot to another thread: on the main thread `text::retain(root)` and
// `text::storage_retain(storage)` (the storage keeps the sources alive), hand both over, and release
// both on the worker when done (`text::release`, `text::storage_release`).
//
// Tree-building operations consume the references to the trees passed in and return a tree the
// caller owns; retain a tree first to keep it. Only the main thread builds trees.
#pragma once
#include "text/source.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace text {

struct Node {
  Node *left;
  Node *right;
  Piece piece;
  Metrics sum;  // left sum + piece + right sum
  uint32_t prio;
  std::atomic<int32_t> refs;
  int32_t nodes;  // nodes in the subtree
  std::pmr::memory_resource *allocator;
};

// Zero-based line and byte column.
struct Point {
  int64_t line = 0;
  int64_t column = 0;
  friend bool operator==(const Point &, const Point &) = default;
};

struct Tree_Pair {
  Node *left;
  Node *right;
};

inline int64_t piece_len(const Piece &p) { return int64_t(p.m.bytes); }
inline int64_t tree_length(const Node *root) { return root ? int64_t(root->sum.bytes) : 0; }
inline int32_t node_count(const Node *root) { return root ? root->nodes : 0; }
inline Metrics tree_metrics(const Node *root) { return root ? root->sum : Metrics{}; }

// Priority of the right part of a piece cut at `start` inside `src` (splitmix64 finaliser): the
// same cut in two versions gets the same priority.
uint32_t cut_priority(const Source *src, int64_t start);

// A node with one reference that takes over the references to left and right.
Node *node_make(const Piece &piece, Node *left, Node *right, uint32_t prio, std::pmr::memory_resource *allocator);
void retain(const Node *node);
void release(const Node *node);

Node *merge(Node *a, Node *b);
// The trees of bytes [0, at) and [at, end); a piece straddling `at` is cut.
Tree_Pair split(Node *root, int64_t at);
// Cuts a piece at 0 < at < piece_len(p).
std::pair<Piece, Piece> piece_split(const Piece &p, int64_t at);
Node *replace_last(Node *root, const Piece &piece);
// root followed by `bytes` (not empty), appended to b's add sources first. Typing at the end of
// the last add source extends the last piece instead of adding a node.
Node *append_text(Buffer *b, Node *root, std::string_view bytes);
// root with bytes [start, end) replaced by `text` (split, split, release of the middle, append,
// merge), inserted bytes appended to b's add sources.
Node *replace_range(Buffer *b, Node *root, int64_t start, int64_t end, std::string_view text);

// Queries; any thread holding the root may run them.

// The piece holding text offset `offset` and the text offset of its first byte, found in one
// descent; `piece` is null for an offset outside [0, length).
struct Piece_At {
  const Piece *piece = nullptr;
  int64_t start = 0;
};
Piece_At piece_at(const Node *root, int64_t offset);
// A piece's bytes: the source's own memory, valid while the root is held.
inline std::string_view piece_bytes(const Piece &p) { return {p.src->data.data() + p.start, size_t(piece_len(p))}; }

// The part of one piece inside a range: bytes [start, start + len) of the source.
struct Span {
  const Source *src;
  int64_t start;  // inside the source
  int64_t len;
};
inline std::string_view span_bytes(const Span &s) { return {s.src->data.data() + s.start, size_t(s.len)}; }
// Calls procedure(data, span, at) for each span of [start, end) in text order, `at` the text
// offset of the span's first byte: one walk, which descends only into subtrees that meet the
// range. False from the procedure stops the walk and returns false.
using Span_Proc = bool (*)(void *data, const Span &span, int64_t at);
bool each_span(const Node *root, int64_t start, int64_t end, void *data, Span_Proc procedure);
template <class F> bool each_span(const Node *root, int64_t start, int64_t end, F &&f) {
  return each_span(root, start, end, &f,
                   [](void *d, const Span &span, int64_t at) -> bool { return (*static_cast<F *>(d))(span, at); });
}

int64_t read(const Node *root, int64_t start, std::span<char> destination);
std::string slice_string(const Node *root, int64_t start, int64_t end);
std::string to_string(const Node *root);
// Calls procedure(data, bytes) for each piece in text order (the sources' own memory, valid while
// the root is held); false from the procedure stops the walk and returns false.
using Chunk_Proc = bool (*)(void *data, std::string_view bytes);
bool each_chunk(const Node *root, void *data, Chunk_Proc procedure);
template <class F> bool each_chunk(const Node *root, F &&f) {
  return each_chunk(root, &f, [](void *d, std::string_view bytes) -> bool { return (*static_cast<F *>(d))(bytes); });
}
// Offset where a zero-based line begins: 0 for line <= 0 or a null root, the text length past the
// last line feed.
int64_t line_start(const Node *root, int64_t line);
// Number of line feeds in [0, offset).
int64_t line_of(const Node *root, int64_t offset);
Point point_of(const Node *root, int64_t offset);
// Metrics of bytes [0, offset) and of [start, end): one descent each, plus at most two counts of
// 8 KiB inside the piece reached.
Metrics prefix_metrics(const Node *root, int64_t offset);
Metrics span_metrics(const Node *root, int64_t start, int64_t end);
// The point of `to`, given `point`, the point of `from` (from <= to).
Point advance_point(const Node *root, Point point, int64_t from, int64_t to);

}
