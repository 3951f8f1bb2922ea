#include "platform/temp.h"

#include "platform/window.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace platform {
namespace {

// Blocks of at least 64 KiB; the first block is kept across resets so a quiet frame allocates
// nothing from the heap.
constexpr size_t BLOCK_SIZE = 64 * 1024;

struct Block {
  std::unique_ptr<std::byte[]> data;
  size_t size = 0;
  size_t used = 0;
};

struct Arena {
  std::vector<Block> blocks;
  uint64_t generation = 0;
};

thread_local Arena arena;

void *arena_alloc(Arena &a, size_t size, size_t align) {
  if (size == 0)
    size = 1;
  if (!a.blocks.empty()) {
    Block &b = a.blocks.back();
    auto base = reinterpret_cast<uintptr_t>(b.data.get());
    size_t start = ((base + b.used + align - 1) & ~uintptr_t(align - 1)) - base;
    if (start + size <= b.size) {
      b.used = start + size;
      return b.data.get() + start;
    }
  }
  size_t block_size = size + align > BLOCK_SIZE ? size + align : BLOCK_SIZE;
  Block b;
  b.data = std::make_unique_for_overwrite<std::byte[]>(block_size);
  b.size = block_size;
  auto base = reinterpret_cast<uintptr_t>(b.data.get());
  size_t start = ((base + align - 1) & ~uintptr_t(align - 1)) - base;
  b.used = start + size;
  a.blocks.push_back(std::move(b));
  return a.blocks.back().data.get() + start;
}

// Bound to the arena of the thread that made it, so that memory handed to another thread is
// still taken from, and given back with, the arena it came from.
class Temp_Resource final : public std::pmr::memory_resource {
 public:
  explicit Temp_Resource(Arena *a) : arena_(a) {}

 private:
  Arena *arena_;
  void *do_allocate(size_t bytes, size_t align) override { return arena_alloc(*arena_, bytes, align); }
  void do_deallocate(void *, size_t, size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource &other) const noexcept override { return this == &other; }
};

thread_local Temp_Resource resource(&arena);

}

void *temp_alloc(size_t size, size_t align) { return arena_alloc(arena, size, align); }

char *temp_string(std::string_view text) {
  char *s = static_cast<char *>(temp_alloc(text.size() + 1, 1));
  if (!text.empty())
    std::memcpy(s, text.data(), text.size());
  s[text.size()] = 0;
  return s;
}

void free_temp() {
  if (modal_depth > 0)
    return;
  if (arena.blocks.size() > 1)
    arena.blocks.resize(1);
  if (!arena.blocks.empty())
    arena.blocks[0].used = 0;
  arena.generation++;
}

uint64_t temp_generation() { return arena.generation; }

size_t temp_bytes_in_use() {
  size_t n = 0;
  for (const Block &b : arena.blocks) n += b.used;
  return n;
}

std::pmr::memory_resource *temp_resource() { return &resource; }

Temp_Region::Temp_Region()
    : blocks_(arena.blocks.size()),
      used_(arena.blocks.empty() ? 0 : arena.blocks.back().used),
      generation_(arena.generation) {}

Temp_Region::~Temp_Region() {
  std::vector<Block> &blocks = arena.blocks;
  if (arena.generation != generation_)
    return;
  if (blocks_ > 0) {
    blocks.resize(blocks_);
    blocks.back().used = used_;
    return;
  }
  // Nothing was in use: keep one ordinary block for the next region, never a large one.
  if (!blocks.empty() && blocks[0].size == BLOCK_SIZE) {
    blocks.resize(1);
    blocks[0].used = 0;
  } else {
    blocks.clear();
  }
}

}
