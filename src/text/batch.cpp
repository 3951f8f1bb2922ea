/*
 * Applies a sorted batch of replacements to a buffer as one change, by one of two paths. One
 * replaces range after range in the current tree; the other flattens the old tree into pieces,
 * weaves in the new texts and builds a fresh treap. Both work inside a transaction, keep the old
 * root alive until the listeners have been told, and record the same edits.
 */
#include "base/assert.h"
#include "text/buffer.h"

#include <bit>

namespace text {

// A tree of 100 nodes has 7 bits, so one replacement costs 3 * 15 = 45 and is cut in; three cost
// 135 and lead to a rebuild.
bool batch_cuts(int64_t k, int64_t n) {
  int64_t bits = n > 0 ? int64_t(std::bit_width(uint64_t(n))) : 0;
  return 3 * k * (2 * bits + 1) <= n;
}

static void collect_pieces(const Node *n, std::vector<Piece> &out) {
  while (n) {
    collect_pieces(n->left, out);
    out.push_back(n->piece);
    n = n->right;
  }
}

// Walks the old text's pieces, copying or skipping up to a target offset.
struct Piece_Cursor {
  const std::vector<Piece> &pieces;
  size_t index = 0;
  int64_t offset = 0;  // inside the current piece
  Metrics consumed;    // of the current piece
  int64_t position = 0;

  void advance_to(int64_t target, std::vector<Piece> *out) {
    while (position < target && index < pieces.size()) {
      const Piece &p = pieces[index];
      int64_t n = std::min(piece_len(p) - offset, target - position);
      bool to_end = offset + n == piece_len(p);
      // A part that reaches the piece's end gets its metrics by subtraction; only one that stops
      // short is measured. Skipped parts need metrics too, since consumed must cover them.
      Metrics m = to_end ? p.m - consumed : source_metrics(p.src, p.start + offset, p.start + offset + n);
      if (out)
        out->push_back(Piece{p.src, p.start + offset, m});
      position += n;
      if (to_end) {
        index++, offset = 0, consumed = {};
      } else {
        offset += n, consumed += m;
      }
    }
  }
};

// Sets sum and nodes of a freshly built subtree, children first.
static void fix_sums(Node *n) {
  if (!n)
    return;
  fix_sums(n->left);
  fix_sums(n->right);
  n->sum = n->piece.m;
  n->nodes = 1;
  if (n->left)
    n->sum = n->left->sum + n->sum, n->nodes += n->left->nodes;
  if (n->right)
    n->sum += n->right->sum, n->nodes += n->right->nodes;
}

// One linear pass: the old pieces around the replacements, the inserted texts between them, and a
// treap built from that sequence with a stack of its right spine.
static Node *rebuild(Buffer *b, std::span<const Replacement> reps) {
  std::vector<Piece> pieces;
  pieces.reserve(size_t(node_count(b->root)));
  collect_pieces(b->root, pieces);
  std::vector<Piece> out;
  out.reserve(pieces.size() + 2 * reps.size());
  Piece_Cursor cursor{pieces};
  for (const Replacement &r : reps) {
    cursor.advance_to(r.start, &out);
    if (!r.text.empty())
      out.push_back(add_text(b, r.text));
    cursor.advance_to(r.end, nullptr);
  }
  cursor.advance_to(tree_length(b->root), &out);

  std::pmr::memory_resource *allocator = b->storage->allocator;
  std::vector<Node *> spine;
  for (const Piece &p : out) {
    Node *n = node_make(p, nullptr, nullptr, next_priority(b), allocator);
    // The last node popped carries the other popped ones and becomes n's left child, as they all
    // precede n in the text. With priorities 9, 5, 3 on the spine and 7 for n, 3 and 5 go, 5 lands
    // under n, and n replaces 5 under 9.
    Node *last = nullptr;
    while (!spine.empty() && spine.back()->prio < n->prio) last = spine.back(), spine.pop_back();
    n->left = last;
    if (!spine.empty())
      spine.back()->right = n;
    spine.push_back(n);
  }
  Node *root = spine.empty() ? nullptr : spine.front();
  fix_sums(root);
  return root;
}

void replace_batch(Buffer *b, std::span<const Replacement> reps, Batch_Path path) {
  size_t k = reps.size();
  if (k == 0)
    return;
  bool own = b->open_txn == nullptr;
  if (own)
    transaction_begin(b, Edit_Kind::Other);
  Node *old_root = b->root;
  retain(old_root);

  std::vector<Edit> edits(k);
  // The shift left by the earlier replacements: [2, 4) by three bytes gives {2, 4, 5} and d = 1,
  // so [6, 7) by nothing becomes {7, 8, 7}.
  int64_t d = 0;
  for (size_t i = 0; i < k; i++) {
    const Replacement &r = reps[i];
    ORVEX_ASSERT(r.start <= r.end && (i == 0 || reps[i - 1].end <= r.start),
                 "r.start <= r.end && (i == 0 || reps[i - 1].end <= r.start)");
    int64_t n = int64_t(r.text.size());
    edits[i] = {r.start + d, r.end + d, r.start + d + n};
    d += n - (r.end - r.start);
  }
  ORVEX_BOUNDS(reps[0].start >= 0);
  ORVEX_ASSERT(reps[k - 1].end <= length(b), "reps[k - 1].end <= length(b)");

  bool cut = path == Batch_Path::Cut || (path == Batch_Path::Auto && batch_cuts(int64_t(k), node_count(b->root)));
  if (cut) {
    for (size_t i = 0; i < k; i++) b->root = replace_range(b, b->root, edits[i].start, edits[i].old_end, reps[i].text);
  } else {
    Node *root = rebuild(b, reps);
    // Only now, since rebuild reads the old tree through b->root.
    release(b->root);
    b->root = root;
  }
  b->version++;
  b->open_txn->edits.insert(b->open_txn->edits.end(), edits.begin(), edits.end());
  notify_edits(b, old_root, edits);
  if (own)
    transaction_end(b);
  release(old_root);
}

}
