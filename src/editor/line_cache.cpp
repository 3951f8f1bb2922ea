#include "editor/line_cache.h"

#include "text/edits.h"

namespace editor {

namespace {

void shift(Column_Mark &m, int64_t d) { m.offset += d; }
void shift(int64_t &row_start, int64_t d) { row_start += d; }

template <class Entry> void follow_one(Line_Cache<Entry> &cache, const text::Change &c) {
  int64_t d = c.new_end - c.old_end;
  int64_t first = c.start_point.line, old_last = c.old_end_point.line, new_last = c.new_end_point.line;
  // A change that ended exactly at a line's start and inserted whole lines left that line alone.
  bool keeps_end_line = c.old_end_point.column == 0 && c.new_end_point.column == 0;
  std::pmr::unordered_map<int64_t, std::pmr::vector<Entry>> kept(cache.lines.get_allocator());
  for (auto &[line, entries] : cache.lines) {
    if (line < first) {
      kept.emplace(line, std::move(entries));
    } else if (line > old_last || (line == old_last && keeps_end_line)) {
      for (Entry &e : entries) shift(e, d);
      kept.emplace(line + (new_last - old_last), std::move(entries));
    }
  }
  cache.lines = std::move(kept);
}

template <class Entry>
void follow(Line_Cache<Entry> &cache, const text::Change *changes, size_t count, uint64_t new_version) {
  if (cache.lines.empty() || cache.version + 1 != new_version)
    return;
  for (size_t i = 0; i < count; i++) follow_one(cache, changes[i]);
  cache.version = new_version;
}

}

void line_cache_follow_one(Marks_Cache &cache, const text::Change &change) { follow_one(cache, change); }
void line_cache_follow_one(Wrap_Cache &cache, const text::Change &change) { follow_one(cache, change); }

void line_cache_follow(Marks_Cache &cache, const text::Change *changes, size_t count, uint64_t new_version) {
  follow(cache, changes, count, new_version);
}
void line_cache_follow(Wrap_Cache &cache, const text::Change *changes, size_t count, uint64_t new_version) {
  follow(cache, changes, count, new_version);
}

}
