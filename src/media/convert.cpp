// Picture to BGRA: the fixed-point Y'CbCr conversion shared by every video decoder.
#include "media/convert.h"

#include <cmath>

#include "media/decode.h"

namespace media {

Bgra_Factors bgra_factors(int matrix, int height, int full_range) {
  double kr = 0.299, kb = 0.114; // BT.601, and every code not named below
  if (matrix == 9 || matrix == 10) {
    kr = 0.2627;
    kb = 0.0593;
  } else if (matrix == 1 || (matrix == 2 && height > 719)) {
    kr = 0.2126;
    kb = 0.0722;
  }
  double g = full_range ? 2.0 : 255.0 / 112.0;
  double kg = 1.0 - kr - kb;
  auto fixed = [](double v) { return int(std::lround(v * 65536.0)); };
  Bgra_Factors f;
  f.luma = full_range ? 65536 : fixed(255.0 / 219.0);
  f.cr_red = fixed((1 - kr) * g);
  f.cb_blue = fixed((1 - kb) * g);
  f.cb_green = fixed(kb * (1 - kb) * g / kg);
  f.cr_green = fixed(kr * (1 - kr) * g / kg);
  return f;
}

namespace {

inline uint8_t clamp_byte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// One row; Sample is uint8_t or uint16_t, `down` the shift that brings a sample to 8 bits.
template <typename Sample>
void convert_row(const Sample *y, const Sample *u, const Sample *v, int shift_x, int down, int width,
                 int y_offset, const Bgra_Factors &f, uint8_t *out) {
  for (int c = 0; c < width; c++) {
    int ys = ((int(y[c]) >> down) - y_offset) * f.luma + 32768;
    int cb = 0, cr = 0;
    if (u) {
      cb = (int(u[c >> shift_x]) >> down) - 128;
      cr = (int(v[c >> shift_x]) >> down) - 128;
    }
    out[4 * c + 0] = clamp_byte((ys + f.cb_blue * cb) >> 16);
    out[4 * c + 1] = clamp_byte((ys - f.cr_green * cr - f.cb_green * cb) >> 16);
    out[4 * c + 2] = clamp_byte((ys + f.cr_red * cr) >> 16);
    out[4 * c + 3] = 255;
  }
}

} // namespace

void orvex_picture_to_bgra(const Picture *p, uint8_t *dst, int stride) {
  Bgra_Factors f = bgra_factors(p->matrix, p->height, p->full_range);
  int y_offset = p->full_range ? 0 : 16;
  bool grey = !p->u || !p->v;
  for (int r = 0; r < p->height; r++) {
    uint8_t *out = dst + ptrdiff_t(r) * stride;
    const uint8_t *y = p->y + ptrdiff_t(r) * p->y_stride;
    const uint8_t *u = grey ? nullptr : p->u + ptrdiff_t(r >> p->shift_y) * p->u_stride;
    const uint8_t *v = grey ? nullptr : p->v + ptrdiff_t(r >> p->shift_y) * p->v_stride;
    if (p->depth > 8)
      convert_row(reinterpret_cast<const uint16_t *>(y), reinterpret_cast<const uint16_t *>(u),
                  reinterpret_cast<const uint16_t *>(v), p->shift_x, p->depth - 8, p->width, y_offset, f, out);
    else
      convert_row(y, u, v, p->shift_x, 0, p->width, y_offset, f, out);
  }
}

} // namespace media
