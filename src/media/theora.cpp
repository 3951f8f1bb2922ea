// Theora through libtheora's decoder interface.
#include <theora/theoradec.h>

#include <new>

#include "media/decode.h"

namespace media {

// Turns Theora packets into pictures. Header packets fill `info`, `comment` and `setup`; the first
// frame packet then makes the decoder from them, so the headers must come first. Pictures point
// into the decoder's own planes and hold only until the next packet or the close. The granule
// functions need just the header fields.
struct Theora_Decoder {
  th_info info{};
  th_comment comment{};
  th_setup_info *setup = nullptr;
  th_dec_ctx *decoder = nullptr;
  int headers = 0;
};

Theora_Decoder *orvex_theora_open() {
  auto *d = new (std::nothrow) Theora_Decoder;
  if (!d)
    return nullptr;
  th_info_init(&d->info);
  th_comment_init(&d->comment);
  return d;
}

// Header packets have the top bit of their first byte set. Answers 1 for a header taken, 0 for an
// empty or frame packet, which is left unread, and −1 for a bad header.
int orvex_theora_header(Theora_Decoder *d, const uint8_t *packet, size_t size) {
  if (size == 0 || !(packet[0] & 0x80))
    return 0;
  ogg_packet op{};
  op.packet = const_cast<unsigned char *>(packet);
  op.bytes = long(size);
  // libtheora accepts the first header only when it is marked as the beginning of the stream.
  op.b_o_s = d->headers == 0 ? 1 : 0;
  op.granulepos = -1;
  op.packetno = d->headers;
  if (th_decode_headerin(&d->info, &d->comment, &d->setup, &op) < 0)
    return -1;
  d->headers++;
  return 1;
}

int orvex_theora_decode(Theora_Decoder *d, const uint8_t *packet, size_t size, Picture *out) {
  if (!d->decoder) {
    if (!d->setup)
      return -1;
    d->decoder = th_decode_alloc(&d->info, d->setup);
    if (!d->decoder)
      return -1;
  }
  ogg_packet op{};
  op.packet = const_cast<unsigned char *>(packet);
  op.bytes = long(size);
  op.granulepos = -1;
  op.packetno = 0;
  // A repeated frame is a positive result, not an error, and gives the previous picture again.
  if (th_decode_packetin(d->decoder, &op, nullptr) < 0)
    return -1;
  th_ycbcr_buffer planes;
  if (th_decode_ycbcr_out(d->decoder, planes) != 0)
    return -1;
  int sx = d->info.pixel_fmt == TH_PF_444 ? 0 : 1;
  int sy = d->info.pixel_fmt == TH_PF_420 ? 1 : 0;
  ptrdiff_t px = d->info.pic_x, py = d->info.pic_y;
  // The pointers skip to the visible area inside the coded frame. In 4:2:0, an offset of 16 in
  // luma is 8 in chroma.
  out->y = planes[0].data + py * planes[0].stride + px;
  out->u = planes[1].data + (py >> sy) * planes[1].stride + (px >> sx);
  out->v = planes[2].data + (py >> sy) * planes[2].stride + (px >> sx);
  out->y_stride = planes[0].stride;
  out->u_stride = planes[1].stride;
  out->v_stride = planes[2].stride;
  out->width = int32_t(d->info.pic_width);
  out->height = int32_t(d->info.pic_height);
  out->shift_x = sx;
  out->shift_y = sy;
  out->depth = 8;
  out->full_range = 0;
  out->matrix = 6;
  return 1;
}

double orvex_theora_fps(const Theora_Decoder *d) {
  if (d->info.fps_denominator == 0)
    return 0;
  return double(d->info.fps_numerator) / double(d->info.fps_denominator);
}

double orvex_theora_time(const Theora_Decoder *d, int64_t granule) {
  if (granule < 0 || d->info.fps_numerator == 0)
    return -1;
  int shift = d->info.keyframe_granule_shift;
  // The upper bits count frames to the key frame, the lower ones those since. With shift 6,
  // granule 7685 is 120 + 5 = 125; less 1 that is 124, or 4.96 s at 25 fps.
  int64_t frame = (granule >> shift) + (granule & ((int64_t(1) << shift) - 1));
  // Streams after 3.2.0 count frames from 1.
  const th_info &i = d->info;
  if (i.version_major > 3 || (i.version_major == 3 && i.version_minor > 2) ||
      (i.version_major == 3 && i.version_minor == 2 && i.version_subminor > 0))
    frame -= 1;
  return double(frame) * double(i.fps_denominator) / double(i.fps_numerator);
}

int64_t orvex_theora_keyframe(const Theora_Decoder *d, int64_t granule) {
  if (granule < 0)
    return -1;
  int shift = d->info.keyframe_granule_shift;
  // Clearing the low bits leaves the key frame's own granule: 7685 becomes 7680 with shift 6.
  return (granule >> shift) << shift;
}

void orvex_theora_close(Theora_Decoder *d) {
  if (!d)
    return;
  if (d->decoder)
    th_decode_free(d->decoder);
  th_setup_free(d->setup);
  th_comment_clear(&d->comment);
  th_info_clear(&d->info);
  delete d;
}

}  // namespace media
