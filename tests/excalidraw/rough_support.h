// Shared helpers of the hand-drawn generator's tests.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "excalidraw/rough.h"

namespace rough_test {

// Options with a source of their own (the low-level procedures draw from the options' source).
struct Fixture {
  excalidraw::Rough_Options o;
  std::unique_ptr<excalidraw::Random> random;
  explicit Fixture(int64_t seed = 7, double roughness = 1) {
    o.max_randomness_offset = 2;
    o.roughness = roughness;
    o.bowing = 1;
    o.stroke = "#000";
    o.stroke_width = 1;
    o.curve_fitting = 0.95;
    o.curve_step_count = 9;
    o.hachure_angle = -41;
    o.hachure_gap = -1;
    o.fill_shape_roughness_gain = 0.8;
    o.seed = seed;
    random = excalidraw::new_random(seed);
    o.random = random.get();
  }
};

// How many draws took a source from the seed's start to its present state (a counting source made
// from the state itself, so the code under test needs no hook).
inline int64_t draws_since(int64_t seed, const excalidraw::Random &now, int64_t limit = 1000000) {
  std::unique_ptr<excalidraw::Random> r = excalidraw::new_random(seed);
  for (int64_t n = 0; n <= limit; n++) {
    if (r->state == now.state)
      return n;
    excalidraw::next(*r);
  }
  return -1;
}

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline bool same_ops(const std::vector<excalidraw::Op> &a, const std::vector<excalidraw::Op> &b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i].kind != b[i].kind)
      return false;
    for (int k = 0; k < 6; k++)
      if (!same_bits(a[i].d[k], b[i].d[k]))
        return false;
  }
  return true;
}

inline bool same_drawable(const excalidraw::Drawable &a, const excalidraw::Drawable &b) {
  if (a.ok != b.ok || a.shape != b.shape || a.sets.size() != b.sets.size())
    return false;
  for (size_t i = 0; i < a.sets.size(); i++)
    if (a.sets[i].kind != b.sets[i].kind || !same_ops(a.sets[i].ops, b.sets[i].ops))
      return false;
  return true;
}

}
