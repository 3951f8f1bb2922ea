/*
 * Moves undo steps between a live buffer and plain data by handling reference-counted tree roots.
 * Going out, each state's root is retained and the hunks stay empty. Coming in, the roots are
 * regenerated outwards from the current one with apply_hunks, and the buffer changes only after
 * every step has fitted. Both directions require that no transaction is open.
 */
#include "text/history.h"

#include "base/assert.h"

namespace text {

History_Snapshot history_snapshot(const Buffer *b) {
  ORVEX_ASSERT(b->open_txn == nullptr, "no transaction is open while the history is copied");
  History_Snapshot s;
  size_t n = b->history.size();
  s.states.reserve(n + 1);
  s.entries.reserve(n);
  for (const History_Entry &e : b->history) {
    retain(e.before);
    s.states.push_back(e.before);
    s.entries.push_back({e.kind, e.edits, e.markers_before, e.markers_after, {}});
  }
  // Entry i's after state is entry i + 1's before state, so only the last after is still missing.
  const Node *last = n ? b->history.back().after : b->root;
  retain(last);
  s.states.push_back(last);
  s.applied = b->applied;
  return s;
}

// Leaves the snapshot empty, so releasing it a second time does nothing.
void history_snapshot_release(History_Snapshot &s) {
  for (const Node *n : s.states) release(n);
  s.states.clear();
  s.entries.clear();
  s.applied = 0;
}

bool history_import(Buffer *b, std::span<const Entry_Snapshot> entries, int64_t applied) {
  ORVEX_ASSERT(b->open_txn == nullptr, "no transaction is open while a history is imported");
  int64_t n = int64_t(entries.size());
  if (applied < 0 || applied > n)
    return false;
  std::vector<const Node *> states(size_t(n + 1), nullptr);
  retain(b->root);
  states[size_t(applied)] = b->root;
  auto fail = [&] {
    for (const Node *s : states) release(s);
    return false;
  };
  for (int64_t i = applied - 1; i >= 0; i--) {
    Apply_Result r = apply_hunks(b, states[size_t(i + 1)], entries[size_t(i)].hunks, true);
    if (!r.ok)
      return fail();
    states[size_t(i)] = r.root;
  }
  for (int64_t i = applied; i < n; i++) {
    Apply_Result r = apply_hunks(b, states[size_t(i)], entries[size_t(i)].hunks, false);
    if (!r.ok)
      return fail();
    states[size_t(i + 1)] = r.root;
  }
  // Nothing can fail from here on, so the old steps can go.
  for (History_Entry &e : b->history) release(e.before), release(e.after);
  b->history.clear();
  b->history.reserve(size_t(n));
  for (int64_t i = 0; i < n; i++) {
    const Entry_Snapshot &e = entries[size_t(i)];
    // Each state but the two ends is shared by two entries: one reference for each.
    if (i > 0)
      retain(states[size_t(i)]);
    // With n = 3, states 1 and 2 were retained again above; states 0 and 3 pass on their single
    // reference.
    b->history.push_back(History_Entry{const_cast<Node *>(states[size_t(i)]), const_cast<Node *>(states[size_t(i + 1)]),
                                       e.edits, e.kind, 0, e.before, e.after});
  }
  // No entry took over the reference to the current root.
  if (n == 0)
    release(states[0]);
  b->applied = applied;
  return true;
}

}
