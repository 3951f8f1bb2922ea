#include "text/piece_tree.h"

#include "base/assert.h"
#include "base/cpu.h"
#include "text/buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace text {

uint32_t cut_priority(const Source *src, int64_t start) {
  uint64_t h = (uint64_t(start) * 0x9E3779B97F4A7C15ull) ^ src->id;
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
  return uint32_t((h ^ (h >> 31)) >> 32);
}

Node *node_make(const Piece &piece, Node *left, Node *right, uint32_t prio, std::pmr::memory_resource *allocator) {
  auto n = static_cast<Node *>(allocator->allocate(sizeof(Node), alignof(Node)));
  Metrics sum = piece.m;
  int32_t nodes = 1;
  if (left)
    sum = left->sum + sum, nodes += left->nodes;
  if (right)
    sum += right->sum, nodes += right->nodes;
  return new (n) Node{left, right, piece, sum, prio, {1}, nodes, allocator};
}

void retain(const Node *node) {
  if (node)
    const_cast<Node *>(node)->refs.fetch_add(1, std::memory_order_relaxed);
}

void release(const Node *node) {
  auto n = const_cast<Node *>(node);
  while (n) {
    if (n->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
      return;
    Node *left = n->left, *right = n->right;
    std::pmr::memory_resource *allocator = n->allocator;
    n->~Node();
    allocator->deallocate(n, sizeof(Node), alignof(Node));
    release(left);
    n = right;  // iteration keeps a long right spine off the stack
  }
}

static inline int64_t left_bytes(const Node *n) { return n->left ? int64_t(n->left->sum.bytes) : 0; }

// A node only its caller holds, made in this edit: no other tree or thread can see it, so it may
// change where it lies instead of being copied. (A holder elsewhere would hold a reference; one
// released on another thread just now is seen through the acquire.)
static inline bool sole(const Node *n) { return n->refs.load(std::memory_order_acquire) == 1; }

// n's sums once a child changed.
static inline Node *refit(Node *n) {
  Metrics sum = n->piece.m;
  int32_t nodes = 1;
  if (n->left)
    sum = n->left->sum + sum, nodes += n->left->nodes;
  if (n->right)
    sum += n->right->sum, nodes += n->right->nodes;
  n->sum = sum;
  n->nodes = nodes;
  return n;
}

Node *merge(Node *a, Node *b) {
  if (!a)
    return b;
  if (!b)
    return a;
  // The nodes an edit's splits just made are merged again at once: changed in place, not copied.
  if (a->prio < b->prio && sole(b)) {
    b->left = merge(a, b->left);
    return refit(b);
  }
  if (a->prio >= b->prio && sole(a)) {
    a->right = merge(a->right, b);
    return refit(a);
  }
  Node *out;
  if (a->prio < b->prio) {
    retain(b->left);
    retain(b->right);
    out = node_make(b->piece, merge(a, b->left), b->right, b->prio, b->allocator);
    release(b);
  } else {
    retain(a->left);
    retain(a->right);
    out = node_make(a->piece, a->left, merge(a->right, b), a->prio, a->allocator);
    release(a);
  }
  return out;
}

std::pair<Piece, Piece> piece_split(const Piece &p, int64_t at) {
  ORVEX_ASSERT(at > 0 && at < piece_len(p), "at > 0 && at < piece_len(p)");
  Metrics m = source_metrics(p.src, p.start, p.start + at);
  return {Piece{p.src, p.start, m}, Piece{p.src, p.start + at, p.m - m}};
}

Tree_Pair split(Node *n, int64_t at) {
  if (!n)
    return {nullptr, nullptr};
  int64_t left = left_bytes(n), len = piece_len(n->piece);
  std::pmr::memory_resource *allocator = n->allocator;
  if (at <= left) {
    retain(n->left);
    auto [l, r] = split(n->left, at);
    if (!l && r == n->left) {
      // Nothing of this subtree lies before `at`: it stays as it is, shared.
      release(r);
      return {nullptr, n};
    }
    retain(n->right);
    Node *out;
    if (r && n->prio < r->prio) {
      // r's root may be a freshly cut piece with a higher priority: merging restores heap order.
      out = merge(r, node_make(n->piece, nullptr, n->right, n->prio, allocator));
    } else {
      out = node_make(n->piece, r, n->right, n->prio, allocator);
    }
    release(n);
    return {l, out};
  }
  if (at < left + len) {
    auto [lp, rp] = piece_split(n->piece, at - left);
    retain(n->left);
    retain(n->right);
    Node *l = node_make(lp, n->left, nullptr, n->prio, allocator);
    Node *r = merge(node_make(rp, nullptr, nullptr, cut_priority(rp.src, rp.start), allocator), n->right);
    release(n);
    return {l, r};
  }
  retain(n->right);
  auto [l, r] = split(n->right, at - left - len);
  if (!r && l == n->right) {
    release(l);
    return {n, nullptr};
  }
  retain(n->left);
  Node *out = node_make(n->piece, n->left, l, n->prio, allocator);
  release(n);
  return {out, r};
}

Node *replace_last(Node *n, const Piece &piece) {
  if (sole(n)) {
    if (n->right)
      n->right = replace_last(n->right, piece);
    else
      n->piece = piece;
    return refit(n);
  }
  Node *out;
  retain(n->left);
  if (n->right) {
    retain(n->right);
    out = node_make(n->piece, n->left, replace_last(n->right, piece), n->prio, n->allocator);
  } else {
    out = node_make(piece, n->left, nullptr, n->prio, n->allocator);
  }
  release(n);
  return out;
}

Node *append_text(Buffer *b, Node *root, std::string_view bytes) {
  Piece p = add_text(b, bytes);
  if (root) {
    const Node *last = root;
    while (last->right) last = last->right;
    const Piece &q = last->piece;
    if (q.src == p.src && q.start + piece_len(q) == p.start)
      return replace_last(root, Piece{q.src, q.start, q.m + p.m});
  }
  return merge(root, node_make(p, nullptr, nullptr, next_priority(b), b->storage->allocator));
}

Node *replace_range(Buffer *b, Node *root, int64_t start, int64_t end, std::string_view text) {
  auto [l, r] = split(root, start);
  auto [m, r2] = split(r, end - start);
  release(m);
  if (!text.empty())
    l = append_text(b, l, text);
  return merge(l, r2);
}

Piece_At piece_at(const Node *n, int64_t offset) {
  int64_t base = 0;
  while (n) {
    int64_t left = left_bytes(n);
    if (offset < left) {
      n = n->left;
      continue;
    }
    offset -= left, base += left;
    int64_t len = piece_len(n->piece);
    if (offset < len)
      return {&n->piece, base};
    offset -= len, base += len;
    n = n->right;
  }
  return {};
}

// The walk of each_span over the subtree whose text begins at `base`.
static bool span_walk(const Node *n, int64_t base, int64_t start, int64_t end, void *data, Span_Proc procedure) {
  while (n && base < end) {
    int64_t left = left_bytes(n);
    if (base + left > start && !span_walk(n->left, base, start, end, data, procedure))
      return false;
    base += left;
    const Piece &p = n->piece;
    int64_t lo = std::max(start, base), hi = std::min(end, base + piece_len(p));
    if (lo < hi && !procedure(data, Span{p.src, p.start + (lo - base), hi - lo}, lo))
      return false;
    base += piece_len(p);
    n = n->right;
  }
  return true;
}

bool each_span(const Node *root, int64_t start, int64_t end, void *data, Span_Proc procedure) {
  if (start >= end)
    return true;
  return span_walk(root, 0, start, end, data, procedure);
}

int64_t read(const Node *root, int64_t start, std::span<char> destination) {
  ORVEX_BOUNDS(start >= 0);
  int64_t done = 0;
  each_span(root, start, start + int64_t(destination.size()), [&](const Span &s, int64_t) {
    std::memcpy(destination.data() + done, s.src->data.data() + s.start, size_t(s.len));
    done += s.len;
    return true;
  });
  return done;
}

std::string slice_string(const Node *root, int64_t start, int64_t end) {
  ORVEX_BOUNDS(0 <= start && start <= end);
  end = std::min(end, tree_length(root));
  std::string s;
  if (start >= end)
    return s;
  s.reserve(size_t(end - start));
  each_span(root, start, end, [&](const Span &span, int64_t) {
    s.append(span_bytes(span));
    return true;
  });
  return s;
}

std::string to_string(const Node *root) { return slice_string(root, 0, tree_length(root)); }

bool each_chunk(const Node *root, void *data, Chunk_Proc procedure) {
  return each_span(root, 0, tree_length(root), [&](const Span &s, int64_t) { return procedure(data, span_bytes(s)); });
}

#if defined(__x86_64__)
static inline uint64_t newline_mask64(const char *p) {
  uint64_t mask = 0;
  for (int q = 0; q < 4; q++) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * q));
    mask |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x0A))))) << (16 * q);
  }
  return mask;
}
[[gnu::target("avx2")]] static inline uint64_t newline_mask64_avx2(const char *p) {
  const __m256i lf = _mm256_set1_epi8(0x0A);
  const uint32_t lo =
      uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), lf)));
  const uint32_t hi = uint32_t(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32)), lf)));
  return uint64_t(lo) | uint64_t(hi) << 32;
}
#else
static inline uint64_t newline_mask64(const char *p) {
  uint64_t mask = 0;
  for (int i = 0; i < 64; i++) mask |= uint64_t(p[i] == '\n') << i;
  return mask;
}
#endif

