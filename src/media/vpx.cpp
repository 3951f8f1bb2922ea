// VP8 and VP9 through libvpx.
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <new>

#include "media/decode.h"

namespace media {

// Decodes VP8 or VP9 packets and hands out their pictures. After each decoded packet the caller
// fetches pictures until it gets 0; `iter` keeps the place between those calls. The planes belong
// to libvpx and hold only until the next decode or the close.
struct Vpx_Decoder {
  vpx_codec_ctx_t codec{};
  vpx_codec_iface_t *iface = nullptr;
  vpx_codec_iter_t iter = nullptr;
};

Vpx_Decoder *orvex_vpx_open(int vp9, int threads) {
  auto *d = new (std::nothrow) Vpx_Decoder;
  if (!d)
    return nullptr;
  vpx_codec_dec_cfg_t cfg{};
  cfg.threads = unsigned(threads > 0 ? threads : 1);
  vpx_codec_iface_t *iface = vp9 ? vpx_codec_vp9_dx() : vpx_codec_vp8_dx();
  d->iface = iface;
  if (vpx_codec_dec_init(&d->codec, iface, &cfg, 0) != VPX_CODEC_OK) {
    delete d;
    return nullptr;
  }
  return d;
}

// Answers 0 when decoded, −1 on an error and −2 when the header asks for too large a picture.
int orvex_vpx_decode(Vpx_Decoder *d, const uint8_t *data, size_t size) {
  // libvpx starts a new round of pictures only from a null iterator.
  d->iter = nullptr;
  if (size > 0xffffffffu)
    return -1;
  // libvpx makes a frame of any size a header asks for: a key or intra-only frame's size is read
  // first (a VP8 frame changes size only there).
  vpx_codec_stream_info_t si{};
  si.sz = sizeof si;
  // A failed peek is no error here, and the packet still goes to the decoder. The product is taken
  // in 64 bits: 65536 × 65536 would wrap to 0 in 32.
  if (vpx_codec_peek_stream_info(d->iface, data, unsigned(size), &si) == VPX_CODEC_OK &&
      uint64_t(si.w) * si.h > MAX_FRAME_PIXELS)
    return -2;
  return vpx_codec_decode(&d->codec, data, unsigned(size), nullptr, 0) == VPX_CODEC_OK ? 0 : -1;
}

static int vpx_matrix(vpx_color_space_t space) {
  switch (space) {
  case VPX_CS_BT_601:
  case VPX_CS_SMPTE_170: return 6;
  case VPX_CS_BT_709: return 1;
  case VPX_CS_BT_2020: return 9;
  default:  // unknown, SMPTE 240, reserved, sRGB
    return 2;
  }
}

int orvex_vpx_picture(Vpx_Decoder *d, Picture *out) {
  vpx_image_t *img = vpx_codec_get_frame(&d->codec, &d->iter);
  if (!img)
    return 0;
  out->y = img->planes[0];
  out->u = img->planes[1];
  out->v = img->planes[2];
  out->y_stride = img->stride[0];
  out->u_stride = img->stride[1];
  out->v_stride = img->stride[2];
  out->width = int32_t(img->d_w);
  out->height = int32_t(img->d_h);
  out->shift_x = int32_t(img->x_chroma_shift);
  out->shift_y = int32_t(img->y_chroma_shift);
  // Only high-bit-depth images use `bit_depth`; the others are taken as 8 bits.
  out->depth = (img->fmt & VPX_IMG_FMT_HIGHBITDEPTH) ? int32_t(img->bit_depth) : 8;
  out->full_range = img->range == VPX_CR_FULL_RANGE ? 1 : 0;
  out->matrix = vpx_matrix(img->cs);
  return 1;
}

void orvex_vpx_close(Vpx_Decoder *d) {
  if (!d)
    return;
  vpx_codec_destroy(&d->codec);
  delete d;
}

}  // namespace media
