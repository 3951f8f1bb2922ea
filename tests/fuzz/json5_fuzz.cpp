// libFuzzer harness for the JSON5 reader: any bytes must parse without a crash, a hang or a broken
// invariant. Built only by `make fuzz` (clang).
#include <cstdio>
#include <cstdlib>
#include <memory_resource>

#include "config/json5.h"
#include "json5_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  config::Json5_Document d = config::parse(text);
  std::string broken = json5_invariants::check(d, text);
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  std::pmr::monotonic_buffer_resource mem;
  config::string_list(text, mem);
  return 0;
}
