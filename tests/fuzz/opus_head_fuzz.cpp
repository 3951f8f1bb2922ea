// libFuzzer harness for the Opus identification header: any bytes give no decoder, or one of 1 to
// 255 channels that decodes the rest of the input as a packet without writing past the room it
// was given. Built only by `make fuzz` (clang).
#include <cstdlib>
#include <vector>

#include "media/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int channels = 0, pre_skip = 0;
  size_t head = size < 64 ? size : 64;
  media::Opus_Decoder *d = media::orvex_opus_open(data, head, &channels, &pre_skip);
  if (!d)
    return 0;
  if (channels < 1 || channels > 255 || pre_skip < 0 || pre_skip > 65535)
    std::abort();
  std::vector<float> room(size_t(960) * size_t(channels));
  int n = media::orvex_opus_decode(d, data + head, size - head, room.data(), 960);
  if (n < 0 || n > 960)
    std::abort();
  media::orvex_opus_close(d);
  return 0;
}
