/*
 * Rewrites lists of text replacements as sorted spans in the coordinates of one text, then uses
 * the spans to move offsets or merge edits. The offset_map overloads build the spans with running
 * size changes, which map_offset, new_start and new_end read. normalize_edits cuts a sequence into
 * sorted runs, folds them with compose_spans and turns the result back into successive
 * coordinates.
 */
#include "text/edits.h"

#include <algorithm>

namespace text {

namespace {

// Keeps `added` one entry longer than `spans`; the caller must already have put the leading 0
// there.
void push_span(Offset_Map &map, Edit_Span span) {
  map.spans.push_back(span);
  map.added.push_back(map.added.back() + span.new_len - (span.old_end - span.start));
}

// Subtracting the size change so far is right only for edits in ascending order. {2,4,7} then
// {10,11,10} give spans {2,4,5} and {7,8,0}, with added 0, 3, 2.
template <class T> Offset_Map map_of_successive(std::span<const T> edits) {
  Offset_Map map;
  map.spans.reserve(edits.size());
  map.added.reserve(edits.size() + 1);
  map.added.push_back(0);
  for (const T &e : edits) {
    const int64_t d = map.added.back();
    push_span(map, {e.start - d, e.old_end - d, e.new_end - e.start});
  }
  return map;
}

}

Offset_Map offset_map(std::span<const Replacement> batch) {
  Offset_Map map;
  map.spans.reserve(batch.size());
  map.added.reserve(batch.size() + 1);
  map.added.push_back(0);
  for (const Replacement &r : batch) push_span(map, {r.start, r.end, int64_t(r.text.size())});
  return map;
}

Offset_Map offset_map(std::span<const Change> changes) { return map_of_successive(changes); }
Offset_Map offset_map(std::span<const Edit> edits) { return map_of_successive(edits); }

Placed map_offset(const Offset_Map &map, int64_t x, Bias bias) {
  const std::vector<Edit_Span> &spans = map.spans;
  // j: the last span that starts before x.
  int64_t j = std::partition_point(spans.begin(), spans.end(), [&](const Edit_Span &s) { return s.start < x; }) -
              spans.begin() - 1;
  const int64_t next = j + 1;
  // The search above leaves out an insertion at x itself. With the one span {5,5,3}, offset 5
  // stays 5 for Before and becomes 8 for After.
  if (bias == Bias::After && next < int64_t(spans.size()) && spans[next].start == x && spans[next].old_end == x)
    j = next;
  if (j >= 0 && x < spans[j].old_end)
    return {x + map.added[j], j};
  return {x + map.added[j + 1], -1};
}

int64_t new_start(const Offset_Map &map, int64_t i) { return map.spans[i].start + map.added[i]; }
int64_t new_end(const Offset_Map &map, int64_t i) { return new_start(map, i) + map.spans[i].new_len; }

std::vector<Edit> original_edits(std::span<const Edit> edits) {
  std::vector<Edit> out(edits.begin(), edits.end());
  int64_t d = 0;
  for (Edit &e : out) {
    int64_t change = e.new_end - e.old_end;
    e.start -= d, e.old_end -= d, e.new_end -= d;
    d += change;
  }
  return out;
}

// For example, a = {2,4,5} and r = {6,8,1} form one group from 2 to 8 in the text after A, which
// gives {2,5,5}.
std::vector<Edit_Span> compose_spans(std::span<const Edit_Span> a, std::span<const Edit_Span> r) {
  std::vector<Edit_Span> out;
  out.reserve(a.size() + r.size());
  size_t i = 0, j = 0;
  int64_t d = 0;  // size change of the A spans passed so far
  while (i < a.size() || j < r.size()) {
    // A group starts at the earlier of the next spans (A when equal), in the text after A.
    bool from_r = j < r.size() && (i >= a.size() || r[j].start < a[i].start + d);
    int64_t group = from_r ? r[j].start : a[i].start + d;
    int64_t end = group, shift = d, removed = 0, inserted = 0;
    // Absorbing a span of one list can move the end far enough to reach the other list, so both
    // are tried until neither adds anything.
    for (bool absorbed = true; absorbed;) {
      absorbed = false;
      for (; i < a.size() && a[i].start + shift <= end; i++, absorbed = true) {
        end = std::max(end, a[i].start + shift + a[i].new_len);
        shift += a[i].new_len - (a[i].old_end - a[i].start);
      }
      if (j < r.size() && r[j].start <= end) {
        removed += r[j].old_end - r[j].start;
        inserted += r[j].new_len;
        end = std::max(end, r[j].old_end);
        j++;
        absorbed = true;
      }
    }
    // Before the group the two texts differ by d, at its end by shift.
    out.push_back({group - d, end - shift, end - group - removed + inserted});
    d = shift;
  }
  return out;
}

std::vector<Edit> normalize_edits(std::span<const Edit> edits) {
  std::vector<Edit_Span> acc, run;
  bool first = true;
  for (size_t i = 0; i < edits.size();) {
    run.clear();
    size_t j = i + 1;
    // When the next edit overlaps this one, neither direction fits and the run is a single edit.
    if (j < edits.size() && edits[i].start < edits[j].old_end) {
      // Ascending: each edit starts at or after the previous one's new text.
      while (j < edits.size() && edits[j].start >= edits[j - 1].new_end) j++;
      int64_t d = 0;
      for (size_t k = i; k < j; k++) {
        const Edit &e = edits[k];
        run.push_back({e.start - d, e.old_end - d, e.new_end - e.start});
        d += e.new_end - e.old_end;
      }
    } else {
      // Descending: each edit lies before the previous one, so none shifts another.
      while (j < edits.size() && edits[j].old_end <= edits[j - 1].start) j++;
      // Filled backwards because compose_spans needs spans sorted by start.
      for (size_t k = j; k-- > i;) run.push_back({edits[k].start, edits[k].old_end, edits[k].new_end - edits[k].start});
    }
    if (first)
      acc = run, first = false;
    else
      acc = compose_spans(acc, run);
    i = j;
  }
  std::vector<Edit> out;
  out.reserve(acc.size());
  int64_t d = 0;
  for (const Edit_Span &s : acc) {
    // Undoes the subtraction in map_of_successive.
    out.push_back({s.start + d, s.old_end + d, s.start + d + s.new_len});
    d += s.new_len - (s.old_end - s.start);
  }
  return out;
}

}