// Position of the line feed that follows `skip` others from `from` on; the scan never reads at or
// past `limit` (the end of the piece: bytes beyond it may still be written by the main thread).
// The line index promises that line feed before `limit`; when the bytes hold fewer (another
// program changed a mapped file, see source_damaged) the answer is the byte before `limit`, so the
// line starts there and every query stays inside the text.
// With `miss` given, that is the answer when the bytes before `limit` hold too few line feeds.
template <uint64_t (*mask_of)(const char *)>
[[gnu::always_inline]] static inline int64_t scan_newline_body(const char *data, int64_t from, int64_t limit,
                                                               int64_t skip, int64_t miss) {
  int64_t p = from;
  for (; p + 64 <= limit; p += 64) {
    uint64_t mask = mask_of(data + p);
    int64_t c = std::popcount(mask);
    if (skip < c) {
      for (; skip > 0; skip--) mask &= mask - 1;
      return p + std::countr_zero(mask);
    }
    skip -= c;
  }
  for (; p < limit; p++) {
    if (data[p] == '\n' && skip-- == 0)
      return p;
  }
  return miss;
}

// The baseline instruction set has no population count, and the library call that stands in for
// it dominated line queries: a copy built with the instruction runs where the processor has it.
// (Chosen by a plain flag rather than an ifunc, whose resolver runs before the sanitizers start.)
#if defined(__x86_64__)
[[gnu::target("popcnt")]] static int64_t scan_newline_popcnt(const char *data, int64_t from, int64_t limit,
                                                             int64_t skip, int64_t miss) {
  return scan_newline_body<newline_mask64>(data, from, limit, skip, miss);
}
// Where the processor has it, twice the width: lines are found by scanning up to a block.
[[gnu::target("avx2,popcnt"), gnu::flatten]] static int64_t scan_newline_avx2(const char *data, int64_t from,
                                                                              int64_t limit, int64_t skip,
                                                                              int64_t miss) {
  return scan_newline_body<newline_mask64_avx2>(data, from, limit, skip, miss);
}
static const bool HAS_POPCNT = base::cpu_features().popcnt;
static const bool HAS_AVX2 = base::cpu_features().avx2 && HAS_POPCNT;
#endif

