// One decoded video picture in BGRA8, handed from the thread that decoded it to the main thread,
// which uploads it into a frame texture. A picture is shared by reference count: whoever holds a
// pointer owns one reference and gives it back with `pixel_buffer_release`. The storage behind
// `pixels` may be the record's own memory or a decoder's buffer kept alive by the record.
#pragma once
#include <atomic>
#include <cstdint>

namespace platform {

struct Pixel_Buffer {
  int width = 0;
  int height = 0;
  int stride = 0;                  // bytes from the start of one row to the next, at least width × 4
  std::uint8_t *pixels = nullptr;  // B, G, R, A per pixel, rows top to bottom, straight alpha
  double pts = -1;                 // presentation time in seconds, −1 when unknown
  std::atomic<int> refs{1};
  // Frees the storage and the record itself once the last reference is gone.
  void (*free_storage)(Pixel_Buffer *buffer) = nullptr;
  void *storage = nullptr;  // what `free_storage` releases
};

// A picture with memory of its own (rows 64-byte aligned), one reference held by the caller; none
// when the size is not positive or the memory cannot be had.
Pixel_Buffer *pixel_buffer_create(int width, int height);
// Adds a reference and answers the buffer.
Pixel_Buffer *pixel_buffer_retain(Pixel_Buffer *buffer);
// Drops a reference; the last one frees the picture. None is ignored.
void pixel_buffer_release(Pixel_Buffer *buffer);

// Pictures of one size handed out again once released, so that a stream of pictures does not
// allocate each anew. A pool may be released while its pictures are still held: the last picture
// given back frees it.
struct Pixel_Pool;
// None when the size is not positive or past 65536 a side.
Pixel_Pool *pixel_pool_create(int width, int height);
// A picture of the pool's size, one reference held by the caller (its pixels are what the last user
// left); none when the memory cannot be had.
Pixel_Buffer *pixel_pool_take(Pixel_Pool *pool);
// Drops the caller's hold; none is ignored.
void pixel_pool_release(Pixel_Pool *pool);

}
