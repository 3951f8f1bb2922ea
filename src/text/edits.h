// Edit lists: the changes a buffer reports, and their small algebra (coordinates before a list,
// composing a step's edits, mapping offsets through a batch: the one mapping every editor and
// every listener uses).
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

// The same edits in the coordinates of the text before the whole list.
std::vector<Edit> original_edits(std::span<const Edit> edits);

// Spans {start, old end, length of new text} in the coordinates of one text, sorted.
struct Edit_Span {
  int64_t start;
  int64_t old_end;
  int64_t new_len;
  friend bool operator==(const Edit_Span &, const Edit_Span &) = default;
};

// How a batch moves offsets: its edits as spans in the coordinates of the text before it, with the
// running sums of their size changes (added[0] = 0, added[i + 1] = added[i] + new_len - (old_end -
// start) of span i). Built once per batch from whatever form the batch takes.
struct Offset_Map {
  std::vector<Edit_Span> spans;
  std::vector<int64_t> added;
};
// A batch of replacements (offsets in the text before it).
Offset_Map offset_map(std::span<const Replacement> batch);
// The changes a listener receives, or any edit list in successive coordinates.
Offset_Map offset_map(std::span<const Change> changes);
Offset_Map offset_map(std::span<const Edit> edits);

// Where an offset exactly at an insertion lands: before the inserted text or after it.
enum class Bias : uint8_t { Before, After };

// An offset mapped through a batch: `offset` in the text after it, and `index` the span whose
// replaced range strictly contains the original offset, else -1; such an offset keeps its
// distance from the span's start (the caller chooses where it lands: a following editor keeps it
// within the new text, the editing one puts it at the new text's end). An offset at a replaced range's start stays before the new text and one
// at its end lands after it; at an insertion, `bias` decides.
struct Placed {
  int64_t offset;
  int64_t index;
  friend bool operator==(const Placed &, const Placed &) = default;
};
Placed map_offset(const Offset_Map &map, int64_t offset, Bias bias);
// Where span i's new text begins and ends in the text after the batch.
int64_t new_start(const Offset_Map &map, int64_t i);
int64_t new_end(const Offset_Map &map, int64_t i);

// Spans `r` (in the coordinates of the text after `a`) composed after spans `a`; touching spans join.
std::vector<Edit_Span> compose_spans(std::span<const Edit_Span> a, std::span<const Edit_Span> r);
// An equivalent sorted, non-overlapping list in successive coordinates, from any sequence of edits
// as they were made (a history step's edits).
std::vector<Edit> normalize_edits(std::span<const Edit> edits);

}
