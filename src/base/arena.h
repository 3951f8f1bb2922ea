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

namespace base {

// A monotonic arena: allocation is a pointer bump, nothing is freed singly, and destroying the
// arena releases everything. Blocks grow from 4 KiB to at most 1 MiB, so that a large document does
// not ask the system for ever larger mappings.
class Arena final : public std::pmr::memory_resource {
 public:
  Arena() = default;
  Arena(const Arena &) = delete;
  Arena &operator=(const Arena &) = delete;
  ~Arena() override;

 private:
  struct Block {
    Block *next;
  };
  Block *blocks_ = nullptr;
  char *cursor_ = nullptr;
  char *limit_ = nullptr;
  size_t next_size_ = 4096;

  void *do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void *, size_t, size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource &other) const noexcept override { return this == &other; }
  void *new_block(size_t bytes, size_t alignment);
};

inline std::unique_ptr<Arena> make_arena() { return std::make_unique<Arena>(); }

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
