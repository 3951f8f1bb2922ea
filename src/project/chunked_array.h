// An array that grows by whole blocks and never moves its elements. The project's node array
// reaches hundreds of thousands of entries during a crawl, and one doubling of a contiguous array
// that large (moving every name, touching megabytes of fresh pages) took milliseconds of a frame
// whose tree work is bounded at 250 µs; here growing costs one block at a time (1,024 nodes, 48 KiB,
// a few tens of microseconds with its fresh pages).
#pragma once
#include <cstddef>
#include <memory>
#include <vector>

namespace project {

template <class T, size_t BLOCK = 1024> class Chunked_Array {
 public:
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  size_t capacity() const { return blocks_.size() * BLOCK; }
  T &operator[](size_t i) { return blocks_[i / BLOCK][i % BLOCK]; }
  const T &operator[](size_t i) const { return blocks_[i / BLOCK][i % BLOCK]; }
  T &back() { return (*this)[count_ - 1]; }

  template <class... Args> T &emplace_back(Args &&...args) {
    if (count_ == capacity())
      blocks_.push_back(std::make_unique<T[]>(BLOCK));
    T &slot = (*this)[count_++];
    slot = T(std::forward<Args>(args)...);
    return slot;
  }
  void push_back(T value) { emplace_back(std::move(value)); }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t count_ = 0;
};

}
