/*
 * Applies what extensions contribute to language rows and takes it back. Selectors are copied into
 * an arena that a reset releases, while comment tokens are interned for the life of the process. A
 * row's own values are saved before its first change, and reset_extensions restores from those
 * saves. Contributions and resets hold the write lock of extra; query texts also need the row's
 * compile lock and sources_lock.
 */
#include "syntax/extend.h"

#include <unordered_set>

namespace syntax {

Extra extra;

namespace {

// Elements keep their address when the set rehashes, so views of earlier tokens stay valid as more
// are added.
std::unordered_set<std::string> &tokens() {
  static std::unordered_set<std::string> set;
  return set;
}

std::string_view arena_copy(std::string_view s) {
  if (!extra.arena)
    extra.arena.emplace(size_t(1) << 20);
  char *p = static_cast<char *>(extra.arena->allocate(s.size() + 1, 1));
  s.copy(p, s.size());
  p[s.size()] = 0;
  return {p, s.size()};
}

}  // namespace

std::string_view token(std::string_view s) {
  if (s.empty())
    return {};
  return *tokens().emplace(s).first;
}

void associate(Language *row, std::span<const std::string_view> file_names, std::span<const std::string_view> globs,
               std::span<const std::string_view> extensions) {
  std::unique_lock lock(extra.lock);
  for (std::string_view s : file_names) extra.file_names.push_back({arena_copy(s), row});
  for (std::string_view s : globs) extra.globs.push_back({arena_copy(s), row});
  for (std::string_view s : extensions) {
    // Only one dot goes: ".tar.gz" is stored as "tar.gz".
    if (s.starts_with('.'))
      s.remove_prefix(1);
    extra.extensions.push_back({arena_copy(s), row});
  }
}

void set_comment_tokens(Language *row, std::string_view line, std::string_view block_start,
                        std::string_view block_end) {
  std::unique_lock lock(extra.lock);
  // try_emplace keeps the first save, so a second call for the same row cannot replace its
  // original tokens with contributed ones.
  extra.saved_comments.try_emplace(row,
                                   Saved_Comments{row->line_comment, row->block_comment_start, row->block_comment_end});
  row->line_comment = token(line);
  row->block_comment_start = token(block_start);
  row->block_comment_end = token(block_end);
}

std::optional<std::string> override_query(Language *row, Query_Kind kind, std::string_view text) {
  std::unique_lock lock(extra.lock);
  // Lock order is extra.lock, compile_lock, sources_lock, the same as in reset_extensions; taking
  // them differently could deadlock.
  std::lock_guard compile(row->compile_lock);
  if (row->compiled_ready.load(std::memory_order_acquire))
    return std::string(row->id) + "'s queries were already compiled; restart Orvex to use this " +
           std::string(query_kind_name(kind)) + " query";
  std::lock_guard sources(sources_lock);
  if (!extra.saved_queries.contains(row))
    extra.saved_queries[row] = std::vector<std::string>(std::begin(row->queries), std::end(row->queries));
  row->queries[int(kind)] = std::string(text);
  return std::nullopt;
}

void reset_extensions() {
  std::unique_lock lock(extra.lock);
  for (auto &[row, saved] : extra.saved_comments) {
    row->line_comment = saved.line_comment;
    row->block_comment_start = saved.block_comment_start;
    row->block_comment_end = saved.block_comment_end;
  }
  for (auto &[row, saved] : extra.saved_queries) {
    std::lock_guard compile(row->compile_lock);
    if (row->compiled_ready.load(std::memory_order_acquire))
      continue;
    std::lock_guard sources(sources_lock);
    for (int k = 0; k < QUERY_KINDS; k++) row->queries[k] = saved[size_t(k)];
  }
  // These lists hold views into the arena, so they are emptied before it is released.
  extra.file_names.clear();
  extra.globs.clear();
  extra.extensions.clear();
  extra.saved_comments.clear();
  extra.saved_queries.clear();
  extra.arena.reset();
}

}
