// Memory for parse results: everything a parse or a layer makes lives in one arena that is released
// in one step with its owner, and callers hand a memory resource (usually the frame's temporary
// allocator) for results that must outlive the parse.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <string_view>
#include <type_traits>

#include "base/assert.h"

namespace config {

// A monotonic arena: allocation is a pointer bump, nothing is freed singly.
using Arena = std::pmr::monotonic_buffer_resource;

inline std::unique_ptr<Arena> make_arena() { return std::make_unique<Arena>(4096); }

// A copy of `s` made in `mem` (the view stays valid as long as `mem` holds its memory).
inline std::string_view copy_string(std::pmr::memory_resource &mem, std::string_view s) {
  if (s.empty())
    return {};
  char *p = static_cast<char *>(mem.allocate(s.size(), 1));
  std::memcpy(p, s.data(), s.size());
  return {p, s.size()};
}

// A borrowed, bounds-checked run of trivially copyable records that live in an arena.
template <class T> struct List {
  T *items = nullptr;
  int64_t count = 0;

  int64_t size() const { return count; }
  bool empty() const { return count == 0; }
  T *begin() const { return items; }
  T *end() const { return items + count; }
  T &operator[](int64_t i) const {
    ORVEX_BOUNDS(i >= 0 && i < count);
    return items[i];
  }
};

// Copies `n` records into `mem` and returns them as a list.
template <class T> List<T> copy_list(std::pmr::memory_resource &mem, const T *from, int64_t n) {
  static_assert(std::is_trivially_copyable_v<T>, "arena lists hold plain records");
  if (n <= 0)
    return {};
  T *p = static_cast<T *>(mem.allocate(sizeof(T) * size_t(n), alignof(T)));
  std::memcpy(static_cast<void *>(p), from, sizeof(T) * size_t(n));
  return {p, n};
}

}
