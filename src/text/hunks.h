// Differences between two piece trees, found by comparing which spans of which sources they are
// made of: bytes both versions share are the same bytes of the same source and are never read.
// Used to keep unsaved text and undo steps across restarts.
#pragma once
#include "text/buffer.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace text {

// One difference: [start, end) of the base text became `new_text`; `old_text` holds the base's
// bytes of that range, or is empty when they were not asked for. Lists are sorted by `start` and
// do not overlap.
struct Text_Hunk {
  int64_t start = 0;
  int64_t end = 0;
  std::string old_text;
  std::string new_text;
  friend bool operator==(const Text_Hunk &, const Text_Hunk &) = default;
};

constexpr int64_t NO_LIMIT = std::numeric_limits<int64_t>::max();

struct Diff_Result {
  std::vector<Text_Hunk> hunks;
  bool ok = false;
};

// The hunks that turn bytes [start, base_end) of `base` into [start, other_end) of `other`, with
// offsets in the base text. `limit` bounds the bytes of text collected; past it the result is
// (empty, false). Reads only the two trees: any thread holding both roots (and storages) may call it.
Diff_Result diff_range(const Node *base, const Node *other, int64_t start, int64_t base_end, int64_t other_end,
                       bool with_old_text, int64_t limit = NO_LIMIT);

struct Apply_Result {
  Node *root = nullptr;  // a new reference, null on failure
  bool ok = false;
};

// Applies the hunks to `base` (forwards), or undoes them on the text after them (backwards, which
// needs every `old_text`). Inserted bytes go to b's add sources: b is the buffer that will own the
// result. The caller keeps its reference to `base`. An unordered or overlapping list, an old text
// of the wrong length or a range past the end fails and builds nothing. Main thread.
Apply_Result apply_hunks(Buffer *b, const Node *base, std::span<const Text_Hunk> hunks, bool backwards);

void hunks_destroy(std::vector<Text_Hunk> &list);

// The parts of the tree's pieces inside [start, end), in text order.
std::vector<Span> collect_spans(const Node *root, int64_t start, int64_t end);
// A copy sorted by source identity, then start, for look-ups.
std::vector<Span> sorted_spans(std::span<const Span> spans);

// Whether a byte (source, offset) is among sorted spans; `distance` is the number of bytes from
// it to the end of the span holding it (present) or to the next span of the same source (absent;
// NO_LIMIT when there is none).
struct Span_Lookup {
  bool present;
  int64_t distance;
};
Span_Lookup lookup(std::span<const Span> sorted, const Source *src, int64_t offset);

}
