// The process's resident memory, for tests and benchmarks that bound what a step makes the
// process hold.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <fstream>

namespace test_support {

// Bytes resident now (the second field of /proc/self/statm, in pages).
inline int64_t resident_bytes() {
  std::ifstream in("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

}
