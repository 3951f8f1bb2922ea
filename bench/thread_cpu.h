// The calling thread's processor time in nanoseconds: on a shared machine a measured stretch's own
// cost, without the waits for a processor that its wall time adds.
#pragma once
#include <time.h>

#include <cstdint>

namespace bench {

inline int64_t thread_cpu_ns() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}
