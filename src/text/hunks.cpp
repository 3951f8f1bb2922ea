/*
 * Compares two trees by the origin of their bytes and replays the resulting hunks on a tree.
 * diff_range flattens both ranges into spans, walks them with one cursor each, and asks sorted
 * copies of the spans whether a byte still occurs in the other version. The answer sorts bytes
 * into shared, deleted, inserted or moved. apply_hunks checks a whole list first, then edits from
 * the back, in either direction.
 */
#include "text/hunks.h"

#include <algorithm>
#include <functional>

#include "text/file_read.h"

namespace text {

std::vector<Span> collect_spans(const Node *root, int64_t start, int64_t end) {
  std::vector<Span> out;
  each_span(root, start, end, [&](const Span &s, int64_t) {
    out.push_back(s);
    return true;
  });
  return out;
}

// std::less gives a total order even for pointers to unrelated objects, which a plain < does not
// promise.
static bool span_before(const Span &a, const Span &b) {
  if (a.src != b.src)
    return std::less<const Source *>()(a.src, b.src);
  return a.start < b.start;
}

std::vector<Span> sorted_spans(std::span<const Span> spans) {
  std::vector<Span> out(spans.begin(), spans.end());
  std::sort(out.begin(), out.end(), span_before);
  return out;
}

// With spans [10, 20) and [30, 40) of one source, offset 14 gives present with distance 6, and
// offset 25 gives absent with distance 5.
Span_Lookup lookup(std::span<const Span> sorted, const Source *src, int64_t offset) {
  Span key{src, offset, 0};
  // The last span at or before (src, offset).
  auto it = std::upper_bound(sorted.begin(), sorted.end(), key, [](const Span &a, const Span &b) {
    if (a.src != b.src)
      return std::less<const Source *>()(a.src, b.src);
    return a.start < b.start;
  });
  if (it != sorted.begin()) {
    const Span &s = *(it - 1);
    if (s.src == src && offset < s.start + s.len)
      return {true, s.start + s.len - offset};
  }
  if (it != sorted.end() && it->src == src)
    return {false, it->start - offset};
  return {false, NO_LIMIT};
}

namespace {

// A reading position in a span list. advance may not pass the end of the current span, so callers
// cap their step with rest(); src, pos, rest and bytes need left() to be true.
struct Span_Cursor {
  std::span<const Span> spans;
  size_t index = 0;
  int64_t offset = 0;

