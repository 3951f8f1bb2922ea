// Per-editor caches of layout results for single long lines: the column marks of a line and its
// soft-wrap row starts. Both are built for one buffer version and follow committed edits, so that
// an edit costs only the entries of the lines it touches.
#pragma once
#include "base/units.h"

#include <cstdint>
#include <memory_resource>
#include <unordered_map>
#include <vector>

namespace text {
struct Change;
}

namespace editor {

// A checkpoint of a long line: the visual column at an absolute offset that is a cluster boundary.
struct Column_Mark {
  int64_t offset;
  base::Visual_Column column;
  friend bool operator==(const Column_Mark &, const Column_Mark &) = default;
};

// An edit inside one cached line that its entries have not caught up with yet: [start, old_end)
// became [start, new_end) (absolute offsets after the batch). The entries before the edit still
// hold, those after it moved by the length difference; the query that next reads the line
// rebuilds only the part around the edit (`line_marks`, `wrap_line`).
struct Line_Repair {
  int64_t start;
  int64_t old_end;
  int64_t new_end;
};

template <class Entry> struct Line_Cache {
  uint64_t version = 0;  // the buffer version the entries are valid for
  int64_t tab_size = 0;
  base::Visual_Column width;  // the wrap column for row starts; 0 for marks
  std::pmr::unordered_map<int64_t, std::pmr::vector<Entry>> lines;
  std::pmr::unordered_map<int64_t, Line_Repair> repairs;  // by line; entries are in old offsets

  explicit Line_Cache(std::pmr::memory_resource *allocator) : lines(allocator), repairs(allocator) {}
};

using Marks_Cache = Line_Cache<Column_Mark>;
using Wrap_Cache = Line_Cache<int64_t>;

// Empties the cache unless it was built for exactly these values, and records them.
template <class Entry>
void line_cache_validate(Line_Cache<Entry> &cache, uint64_t version, int64_t tab_size, base::Visual_Column width) {
  if (cache.version == version && cache.tab_size == tab_size && cache.width == width)
    return;
  cache.lines.clear();
  cache.repairs.clear();
  cache.version = version;
  cache.tab_size = tab_size;
  cache.width = width;
}

// Moves or drops the entries of the cache for one change of a batch; the cache must have been
// valid just before the batch (see line_cache_follow).
void line_cache_follow_one(Marks_Cache &cache, const text::Change &change);
void line_cache_follow_one(Wrap_Cache &cache, const text::Change &change);

// Brings a cache through a whole batch that took the buffer to `new_version`: when it was valid
// for the version just before, every change is followed and the cache becomes valid for the new
// version; otherwise it is left for the next query to empty.
void line_cache_follow(Marks_Cache &cache, const text::Change *changes, size_t count, uint64_t new_version);
void line_cache_follow(Wrap_Cache &cache, const text::Change *changes, size_t count, uint64_t new_version);

}
