#include "platform/vector.h"

#include "platform/bitmap.h"
#include "platform/font_layer.h"
#include "platform/image_codec.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

struct Svg {
  RsvgHandle *handle = nullptr;
  double width = 0, height = 0;
  Svg(std::string_view bytes, bool unlimited) {
    GInputStream *stream = g_memory_input_stream_new_from_data(bytes.data(), gssize(bytes.size()), nullptr);
    GError *error = nullptr;
    // No base file: references to other files are refused (see the header).
    handle = rsvg_handle_new_from_stream_sync(
        stream, nullptr, unlimited ? RSVG_HANDLE_FLAG_UNLIMITED : RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    g_object_unref(stream);
    g_clear_error(&error);
    if (!handle)
      return;
    rsvg_handle_set_dpi(handle, 96);
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
      // Width and height given in percentages or not at all: the view box's size.
      gboolean has_width = false, has_height = false, has_box = false;
      RsvgLength w, h;
      RsvgRectangle box;
      rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_box, &box);
      width = has_box ? box.width : 0;
      height = has_box ? box.height : 0;
    }
  }
  ~Svg() {
    if (handle)
      g_object_unref(handle);
  }
};

bool looks_like_svg(std::string_view b) {
  const size_t head = std::min<size_t>(b.size(), 4096);
  return b.substr(0, head).find("<svg") != std::string_view::npos;
}

// A raster picture drawn into the bitmap, filling it.
void draw_raster(Bitmap_Context &b, const Picture &p) {
  std::vector<uint8_t> argb(p.pixels.size());
  for (size_t i = 0; i < p.pixels.size(); i += 4) {
    const uint32_t a = p.pixels[i + 3];
    const uint32_t r = (p.pixels[i] * a + 127) / 255, g = (p.pixels[i + 1] * a + 127) / 255,
                   bl = (p.pixels[i + 2] * a + 127) / 255;
    const uint32_t v = a << 24 | r << 16 | g << 8 | bl;
    std::memcpy(argb.data() + i, &v, 4);
  }
  cairo_surface_t *s =
      cairo_image_surface_create_for_data(argb.data(), CAIRO_FORMAT_ARGB32, p.width, p.height, p.width * 4);
  cairo_save(b.context);
  cairo_scale(b.context, double(b.picture.width) / p.width, double(b.picture.height) / p.height);
  cairo_set_source_surface(b.context, s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(b.context), CAIRO_FILTER_GOOD);
  cairo_paint(b.context);
  cairo_restore(b.context);
  cairo_surface_destroy(s);
}

Vector_Render render_bytes(std::string_view bytes, double scale, const std::function<bool()> &go_on, bool own_markup) {
  auto stop = [&] { return go_on && !go_on(); };
  Vector_Render r;
  if (codec::sniff(bytes) && !looks_like_svg(bytes)) {
    Opened_Image image = image_open_bytes(std::string(bytes));
    if (!image.ok || image.frames[0].width <= 0 || image.frames[0].height <= 0)
      return r;
    r.frame = {image.frames[0].width, image.frames[0].height, 0};
    r.ok = true;
    if (!(scale > 0))
      return r;
    if (stop())
      return r;
    std::optional<Picture> p = image_decode(image.source.get(), 0);
    Bitmap_Context b = bitmap_context(r.frame.width, r.frame.height, scale);
    r.scale = b.scale;
    if (p && b.context && !stop()) {
      draw_raster(b, *p);
      r.picture = bitmap_finish(b);
    }
    return r;
  }
  Svg svg(bytes, own_markup);
  if (!svg.handle || !(svg.width > 0) || !(svg.height > 0) || !std::isfinite(svg.width) || !std::isfinite(svg.height))
    return r;
  r.frame = {int(std::min(2e9, std::ceil(svg.width))), int(std::min(2e9, std::ceil(svg.height))), 0};
  r.ok = true;
  if (!(scale > 0) || stop())
    return r;
  Bitmap_Context b = bitmap_context(svg.width, svg.height, scale);
  r.scale = b.scale;
  if (!b.context || stop())
    return r;
  const RsvgRectangle viewport = {0, 0, double(b.picture.width), double(b.picture.height)};
  GError *error = nullptr;
  rsvg_handle_render_document(svg.handle, b.context, &viewport, &error);
  g_clear_error(&error);
  r.picture = bitmap_finish(b);
  return r;
}

// Before the first picture of the process, on one thread: the drawing fonts made known to
// fontconfig (texts name them, and fontconfig must know them before librsvg first asks it), then
// one word drawn alone under the font layer's fontconfig lock. fontconfig makes process-wide tables
// on first use (the names of pattern objects, its locks), published through atomics of its own;
// made here, the renders that run at once afterwards, and the window's font lookups, only read
// them, ordered after this.
void prepare_text() {
  static std::once_flag once;
  std::call_once(once, [] {
    const Font_Layer &layer = font_layer();
    if (layer.use_drawing_fonts)
      layer.use_drawing_fonts();
    static std::mutex alone;  // without the font layer no other fontconfig call takes a lock
    std::lock_guard lock(layer.fontconfig_lock ? layer.fontconfig_lock() : alone);
    render_bytes(
        "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='8'><text y='6' font-size='6'>Aa 1</text></svg>", 1,
        {}, false);
  });
}

}  // namespace

Vector_Render vector_render(std::string_view bytes, double scale, const std::function<bool()> &go_on, bool own_markup) {
  prepare_text();
  return render_bytes(bytes, scale, go_on, own_markup);
}

}
