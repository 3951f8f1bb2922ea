// A cell of a terminal by its place in the whole history: rows are numbered from the first line
// the terminal ever kept (lines dropped off the scrollback's top counted), so a row keeps its
// number while output scrolls it up.
#pragma once
#include <compare>
#include <cstdint>

namespace vt {

struct Point {
  int64_t row = 0;
  int col = 0;
  bool operator==(const Point &) const = default;
  auto operator<=>(const Point &) const = default;
};

}
