// Processor time in nanoseconds, without the waits for a processor that wall time adds on a shared
// machine. `thread_cpu_ns` is the calling thread's: a stretch of work that stays on it.
// `process_cpu_ns` is every thread's of the process: what a frame costs, since the software
// renderer rasterises on threads of its own (and the frame's workers count too).
#pragma once
#include <time.h>

#include <cstdint>

namespace bench {

inline int64_t thread_cpu_ns() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline int64_t process_cpu_ns() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}
