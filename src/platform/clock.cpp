/*
 * Turns the kernel's raw monotonic time into one nanosecond count.
 */
#include "platform/clock.h"

#include <time.h>

namespace platform {

int64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  // Widened before multiplying, so a 32-bit time_t cannot overflow.
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

Clock_Proc clock = monotonic_ns;

}
