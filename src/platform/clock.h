// Time for the whole platform layer: the raw monotonic clock in nanoseconds, replaceable in tests.
#pragma once
#include <cstdint>

namespace platform {

using Clock_Proc = int64_t (*)();

int64_t monotonic_ns();
// Every reading of "now" in the platform layer goes through this; tests install a fake clock.
extern Clock_Proc clock;
inline int64_t now_ns() { return clock(); }

}
