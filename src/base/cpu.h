// What the processor offers beyond the x86-64 baseline, probed once. Code built for an extension
// (with a target attribute) is called only when the flag here says so; the flags are read rather
// than resolved by an ifunc, whose resolver runs before the sanitizers start.
#pragma once

namespace base {

struct Cpu_Features {
  bool popcnt = false;
  bool ssse3 = false;
  bool avx2 = false;
};

// Safe to call from any thread and from static initialisers.
const Cpu_Features &cpu_features();

}
