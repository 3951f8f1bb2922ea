// Edit lists: the changes a buffer reports, and their small algebra (coordinates before a list,
// composing a step's edits, mapping offsets through a batch).
#pragma once
#include "text/piece_tree.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace text {

// One replacement in byte offsets. In a list, each edit is in the text as it is after all earlier
// edits of the list ("successive coordinates") unless said otherwise.
struct Edit {
  int64_t start = 0;
  int64_t old_end = 0;  // end of the replaced range before the change
  int64_t new_end = 0;  // end of the new text after the change
  friend bool operator==(const Edit &, const Edit &) = default;
};

// An edit with its points. The start point and new end point are positions in the text after the
// edit; the old end point is where the old end was, counted from the start point through the
// replaced text.
struct Change {
  int64_t start = 0;
  int64_t old_end = 0;
  int64_t new_end = 0;
  Point start_point;
  Point old_end_point;
  Point new_end_point;
  friend bool operator==(const Change &, const Change &) = default;
};

// One replacement of [start, end) by `text` (borrowed: it must outlive the call it is passed to).
// A batch is sorted and does not overlap: start <= end, and each start >= the previous end
// (touching is allowed); all offsets are in the text before the batch.
struct Replacement {
  int64_t start = 0;
  int64_t end = 0;
  std::string_view text;
};

// A batch with the running sums of its size changes: added[0] = 0, added[i + 1] = added[i] +
// len(text) - (end - start) of replacement i.
struct Replacement_Index {
  std::span<const Replacement> replacements;
  std::vector<int64_t> added;
};

Replacement_Index replacement_index(std::span<const Replacement> replacements);

// added[0] = 0, added[i + 1] = added[i] + new_end - old_end of change i; listeners use it with
// `place_offset` to map offsets through the changes they receive.
std::vector<int64_t> batch_added(std::span<const Change> changes);
std::vector<int64_t> batch_added(std::span<const Edit> edits);

// An offset mapped through a change list: `offset` in the text after it, and `index` the change
// whose replaced range strictly contains the original offset (the caller then chooses where it
// lands), else -1. An offset at a change's start stays before its new text; one at its old end
// lands after it.
struct Placed {
  int64_t offset;
  int64_t index;
  friend bool operator==(const Placed &, const Placed &) = default;
};
Placed place_offset(std::span<const Change> changes, std::span<const int64_t> added, int64_t offset);
Placed place_offset(std::span<const Edit> edits, std::span<const int64_t> added, int64_t offset);

// The same edits in the coordinates of the text before the whole list.
std::vector<Edit> original_edits(std::span<const Edit> edits);

// Spans {start, old end, length of new text} in the coordinates of one text, sorted.
struct Edit_Span {
  int64_t start;
  int64_t old_end;
  int64_t new_len;
  friend bool operator==(const Edit_Span &, const Edit_Span &) = default;
};
// Spans `r` (in the coordinates of the text after `a`) composed after spans `a`; touching spans join.
std::vector<Edit_Span> compose_spans(std::span<const Edit_Span> a, std::span<const Edit_Span> r);
// An equivalent sorted, non-overlapping list in successive coordinates, from any sequence of edits
// as they were made (a history step's edits).
std::vector<Edit> normalize_edits(std::span<const Edit> edits);

}
