// libFuzzer harness for the Xiph lacing splitter: the three packets it gives lie inside the block,
// back to back up to its end. Built only by `make fuzz` (clang).
#include <cstdlib>

#include "media/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint8_t *packets[3];
  size_t sizes[3];
  int r = media::orvex_xiph_headers(data, size, packets, sizes);
  if (r == -1)
    return 0;
  if (r != 0 || packets[0] < data || packets[1] != packets[0] + sizes[0] || packets[2] != packets[1] + sizes[1] ||
      packets[2] + sizes[2] != data + size)
    std::abort();
  return 0;
}
