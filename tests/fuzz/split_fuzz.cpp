// libFuzzer harness for the SQL statement splitter: any bytes split into spans that stay inside
// the text and keep their order. Built only by `make fuzz` (clang).
#include <cstdio>
#include <cstdlib>

#include "split_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string broken = split_invariants::check(std::string_view(reinterpret_cast<const char *>(data), size));
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
