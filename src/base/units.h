// Units that cannot be mixed: a byte offset into a text, a zero-based line, a byte column (bytes
// from a line's start), a visual column (screen cells: tabs to their stops, wide characters two)
// and a UTF-16 column (what language servers count). Each is a small type around an int64_t that
// compiles to the bare number, but passing one for another, or a bare number for one, does not
// compile: the value goes in and comes out by name (`Line(n)`, `line.value`). Conversions that
// need the text are procedures of the package that has it (editor::visual_column and back).
#pragma once
#include <compare>
#include <cstdint>

namespace base {

template <class Tag> struct Unit {
  int64_t value = 0;

  constexpr Unit() = default;
  constexpr explicit Unit(int64_t v) : value(v) {}
  friend constexpr auto operator<=>(Unit, Unit) = default;
  friend constexpr bool operator==(Unit, Unit) = default;
  friend constexpr Unit operator+(Unit a, Unit b) { return Unit(a.value + b.value); }
  friend constexpr Unit operator-(Unit a, Unit b) { return Unit(a.value - b.value); }
  constexpr Unit &operator+=(Unit b) { return value += b.value, *this; }
  constexpr Unit &operator-=(Unit b) { return value -= b.value, *this; }
  constexpr Unit &operator++() { return ++value, *this; }
  constexpr Unit &operator--() { return --value, *this; }
};

using Byte_Offset = Unit<struct Byte_Offset_Unit>;
using Line = Unit<struct Line_Unit>;
using Byte_Column = Unit<struct Byte_Column_Unit>;
using Visual_Column = Unit<struct Visual_Column_Unit>;
using Utf16_Column = Unit<struct Utf16_Column_Unit>;

}
