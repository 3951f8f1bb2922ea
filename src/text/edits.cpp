#include "text/edits.h"

#include <algorithm>

namespace text {

Replacement_Index replacement_index(std::span<const Replacement> replacements) {
  Replacement_Index index{replacements, std::vector<int64_t>(replacements.size() + 1)};
  for (size_t i = 0; i < replacements.size(); i++) {
    const Replacement &r = replacements[i];
    index.added[i + 1] = index.added[i] + int64_t(r.text.size()) - (r.end - r.start);
  }
  return index;
}

template <class T> static std::vector<int64_t> added_of(std::span<const T> changes) {
  std::vector<int64_t> added(changes.size() + 1);
  for (size_t i = 0; i < changes.size(); i++) added[i + 1] = added[i] + changes[i].new_end - changes[i].old_end;
  return added;
}

std::vector<int64_t> batch_added(std::span<const Change> changes) { return added_of(changes); }
std::vector<int64_t> batch_added(std::span<const Edit> edits) { return added_of(edits); }

template <class T> static Placed place_in(std::span<const T> changes, std::span<const int64_t> added, int64_t x) {
  // The first change whose start in the old text is at or after x.
  size_t lo = 0, hi = changes.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (changes[mid].start - added[mid] >= x)
      hi = mid;
    else
      lo = mid + 1;
  }
  size_t j = lo;
  if (j == 0) return {x, -1};
  const T &c = changes[j - 1];
  int64_t y = x + added[j - 1];
  if (y < c.old_end) return {y, int64_t(j - 1)};
  return {y + c.new_end - c.old_end, -1};
}

Placed place_offset(std::span<const Change> changes, std::span<const int64_t> added, int64_t offset) {
  return place_in(changes, added, offset);
}
Placed place_offset(std::span<const Edit> edits, std::span<const int64_t> added, int64_t offset) {
  return place_in(edits, added, offset);
}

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
    out.push_back({s.start + d, s.old_end + d, s.start + d + s.new_len});
    d += s.new_len - (s.old_end - s.start);
  }
  return out;
}

}
