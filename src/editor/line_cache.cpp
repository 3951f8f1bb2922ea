#include "editor/line_cache.h"

#include "text/edits.h"

namespace editor {

namespace {

void shift(Column_Mark &m, int64_t d) { m.offset += d; }
void shift(int64_t &row_start, int64_t d) { row_start += d; }
int64_t offset_of(const Column_Mark &m) { return m.offset; }
int64_t offset_of(int64_t row_start) { return row_start; }

template <class Entry> void follow_one(Line_Cache<Entry> &cache, const text::Change &c) {
  int64_t d = c.new_end - c.old_end;
  int64_t first = c.start_point.line, old_last = c.old_end_point.line, new_last = c.new_end_point.line;
  // A change that ended exactly at a line's start and inserted whole lines left that line alone.
  bool keeps_end_line = c.old_end_point.column == 0 && c.new_end_point.column == 0;
  // A change inside one line (typing on a long line) keeps that line's entries for a repair.
  bool inside_line = first == old_last && old_last == new_last;
  std::pmr::unordered_map<int64_t, std::pmr::vector<Entry>> kept(cache.lines.get_allocator());
  std::pmr::unordered_map<int64_t, Line_Repair> repairs(cache.repairs.get_allocator());
  for (auto &[line, entries] : cache.lines) {
    auto repair = cache.repairs.find(line);
    if (line < first) {
      if (repair != cache.repairs.end())
        repairs.emplace(line, repair->second);
      kept.emplace(line, std::move(entries));
    } else if (line > old_last || (line == old_last && keeps_end_line)) {
      for (Entry &e : entries) shift(e, d);
      if (repair != cache.repairs.end())
        repairs.emplace(line + (new_last - old_last),
                        Line_Repair{repair->second.start + d, repair->second.old_end + d, repair->second.new_end + d});
      kept.emplace(line + (new_last - old_last), std::move(entries));
    } else if (inside_line && repair == cache.repairs.end()) {
      // One repair a line: a second edit before the line is read again rebuilds it whole.
      repairs.emplace(line, Line_Repair{c.start, c.old_end, c.new_end});
      kept.emplace(line, std::move(entries));
    } else if (!inside_line && line == first && c.start_point.column > 0) {
      // A change that breaks the line or joins it to the next keeps the line's start: its entries
      // before the change (and before an edit still to repair) stay, and the next read measures
      // the line on from them instead of from its start.
      const int64_t from = repair == cache.repairs.end() ? c.start : std::min(c.start, repair->second.start);
      std::erase_if(entries, [&](const Entry &e) { return offset_of(e) >= from; });
      if (!entries.empty()) {
        repairs.emplace(line, Line_Repair{from, from, from});
        kept.emplace(line, std::move(entries));
      }
    }
  }
  cache.lines = std::move(kept);
  cache.repairs = std::move(repairs);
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
