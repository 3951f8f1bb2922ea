/*
 * Serves requests by bumping a cursor through the current shared block and turns to malloc when
 * one does not fit. Shared and oversized blocks hang on one list, linked through a header at their
 * start, which the destructor walks to free them. No lock guards the cursor or the list, so
 * threads must not allocate from one arena at the same time.
 */
#include "base/arena.h"

#include <cstdlib>
#include <new>

namespace base {

namespace {

constexpr size_t MAX_BLOCK = size_t(1) << 20;

char *align_up(char *p, size_t alignment) {
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  return reinterpret_cast<char *>((v + alignment - 1) & ~uintptr_t(alignment - 1));
}

}

Arena::~Arena() {
  while (blocks_) {
    Block *next = blocks_->next;
    std::free(blocks_);
    blocks_ = next;
  }
}

void *Arena::do_allocate(size_t bytes, size_t alignment) {
  char *p = align_up(cursor_, alignment);
  if (cursor_ && p + bytes <= limit_) {
    cursor_ = p + bytes;
    return p;
  }
  return new_block(bytes, alignment);
}

void *Arena::new_block(size_t bytes, size_t alignment) {
  size_t header = (sizeof(Block) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  // The extra `alignment` bytes cover the furthest that align_up can move the start.
  size_t need = header + bytes + alignment;
  if (need > MAX_BLOCK / 2) {
    // A large request gets a block of its own, and the current block stays in use.
    Block *own = static_cast<Block *>(std::malloc(need));
    if (!own)
      throw std::bad_alloc();
    if (blocks_) {
      own->next = blocks_->next;
      blocks_->next = own;
    } else {
      own->next = nullptr;
      blocks_ = own;
    }
    return align_up(reinterpret_cast<char *>(own) + header, alignment);
  }
  // If the first request needs 5000 bytes, 4096 doubles to 8192 and the next block starts from
  // 16384.
  size_t size = next_size_;
  while (size < need) size *= 2;
  next_size_ = std::min(size * 2, MAX_BLOCK);
  Block *b = static_cast<Block *>(std::malloc(size));
  if (!b)
    throw std::bad_alloc();
  b->next = blocks_;
  blocks_ = b;
  char *p = align_up(reinterpret_cast<char *>(b) + header, alignment);
  cursor_ = p + bytes;
  limit_ = reinterpret_cast<char *>(b) + size;
  return p;
}

}
