// Picture to BGRA: the fixed-point Y'CbCr conversion shared by every video decoder.
#include "media/convert.h"

#include <cmath>
#include <cstring>

#include "base/cpu.h"
#include "media/decode.h"

namespace media {

Bgra_Factors bgra_factors(int matrix, int height, int full_range) {
  double kr = 0.299, kb = 0.114;  // BT.601, and every code not named below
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

// Pixels converted per step: the chroma terms of a step are spread to one per pixel first, so that
// the loop over the pixels reads every array in order (and the compiler can run it on vectors).
constexpr int STEP = 256;

inline uint32_t clamp_byte(int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// One row. Sample is uint8_t or uint16_t; `down` brings a sample to 8 bits.
template <typename Sample>
[[gnu::always_inline]] inline void convert_row(const Sample *__restrict y, const Sample *__restrict u,
                                               const Sample *__restrict v, int shift_x, int down, int width,
                                               int y_offset, const Bgra_Factors &f, uint8_t *__restrict out) {
  int blue[STEP + 1], green[STEP + 1], red[STEP + 1];
  for (int x0 = 0; x0 < width; x0 += STEP) {
    int n = width - x0 < STEP ? width - x0 : STEP;
    if (!u) {
      for (int i = 0; i < n; i++) blue[i] = green[i] = red[i] = 0;  // grey
    } else if (shift_x) {
      // Each chroma sample covers two pixels (x0 is even).
      const Sample *cu = u + (x0 >> 1), *cv = v + (x0 >> 1);
      for (int j = 0; j < (n + 1) / 2; j++) {
        int cb = (int(cu[j]) >> down) - 128, cr = (int(cv[j]) >> down) - 128;
        int b = f.cb_blue * cb, g = -f.cr_green * cr - f.cb_green * cb, r = f.cr_red * cr;
        blue[2 * j] = blue[2 * j + 1] = b;
        green[2 * j] = green[2 * j + 1] = g;
        red[2 * j] = red[2 * j + 1] = r;
      }
    } else {
      for (int i = 0; i < n; i++) {
        int cb = (int(u[x0 + i]) >> down) - 128, cr = (int(v[x0 + i]) >> down) - 128;
        blue[i] = f.cb_blue * cb;
        green[i] = -f.cr_green * cr - f.cb_green * cb;
        red[i] = f.cr_red * cr;
      }
    }
    const Sample *row = y + x0;
    uint8_t *px = out + ptrdiff_t(x0) * 4;
    for (int i = 0; i < n; i++) {
      int ys = ((int(row[i]) >> down) - y_offset) * f.luma + 32768;
      // Blue, green, red, alpha as one little-endian word.
      uint32_t word = clamp_byte((ys + blue[i]) >> 16) | clamp_byte((ys + green[i]) >> 16) << 8 |
                      clamp_byte((ys + red[i]) >> 16) << 16 | 0xff000000u;
      std::memcpy(px + ptrdiff_t(i) * 4, &word, 4);
    }
  }
}

using Row8 = void (*)(const uint8_t *, const uint8_t *, const uint8_t *, int, int, int, int, const Bgra_Factors &,
                      uint8_t *);
using Row16 = void (*)(const uint16_t *, const uint16_t *, const uint16_t *, int, int, int, int, const Bgra_Factors &,
                       uint8_t *);

void row8(const uint8_t *y, const uint8_t *u, const uint8_t *v, int sx, int down, int w, int off, const Bgra_Factors &f,
          uint8_t *out) {
  convert_row(y, u, v, sx, down, w, off, f, out);
}
void row16(const uint16_t *y, const uint16_t *u, const uint16_t *v, int sx, int down, int w, int off,
           const Bgra_Factors &f, uint8_t *out) {
  convert_row(y, u, v, sx, down, w, off, f, out);
}
#if defined(__x86_64__)
// Where the processor has it, eight pixels a step instead of four.
[[gnu::target("avx2")]] void row8_avx2(const uint8_t *y, const uint8_t *u, const uint8_t *v, int sx, int down, int w,
                                       int off, const Bgra_Factors &f, uint8_t *out) {
  convert_row(y, u, v, sx, down, w, off, f, out);
}
[[gnu::target("avx2")]] void row16_avx2(const uint16_t *y, const uint16_t *u, const uint16_t *v, int sx, int down,
                                        int w, int off, const Bgra_Factors &f, uint8_t *out) {
  convert_row(y, u, v, sx, down, w, off, f, out);
}
#endif

}  // namespace

void orvex_picture_to_bgra(const Picture *p, uint8_t *dst, int stride) {
  Bgra_Factors f = bgra_factors(p->matrix, p->height, p->full_range);
  int y_offset = p->full_range ? 0 : 16;
  bool grey = !p->u || !p->v;
  Row8 r8 = row8;
  Row16 r16 = row16;
#if defined(__x86_64__)
  if (base::cpu_features().avx2) {
    r8 = row8_avx2;
    r16 = row16_avx2;
  }
#endif
  for (int r = 0; r < p->height; r++) {
    uint8_t *out = dst + ptrdiff_t(r) * stride;
    const uint8_t *y = p->y + ptrdiff_t(r) * p->y_stride;
    const uint8_t *u = grey ? nullptr : p->u + ptrdiff_t(r >> p->shift_y) * p->u_stride;
    const uint8_t *v = grey ? nullptr : p->v + ptrdiff_t(r >> p->shift_y) * p->v_stride;
    if (p->depth > 8)
      r16(reinterpret_cast<const uint16_t *>(y), reinterpret_cast<const uint16_t *>(u),
          reinterpret_cast<const uint16_t *>(v), p->shift_x, p->depth - 8, p->width, y_offset, f, out);
    else
      r8(y, u, v, p->shift_x, 0, p->width, y_offset, f, out);
  }
}

}  // namespace media
