// SVG text (and the other bytes vector_render takes) at a small scale: a picture is either refused or
// comes with the size its frame and scale say.
#include "platform/bitmap.h"
#include "platform/vector.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  const platform::Vector_Render r = platform::vector_render(bytes, 0.5);
  if (!r.ok && !r.picture.pixels.empty())
    std::abort();
  if (!r.picture.pixels.empty() && r.picture.pixels.size() != size_t(r.picture.width) * size_t(r.picture.height) * 4)
    std::abort();
  return 0;
}
