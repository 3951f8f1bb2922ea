// libFuzzer harness for the drawing-scene converter: any bytes, light or dark, convert to the same
// well-formed document twice, or fail with nothing. Built only by `make fuzz` (clang).
#include <cstdio>
#include <cstdlib>

#include "svg_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const std::string broken =
      svg_invariants::check(std::string_view(reinterpret_cast<const char *>(data) + 1, size - 1), data[0] & 1);
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
