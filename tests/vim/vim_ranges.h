// Operator ranges for the modal engine's tests.
#pragma once
#include "vim/ops.h"

#include <cstdint>

namespace vim_ranges {

// Takes offsets and leaves `kind` at the default of `Range`.
inline vim::Range charwise(int64_t start, int64_t end) {
  vim::Range r;
  r.start = start, r.end = end, r.origin = start;
  return r;
}

// Takes line numbers, both included; `start` and `end` keep their defaults.
inline vim::Range lines(int64_t first, int64_t last, int64_t origin = 0) {
  vim::Range r;
  r.kind = vim::Range_Kind::Linewise;
  r.first_line = first, r.last_line = last, r.origin = origin;
  return r;
}

// Corners are given as lines and columns; `origin` keeps its default.
inline vim::Range block(int64_t first, int64_t last, int64_t left, int64_t right) {
  vim::Range r;
  r.kind = vim::Range_Kind::Blockwise;
  r.first_line = first, r.last_line = last, r.left_col = left, r.right_col = right;
  return r;
}

}