  bool left() const { return index < spans.size(); }
  const Source *src() const { return spans[index].src; }
  int64_t pos() const { return spans[index].start + offset; }
  int64_t rest() const { return spans[index].len - offset; }
  const char *bytes() const { return src()->data.data() + pos(); }
  void advance(int64_t n) {
    offset += n;
    if (offset == spans[index].len)
      index++, offset = 0;
  }
  // Appends everything from the cursor on to `out` (when given) and ends the list; returns the
  // number of bytes passed.
  int64_t drain(std::string *out) {
    int64_t n = 0;
    for (; left(); index++, offset = 0) {
      if (out)
        out->append(bytes(), size_t(rest()));
      n += rest();
    }
    return n;
  }
};

}

// Example: the base is bytes [0, 6) of one source, "abcdef", and the other version is [0, 2), an
// added "X", then [4, 6). Two bytes match, "cd" is absent from the other version, "X" is absent
// from the base, and the next match closes the hunk {2, 4, "cd", "X"}.
Diff_Result diff_range(const Node *base, const Node *other, int64_t start, int64_t base_end, int64_t other_end,
                       bool with_old_text, int64_t limit) {
  std::vector<Span> a = collect_spans(base, start, base_end), b = collect_spans(other, start, other_end);
  std::vector<Span> sorted_a = sorted_spans(a), sorted_b = sorted_spans(b);
  Span_Cursor ca{a}, cb{b};
  Diff_Result result;
  // p is an offset in the base text: matches and deletions move it, insertions do not.
  int64_t p = start, hunk_start = 0, total = 0;
  bool pending = false;
  std::string old_buf, new_buf;
  auto open = [&] {
    if (!pending)
      pending = true, hunk_start = p;
  };
  auto close = [&] {
    if (!pending)
      return;
    result.hunks.push_back({hunk_start, p, std::move(old_buf), std::move(new_buf)});
    // A moved-from string has an unspecified value, so both are emptied before the next hunk.
    old_buf.clear(), new_buf.clear();
    pending = false;
  };
  for (;;) {
    if (ca.left() && cb.left() && ca.src() == cb.src() && ca.pos() == cb.pos()) {
      close();
      int64_t n = std::min(ca.rest(), cb.rest());
      ca.advance(n), cb.advance(n), p += n;
      continue;
    }
    if (ca.left()) {
      Span_Lookup l = lookup(sorted_b, ca.src(), ca.pos());
      if (!l.present) {
        // Base bytes that the other version deleted.
        open();
        // Stops where the other version's next span of this source begins, since the bytes from
        // there on may match again.
        int64_t n = std::min(l.distance, ca.rest());
        if (with_old_text)
          old_buf.append(ca.bytes(), size_t(n)), total += n;
        ca.advance(n), p += n;
        if (total > limit)
          break;
        continue;
      }
    }
    if (cb.left()) {
      Span_Lookup l = lookup(sorted_a, cb.src(), cb.pos());
      if (!l.present) {
        // Bytes the other version inserted.
        open();
        int64_t n = std::min(l.distance, cb.rest());
        new_buf.append(cb.bytes(), size_t(n)), total += n;
        cb.advance(n);
        if (total > limit)
          break;
        continue;
      }
    }
    if (ca.left() || cb.left()) {
      // Both cursors stand on bytes found elsewhere in the other version (moved text): the rest
      // becomes one hunk.
      open();
      // The buffers may already hold text of the open hunk that total has counted.
      size_t old_before = old_buf.size(), new_before = new_buf.size();
      p += ca.drain(with_old_text ? &old_buf : nullptr);
      cb.drain(&new_buf);
      total += int64_t(old_buf.size() - old_before + new_buf.size() - new_before);
      continue;
    }
    break;
  }
  close();
  if (total > limit) {
    hunks_destroy(result.hunks);
    return {};
  }
  result.ok = true;
  return result;
}

// Ranges may touch but not overlap. The first pass also sums how much all hunks together change
// the length, which the backwards direction needs to find its offsets.
Apply_Result apply_hunks(Buffer *b, const Node *base, std::span<const Text_Hunk> hunks, bool backwards) {
  int64_t prev_end = 0, size_change = 0;
  for (const Text_Hunk &h : hunks) {
    if (h.start < prev_end || h.end < h.start)
      return {};
    if (backwards && int64_t(h.old_text.size()) != h.end - h.start)
      return {};
    prev_end = h.end;
    size_change += int64_t(h.new_text.size()) - (h.end - h.start);
  }
  // The result is a text that is no longer the file's (see transaction_begin).
  source_keep(b->storage->original);
  // The loop works on a reference of its own; with no hunks, the result is base itself with that
  // new reference.
  retain(base);
  Node *root = const_cast<Node *>(base);
  // From the last hunk to the first, so that earlier offsets stay valid.
  for (size_t i = hunks.size(); i-- > 0;) {
    const Text_Hunk &h = hunks[i];
    int64_t from, to;
    std::string_view text;
    if (backwards) {
      // What remains is the shift caused by the earlier hunks. For {2, 4, "cd", "X"} and {6, 6,
      // "", "YZ"} the sum is 1: the second hunk leaves -1 and replaces [5, 7), the first leaves 0
      // and replaces [2, 3).
      size_change -= int64_t(h.new_text.size()) - (h.end - h.start);
      from = h.start + size_change, to = from + int64_t(h.new_text.size()), text = h.old_text;
    } else {
      from = h.start, to = h.end, text = h.new_text;
    }
    if (to > tree_length(root)) {
      release(root);
      return {};
    }
    root = replace_range(b, root, from, to, text);
  }
  return {root, true};
}

// clear alone would keep the list's capacity.
void hunks_destroy(std::vector<Text_Hunk> &list) {
  list.clear();
  list.shrink_to_fit();
}

}
