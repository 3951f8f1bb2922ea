// AV1 through dav1d. Finished pictures move from the library into a ring of 8 as soon as they are
// available; orvex_dav1d_picture hands them out one at a time and keeps the last one alive.
#include <dav1d/dav1d.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "media/decode.h"

namespace media {

namespace {
constexpr int RING = 8;
}

struct Dav1d_Decoder {
  Dav1dContext *context = nullptr;
  Dav1dPicture ring[RING]{};
  int head = 0;
  int count = 0;
  Dav1dPicture held{};
  bool holding = false;
};

Dav1d_Decoder *orvex_dav1d_open(int threads) {
  auto *d = new (std::nothrow) Dav1d_Decoder;
  if (!d)
    return nullptr;
  Dav1dSettings s;
  dav1d_default_settings(&s);
  s.n_threads = threads;
  s.max_frame_delay = 1;
  s.frame_size_limit = MAX_FRAME_PIXELS;
  if (dav1d_open(&d->context, &s) < 0) {
    delete d;
    return nullptr;
  }
  return d;
}

// Moves finished pictures into the ring until the library has none or the ring is full.
static void take_pictures(Dav1d_Decoder *d) {
  while (d->count < RING) {
    Dav1dPicture &slot = d->ring[(d->head + d->count) % RING];
    std::memset(&slot, 0, sizeof slot);
    if (dav1d_get_picture(d->context, &slot) < 0)
      return;
    d->count++;
  }
}

int orvex_dav1d_decode(Dav1d_Decoder *d, const uint8_t *data, size_t size) {
  Dav1dData buffer{};
  uint8_t *bytes = dav1d_data_create(&buffer, size);
  if (!bytes)
    return -1;
  std::memcpy(bytes, data, size);
  while (buffer.sz > 0) {
    int r = dav1d_send_data(d->context, &buffer);
    if (r == DAV1D_ERR(EAGAIN)) {
      if (d->count == RING)
        break;  // the rest of the packet is dropped
      take_pictures(d);
      continue;
    }
    if (r < 0) {
      dav1d_data_unref(&buffer);
      return -1;
    }
  }
  dav1d_data_unref(&buffer);
  take_pictures(d);
  return 0;
}

int orvex_dav1d_picture(Dav1d_Decoder *d, Picture *out) {
  if (d->holding) {
    dav1d_picture_unref(&d->held);
    d->holding = false;
  }
  if (d->count == 0)
    return 0;
  d->held = d->ring[d->head];
  d->head = (d->head + 1) % RING;
  d->count--;
  d->holding = true;
  const Dav1dPicture &p = d->held;
  out->y = static_cast<const uint8_t *>(p.data[0]);
  bool mono = p.p.layout == DAV1D_PIXEL_LAYOUT_I400;
  out->u = mono ? nullptr : static_cast<const uint8_t *>(p.data[1]);
  out->v = mono ? nullptr : static_cast<const uint8_t *>(p.data[2]);
  out->y_stride = int32_t(p.stride[0]);
  out->u_stride = int32_t(p.stride[1]);
  out->v_stride = int32_t(p.stride[1]);
  out->width = p.p.w;
  out->height = p.p.h;
  out->shift_x = p.p.layout == DAV1D_PIXEL_LAYOUT_I444 ? 0 : 1;
  out->shift_y = p.p.layout == DAV1D_PIXEL_LAYOUT_I420 ? 1 : 0;
  out->depth = p.p.bpc;
  out->full_range = p.seq_hdr ? p.seq_hdr->color_range : 0;
  out->matrix = p.seq_hdr ? int32_t(p.seq_hdr->mtrx) : 2;
  return 1;
}

void orvex_dav1d_flush(Dav1d_Decoder *d) {
  dav1d_flush(d->context);
  while (d->count > 0) {
    dav1d_picture_unref(&d->ring[d->head]);
    d->head = (d->head + 1) % RING;
    d->count--;
  }
}

void orvex_dav1d_close(Dav1d_Decoder *d) {
  if (!d)
    return;
  orvex_dav1d_flush(d);
  if (d->holding)
    dav1d_picture_unref(&d->held);
  dav1d_close(&d->context);
  delete d;
}

}  // namespace media
