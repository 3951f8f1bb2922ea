/*
 * Probes the processor during the first call and serves that result afterwards; off x86-64 every
 * flag stays false.
 */
#include "base/cpu.h"

namespace base {

const Cpu_Features &cpu_features() {
  static const Cpu_Features features = [] {
    Cpu_Features f;
#if defined(__x86_64__)
    __builtin_cpu_init();
    f.popcnt = __builtin_cpu_supports("popcnt");
    f.ssse3 = __builtin_cpu_supports("ssse3");
    f.avx2 = __builtin_cpu_supports("avx2");
#endif
    return f;
  }();
  return features;
}

}
