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

std::vector<Block> blocks;
uint64_t generation = 0;

}

void *temp_alloc(size_t size, size_t align) {
  if (size == 0)
    size = 1;
  if (!blocks.empty()) {
    Block &b = blocks.back();
    auto base = reinterpret_cast<uintptr_t>(b.data.get());
    size_t start = ((base + b.used + align - 1) & ~uintptr_t(align - 1)) - base;
    if (start + size <= b.size) {
      b.used = start + size;
      return b.data.get() + start;
    }
  }
  size_t block_size = size + align > BLOCK_SIZE ? size + align : BLOCK_SIZE;
  Block b;
  b.data = std::make_unique<std::byte[]>(block_size);
  b.size = block_size;
  auto base = reinterpret_cast<uintptr_t>(b.data.get());
  size_t start = ((base + align - 1) & ~uintptr_t(align - 1)) - base;
  b.used = start + size;
  blocks.push_back(std::move(b));
  return blocks.back().data.get() + start;
}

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
  if (blocks.size() > 1)
    blocks.resize(1);
  if (!blocks.empty())
    blocks[0].used = 0;
  generation++;
}

uint64_t temp_generation() { return generation; }

size_t temp_bytes_in_use() {
  size_t n = 0;
  for (const Block &b : blocks) n += b.used;
  return n;
}

}
