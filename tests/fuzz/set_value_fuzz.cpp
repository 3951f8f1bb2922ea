// libFuzzer harness for in-place settings editing: whatever the settings text, an accepted edit
// must give a text that reads without errors, holds the new value and keeps every other member.
// The input is the value text, a zero byte and the settings text; without a zero byte in the first
// 64 bytes the whole input is the settings text and the value is 16. Built only by `make fuzz`.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory_resource>

#include "set_value_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view input(reinterpret_cast<const char *>(data), size);
  std::string_view value = "16", text = input;
  size_t zero = input.substr(0, 64).find('\0');
  if (zero != std::string_view::npos) {
    value = input.substr(0, zero);
    text = input.substr(zero + 1);
  }
  static const char *const KEYS[] = {"editor.fontSize", "a", "[go]", "files.associations"};
  const char *key = KEYS[size % 4];
  std::pmr::monotonic_buffer_resource mem;
  config::Edited_Text e = config::set_value(text, key, value, mem);
  std::string broken = set_value_check::check(text, key, value, e);
  if (!broken.empty()) {
    std::fprintf(stderr, "set_value: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
