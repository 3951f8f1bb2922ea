// The process's resident memory, for tests and benchmarks that bound what a step makes the
// process hold.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <vector>

namespace test_support {

// Bytes resident now (the second field of /proc/self/statm, in pages).
inline int64_t resident_bytes() {
  std::ifstream in("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// How many of the whole pages inside [block, block + size) are resident; -1 when it cannot be told.
inline int64_t resident_pages(const void *block, size_t size) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t start = (uintptr_t(block) + page - 1) & ~(page - 1), end = (uintptr_t(block) + size) & ~(page - 1);
  if (end <= start)
    return 0;
  std::vector<unsigned char> in((end - start) / page);
  if (mincore(reinterpret_cast<void *>(start), end - start, in.data()) != 0)
    return -1;
  int64_t n = 0;
  for (unsigned char c : in) n += c & 1;
  return n;
}

}
