// Vorbis through libvorbis, and the Xiph lacing of Matroska's codec-private block.
#include <vorbis/codec.h>

#include <new>

#include "media/decode.h"

namespace media {

// Decodes Vorbis packets to interleaved float samples, and splits a codec-private block into the
// three Vorbis headers. The three headers must go in, in order, before any sound; the third sets
// up `dsp` and `block` and sets `ready`. Decoding, resetting and closing look at `ready`, since
// those two are unusable until then.
struct Vorbis_Decoder {
  vorbis_info info{};
  vorbis_comment comment{};
  vorbis_dsp_state dsp{};
  vorbis_block block{};
  int headers = 0;
  bool ready = false;
};

Vorbis_Decoder *orvex_vorbis_open() {
  auto *d = new (std::nothrow) Vorbis_Decoder;
  if (!d)
    return nullptr;
  vorbis_info_init(&d->info);
  vorbis_comment_init(&d->comment);
  return d;
}

static ogg_packet packet_of(const uint8_t *packet, size_t size) {
  ogg_packet op{};
  op.packet = const_cast<unsigned char *>(packet);
  op.bytes = long(size);
  op.granulepos = -1;
  return op;
}

// Answers 1 while more headers are needed, 0 once the third has made the decoder ready, and −1 for
// a bad header or one that comes after that.
int orvex_vorbis_header(Vorbis_Decoder *d, const uint8_t *packet, size_t size) {
  ogg_packet op = packet_of(packet, size);
  op.b_o_s = d->headers == 0 ? 1 : 0;
  op.packetno = d->headers;
  if (d->ready || vorbis_synthesis_headerin(&d->info, &d->comment, &op) != 0)
    return -1;
  d->headers++;
  if (d->headers < 3)
    return 1;
  if (vorbis_synthesis_init(&d->dsp, &d->info) != 0)
    return -1;
  vorbis_block_init(&d->dsp, &d->block);
  d->ready = true;
  return 0;
}

void orvex_vorbis_info(const Vorbis_Decoder *d, int *sample_rate, int *channels) {
  *sample_rate = int(d->info.rate);
  *channels = d->info.channels;
}

// Answers the frames written; `samples` must hold `max_frames` times the channel count. The first
// packet after opening or a reset gives none, since Vorbis overlaps each block with the one
// before.
int orvex_vorbis_decode(Vorbis_Decoder *d, const uint8_t *packet, size_t size, float *samples, int max_frames) {
  if (!d->ready || max_frames <= 0)
    return 0;
  ogg_packet op = packet_of(packet, size);
  op.packetno = 3;
  if (vorbis_synthesis(&d->block, &op) == 0)
    vorbis_synthesis_blockin(&d->dsp, &d->block);
  int channels = d->info.channels;
  int written = 0;
  float **pcm = nullptr;
  while (written < max_frames) {
    int available = vorbis_synthesis_pcmout(&d->dsp, &pcm);
    if (available <= 0)
      break;
    int take = available < max_frames - written ? available : max_frames - written;
    // libvorbis gives one array per channel. In stereo, frame 5 of channel 1 goes to samples[11].
    for (int f = 0; f < take; f++)
      for (int c = 0; c < channels; c++) samples[ptrdiff_t(written + f) * channels + c] = pcm[c][f];
    // Without this, the next turn would be given the same frames again.
    vorbis_synthesis_read(&d->dsp, take);
    written += take;
  }
  return written;
}

void orvex_vorbis_reset(Vorbis_Decoder *d) {
  if (d->ready)
    vorbis_synthesis_restart(&d->dsp);
}

void orvex_vorbis_close(Vorbis_Decoder *d) {
  if (!d)
    return;
  if (d->ready) {
    vorbis_block_clear(&d->block);
    vorbis_dsp_clear(&d->dsp);
  }
  vorbis_comment_clear(&d->comment);
  // The info goes last, because the synthesis state refers to it.
  vorbis_info_clear(&d->info);
  delete d;
}

// The packets point into `data`, which must outlive them.
int orvex_xiph_headers(const uint8_t *data, size_t size, const uint8_t *packets[3], size_t sizes[3]) {
  if (size < 2 || data[0] != 2)
    return -1;
  size_t pos = 1;
  for (int i = 0; i < 2; i++) {
    size_t n = 0;
    for (;;) {
      if (pos >= size)
        return -1;  // the block ends inside the lacing
      uint8_t b = data[pos++];
      // A size is a sum of bytes that ends at the first one below 255: 255, 45 is 300, and 255, 0
      // is 255.
      n += b;
      if (b != 255)
        break;
    }
    sizes[i] = n;
  }
  // Subtracting step by step keeps the unsigned sizes from wrapping.
  if (sizes[0] > size - pos || sizes[1] > size - pos - sizes[0])
    return -1;
  packets[0] = data + pos;
  packets[1] = packets[0] + sizes[0];
  packets[2] = packets[1] + sizes[1];
  sizes[2] = size - pos - sizes[0] - sizes[1];
  return 0;
}

}  // namespace media
