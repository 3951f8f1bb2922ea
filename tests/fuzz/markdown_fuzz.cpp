// libFuzzer harness for the Markdown parser: any bytes, with each option setting, keep the parser's
// invariants. Built only by `make fuzz` (clang).
#include <cstdio>
#include <cstdlib>

#include "markdown_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  markdown::Options options{bool(data[0] & 1), bool(data[0] & 2)};
  std::string broken =
      markdown_invariants::check(std::string_view(reinterpret_cast<const char *>(data) + 1, size - 1), options);
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