static int64_t scan_newline(const char *data, int64_t from, int64_t limit, int64_t skip, int64_t miss) {
#if defined(__x86_64__)
  if (HAS_AVX2)
    return scan_newline_avx2(data, from, limit, skip, miss);
  if (HAS_POPCNT)
    return scan_newline_popcnt(data, from, limit, skip, miss);
#endif
  return scan_newline_body<newline_mask64>(data, from, limit, skip, miss);
}
static int64_t scan_newline(const char *data, int64_t from, int64_t limit, int64_t skip) {
  return scan_newline(data, from, limit, skip, limit - 1);
}

int64_t line_start(const Node *root, int64_t line) {
  if (line <= 0 || !root)
    return 0;
  if (uint64_t(line) > root->sum.newlines)
    return tree_length(root);
  int64_t n = line - 1, base = 0;
  const Node *node = root;
  for (;;) {
    int64_t left_nl = node->left ? int64_t(node->left->sum.newlines) : 0;
    if (node->left && n < left_nl) {
      node = node->left;
      continue;
    }
    n -= left_nl;
    base += left_bytes(node);
    if (n < int64_t(node->piece.m.newlines))
      break;
    n -= int64_t(node->piece.m.newlines);
    base += piece_len(node->piece);
    node = node->right;
  }
  const Piece &p = node->piece;
  const Source *src = p.src;
  int64_t end = p.start + piece_len(p);
  // Lines are mostly asked for near where their piece starts (the pieces around an edit): the first
  // bytes of the piece, inside its first checkpoint block, are looked at first, which spares
  // counting the block's bytes before the piece to find where the index puts the line. The index
  // would send the scan to the same place: its block's line feeds are these bytes' own.
  constexpr int64_t NEAR_BYTES = 1024;
  const int64_t near = std::min({end, (p.start / CHECKPOINT_BLOCK + 1) * CHECKPOINT_BLOCK, p.start + NEAR_BYTES});
  if (int64_t at = scan_newline(src->data.data(), p.start, near, n, -1); at >= 0)
    return base + (at - p.start) + 1;
  int64_t d = n + int64_t(source_prefix(src, p.start).newlines);
  // The last checkpoint at or below the piece's end whose count does not pass d.
  auto cps = src->checkpoints.subspan(0, size_t(end / CHECKPOINT_BLOCK + 1));
  auto it = std::upper_bound(cps.begin(), cps.end(), uint64_t(d),
                             [](uint64_t v, const Metrics &m) { return v < m.newlines; });
  int64_t k = int64_t(it - cps.begin()) - 1;
  // The index puts the line feed before the next checkpoint. Scanning no further keeps line
  // starts in order when the bytes no longer hold the line feeds the index counted (a mapped file
  // changed by another program): every line of the block then starts at its end at the latest.
  int64_t limit = size_t(k + 1) < cps.size() ? std::min(end, (k + 1) * CHECKPOINT_BLOCK) : end;
  int64_t at;
  if (k * CHECKPOINT_BLOCK >= p.start)
    at = scan_newline(src->data.data(), k * CHECKPOINT_BLOCK, limit, d - int64_t(cps[size_t(k)].newlines));
  else
    at = scan_newline(src->data.data(), p.start, limit, n);
  return base + (at - p.start) + 1;
}

