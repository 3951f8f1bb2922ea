#include "platform/pixel_buffer.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace platform {

namespace {

void free_record(Pixel_Buffer *b) {
  std::free(b->pixels);
  delete b;
}

bool size_allowed(int width, int height) { return width > 0 && height > 0 && width <= 65536 && height <= 65536; }

// A record over aligned rows of its own, its storage left to the caller.
Pixel_Buffer *allocate(int width, int height) {
  std::size_t stride = (std::size_t(width) * 4 + 63) & ~std::size_t(63);
  void *memory = std::aligned_alloc(64, stride * std::size_t(height));
  if (!memory)
    return nullptr;
  auto *b = new (std::nothrow) Pixel_Buffer;
  if (!b) {
    std::free(memory);
    return nullptr;
  }
  b->width = width;
  b->height = height;
  b->stride = int(stride);
  b->pixels = static_cast<std::uint8_t *>(memory);
  return b;
}

}  // namespace

// Held by its owner and by every picture it has out; idle pictures wait in `idle`.
struct Pixel_Pool {
  int width = 0, height = 0;
  std::mutex lock;
  std::vector<Pixel_Buffer *> idle;
  int holds = 1;
  bool owned = true;  // the owner has not released it yet
};

namespace {

// Frees the pool, and its lock with it, once its owner and its last picture are gone. The caller
// holds the lock.
void drop_hold(Pixel_Pool *pool, std::unique_lock<std::mutex> &held) {
  if (--pool->holds > 0)
    return;
  for (Pixel_Buffer *b : pool->idle) free_record(b);
  held.unlock();
  delete pool;
}

// A pooled picture goes back to its pool while the pool is owned (a few at most are kept idle).
void return_to_pool(Pixel_Buffer *b) {
  auto *pool = static_cast<Pixel_Pool *>(b->storage);
  std::unique_lock held(pool->lock);
  if (pool->owned && pool->idle.size() < 8) {
    b->refs.store(1, std::memory_order_relaxed);
    b->pts = -1;
    pool->idle.push_back(b);
  } else {
    free_record(b);
  }
  drop_hold(pool, held);
}

}  // namespace

Pixel_Buffer *pixel_buffer_create(int width, int height) {
  if (!size_allowed(width, height))
    return nullptr;
  Pixel_Buffer *b = allocate(width, height);
  if (!b)
    return nullptr;
  b->storage = b->pixels;
  b->free_storage = free_record;
  return b;
}

Pixel_Pool *pixel_pool_create(int width, int height) {
  if (!size_allowed(width, height))
    return nullptr;
  auto *pool = new (std::nothrow) Pixel_Pool;
  if (pool) {
    pool->width = width;
    pool->height = height;
  }
  return pool;
}

Pixel_Buffer *pixel_pool_take(Pixel_Pool *pool) {
  if (!pool)
    return nullptr;
  std::unique_lock held(pool->lock);
  Pixel_Buffer *b = nullptr;
  if (!pool->idle.empty()) {
    b = pool->idle.back();
    pool->idle.pop_back();
  } else {
    held.unlock();
    b = allocate(pool->width, pool->height);
    if (!b)
      return nullptr;
    b->storage = pool;
    b->free_storage = return_to_pool;
    held.lock();
  }
  pool->holds++;
  return b;
}

void pixel_pool_release(Pixel_Pool *pool) {
  if (!pool)
    return;
  std::unique_lock held(pool->lock);
  pool->owned = false;
  for (Pixel_Buffer *b : pool->idle) free_record(b);
  pool->idle.clear();
  drop_hold(pool, held);
}

Pixel_Buffer *pixel_buffer_retain(Pixel_Buffer *b) {
  if (b)
    b->refs.fetch_add(1, std::memory_order_relaxed);
  return b;
}

void pixel_buffer_release(Pixel_Buffer *b) {
  if (b && b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    b->free_storage(b);
}

}
