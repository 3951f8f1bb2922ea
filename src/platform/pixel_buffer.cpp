#include "platform/pixel_buffer.h"

#include <cstdlib>
#include <new>

namespace platform {

namespace {

void free_own_storage(Pixel_Buffer *b) {
  std::free(b->storage);
  delete b;
}

}  // namespace

Pixel_Buffer *pixel_buffer_create(int width, int height) {
  if (width <= 0 || height <= 0 || width > 65536 || height > 65536)
    return nullptr;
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
  b->storage = memory;
  b->free_storage = free_own_storage;
  return b;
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