int64_t line_of(const Node *root, int64_t offset) { return int64_t(prefix_metrics(root, offset).newlines); }

Metrics prefix_metrics(const Node *root, int64_t offset) {
  Metrics sum;
  int64_t off = std::max<int64_t>(offset, 0);
  for (const Node *n = root; n;) {
    int64_t left = left_bytes(n);
    if (n->left && off < left) {
      n = n->left;
      continue;
    }
    if (n->left)
      sum += n->left->sum;
    off -= left;
    const Piece &p = n->piece;
    if (off < piece_len(p))
      return sum + source_metrics(p.src, p.start, p.start + off);
    sum += p.m;
    off -= piece_len(p);
    n = n->right;
  }
  return sum;
}

Metrics span_metrics(const Node *root, int64_t start, int64_t end) {
  return prefix_metrics(root, end) - prefix_metrics(root, start);
}

Point point_of(const Node *root, int64_t offset) {
  int64_t line = line_of(root, offset);
  return {line, offset - line_start(root, line)};
}

constexpr int64_t ADVANCE_WALK_MAX = 16384;

Point advance_point(const Node *root, Point point, int64_t from, int64_t to) {
  if (to - from <= ADVANCE_WALK_MAX) {
    each_span(root, from, to, [&](const Span &s, int64_t) {
      const char *bytes = s.src->data.data() + s.start;
      int64_t k = s.len;
      Metrics m = count(bytes, size_t(k));
      // A mapped file changed under the source may take the line feed away between the two looks.
      auto last = m.newlines ? static_cast<const char *>(memrchr(bytes, '\n', size_t(k))) : nullptr;
      if (last) {
        point.line += int64_t(m.newlines);
        point.column = k - (last - bytes) - 1;
      } else {
        point.column += k;
      }
      return true;
    });
    return point;
  }
  int64_t k1 = line_of(root, from), k2 = line_of(root, to);
  int64_t s1 = line_start(root, k1), s2 = line_start(root, k2);
  Point out{point.line + k2 - k1, to - s2};
  if (k1 == k2)
    out.column += point.column + s1 - from;
  return out;
}

}
