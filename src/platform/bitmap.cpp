/*
 * Fits a requested drawing size to the pixel limits, lends a picture's memory to cairo to draw
 * into, and converts the result to RGBA. The live count rises only once a cairo context is usable,
 * and falls when `bitmap_finish` or the destructor destroys it. A null `context` tells both that
 * there is nothing to count down.
 */
#include "platform/bitmap.h"

#include "platform/image_codec.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

namespace platform {

namespace {
std::atomic<int64_t> contexts_alive{0};
}

int64_t bitmap_contexts_alive() { return contexts_alive.load(); }

Bitmap_Size bitmap_size(double width, double height, double scale) {
  Bitmap_Size s;
  // Written as `!(width > 0)` so that NaN is caught too; the size stays 0 × 0, which
  // `bitmap_context` answers with no context.
  if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height) || !std::isfinite(scale)) {
    s.scale = scale;
    return s;
  }
  // Pixels grow with the square of the scale: a scale of 2 that asks for four times the budget
  // becomes 1.
  if (scale * width * height * scale > double(PIXEL_BUDGET))
    scale = std::sqrt(double(PIXEL_BUDGET) / (width * height));
  scale = std::min(scale, double(MAX_BITMAP_SIDE) / std::max(width, height));
  s.scale = scale;
  s.width = int(std::max(1.0, std::round(width * scale)));
  s.height = int(std::max(1.0, std::round(height * scale)));
  return s;
}

// The surface points into the picture's pixels, so moving the picture must leave their storage in
// place.
Bitmap_Context::Bitmap_Context(Bitmap_Context &&o) noexcept
    : scale(o.scale),
      picture(std::move(o.picture)),
      context(std::exchange(o.context, nullptr)),
      surface(std::exchange(o.surface, nullptr)) {}

Bitmap_Context &Bitmap_Context::operator=(Bitmap_Context &&o) noexcept {
  if (this != &o) {
    this->~Bitmap_Context();
    new (this) Bitmap_Context(std::move(o));
  }
  return *this;
}

Bitmap_Context::~Bitmap_Context() {
  if (context) {
    cairo_destroy(context);
    contexts_alive.fetch_sub(1);
  }
  if (surface)
    cairo_surface_destroy(surface);
  context = nullptr;
  surface = nullptr;
}

Bitmap_Context bitmap_context(double width, double height, double scale) {
  Bitmap_Context b;
  const Bitmap_Size s = bitmap_size(width, height, scale);
  b.scale = s.scale;
  if (s.width <= 0 || s.height <= 0 || s.scale <= 0)
    return b;
  // Rounding each side may take a picture scaled to the budget a few pixels past it.
  std::optional<Picture> p = codec::make_picture(s.width, s.height, int64_t(s.width) * s.height);
  if (!p)
    return b;
  b.picture = std::move(*p);
  b.surface =
      cairo_image_surface_create_for_data(b.picture.pixels.data(), CAIRO_FORMAT_ARGB32, s.width, s.height, s.width * 4);
  if (cairo_surface_status(b.surface) == CAIRO_STATUS_SUCCESS) {
    b.context = cairo_create(b.surface);
    if (cairo_status(b.context) == CAIRO_STATUS_SUCCESS) {
      contexts_alive.fetch_add(1);
      return b;
    }
    // Nulled because this context was never counted; `b`'s destructor still releases the surface.
    cairo_destroy(b.context);
    b.context = nullptr;
  }
  Bitmap_Context failed;
  failed.scale = b.scale;
  return failed;
}

Picture bitmap_finish(Bitmap_Context &b) {
  if (!b.context)
    return {};
  cairo_surface_flush(b.surface);
  cairo_destroy(b.context);
  contexts_alive.fetch_sub(1);
  cairo_surface_destroy(b.surface);
  b.context = nullptr;
  b.surface = nullptr;
  // cairo's pixels are 32-bit words A R G B, which lie in memory as B G R A on this machine.
  Picture p = std::move(b.picture);
  uint8_t *px = p.pixels.data();
  for (size_t i = 0, n = p.pixels.size() / 4; i < n; i++) {
    // The whole word is read before its bytes are overwritten: 0x80402010 becomes 40 20 10 80.
    uint32_t v;
    std::memcpy(&v, px + i * 4, 4);
    px[i * 4 + 0] = uint8_t(v >> 16);
    px[i * 4 + 1] = uint8_t(v >> 8);
    px[i * 4 + 2] = uint8_t(v);
    px[i * 4 + 3] = uint8_t(v >> 24);
  }
  unpremultiply(p);
  return p;
}

}
