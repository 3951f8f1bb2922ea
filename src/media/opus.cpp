// Opus through libopus's multistream decoder, made from an Ogg Opus identification header.
#include <opus/opus_multistream.h>

#include <cstring>
#include <new>

#include "media/decode.h"

namespace media {

// Turns Opus packets into interleaved float samples at 48 kHz. Opening takes the channel count,
// gain and channel mapping from the header and builds one libopus decoder, which decoding and
// resetting share until close destroys it. The pre-skip is only reported: no samples are dropped
// here.
struct Opus_Decoder {
  OpusMSDecoder *decoder = nullptr;
  int channels = 0;
};

Opus_Decoder *orvex_opus_open(const uint8_t *head, size_t size, int *channels, int *pre_skip) {
  if (size < 19 || std::memcmp(head, "OpusHead", 8) != 0)
    return nullptr;
  int count = head[9];
  // Low byte first: bytes 56 and 1 give 56 + 256 = 312 samples.
  int skip = head[10] | (head[11] << 8);
  int16_t gain = int16_t(head[16] | (head[17] << 8));
  int family = head[18];
  int streams = 1, coupled = 0;
  // Channels past the table's end map to stream 0 rather than to bytes past the table.
  unsigned char mapping[255] = {0, 1};
  // Family 0 carries no mapping table: one stream, coupled for stereo, with the default mapping 0,
  // 1.
  if (family == 0) {
    coupled = count >= 2 ? 1 : 0;
  } else {
    // The table holds one byte per channel from offset 21, so 6 channels need 27 bytes.
    if (size < size_t(21 + count))
      return nullptr;
    streams = head[19];
    coupled = head[20];
    std::memcpy(mapping, head + 21, size_t(count));
  }
  int error = OPUS_OK;
  OpusMSDecoder *decoder = opus_multistream_decoder_create(48000, count, streams, coupled, mapping, &error);
  if (error != OPUS_OK || !decoder) {
    if (decoder)
      opus_multistream_decoder_destroy(decoder);
    return nullptr;
  }
  if (gain != 0)
    opus_multistream_decoder_ctl(decoder, OPUS_SET_GAIN(gain));
  auto *d = new (std::nothrow) Opus_Decoder;
  if (!d) {
    opus_multistream_decoder_destroy(decoder);
    return nullptr;
  }
  d->decoder = decoder;
  d->channels = count;
  *channels = count;
  *pre_skip = skip;
  return d;
}

int orvex_opus_decode(Opus_Decoder *d, const uint8_t *packet, size_t size, float *samples, int frame_size) {
  if (size > 0x7fffffff || frame_size <= 0)
    return 0;
  int n = opus_multistream_decode_float(d->decoder, packet, opus_int32(size), samples, frame_size, 0);
  // A packet libopus rejects counts as zero frames, so callers see no error code.
  return n < 0 ? 0 : n;
}

void orvex_opus_reset(Opus_Decoder *d) { opus_multistream_decoder_ctl(d->decoder, OPUS_RESET_STATE); }

void orvex_opus_close(Opus_Decoder *d) {
  if (!d)
    return;
  opus_multistream_decoder_destroy(d->decoder);
  delete d;
}

}  // namespace media
