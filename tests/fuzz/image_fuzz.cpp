// One image format's reader (IMAGE_FORMAT names it: png, jpeg, gif, webp, tiff, heif, avif, jxl) over
// any bytes: the frames it lists, each decoded the way image_decode does (a large picture through
// the scaler, to a size kept small here so that a run stays quick), at the size asked for.
#include "platform/image_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#define ORVEX_JOIN2(a, b) a##b
#define ORVEX_JOIN(a, b) ORVEX_JOIN2(a, b)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  namespace codec = platform::codec;
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  std::vector<codec::Frame_Info> frames;
  if (!codec::ORVEX_JOIN(IMAGE_FORMAT, _frames)(bytes, frames))
    return 0;
  for (size_t i = 0; i < frames.size() && i < 3; i++) {
    const codec::Frame_Info &f = frames[i];
    if (f.width <= 0 || f.height <= 0 || f.orientation < 1 || f.orientation > 8 || !(f.delay >= 0 || f.delay < 0))
      continue;
    int w = f.width, h = f.height;
    constexpr double LIMIT = 1 << 20;
    if (double(w) * h > LIMIT) {
      const double s = std::sqrt(LIMIT / (double(w) * h));
      w = std::max(1, int(w * s));
      h = std::max(1, int(h * s));
    }
    std::optional<platform::Picture> p = codec::ORVEX_JOIN(IMAGE_FORMAT, _decode)(bytes, int(i), w, h);
    if (p && (p->width != w || p->height != h || p->pixels.size() != size_t(w) * size_t(h) * 4))
      std::abort();
    if (p)
      codec::orient(std::move(*p), f.orientation);
  }
  return 0;
}
