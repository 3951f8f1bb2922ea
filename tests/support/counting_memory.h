// A memory resource that counts what is taken from it, so that a test sees which allocator served
// what. Memory comes from new and delete.
#pragma once
#include <cstddef>
#include <memory_resource>

namespace test_support {

struct Counting_Memory : std::pmr::memory_resource {
  size_t allocations = 0;
  size_t bytes = 0;

  void *do_allocate(size_t n, size_t align) override {
    allocations++;
    bytes += n;
    return std::pmr::new_delete_resource()->allocate(n, align);
  }
  void do_deallocate(void *p, size_t n, size_t align) override {
    std::pmr::new_delete_resource()->deallocate(p, n, align);
  }
  bool do_is_equal(const memory_resource &other) const noexcept override { return this == &other; }
};

}
