// PNG through libpng, row by row, so that a picture larger than the budget is scaled while it is
// read. The orientation comes from an eXIf chunk. (Debian's libpng reads no APNG animation: an
// animated PNG shows its default image.)
#include "platform/image_codec.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace platform::codec {

namespace {

struct Png_Reader {
  std::string_view bytes;
  size_t at = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;

  ~Png_Reader() {
    if (png)
      png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

void png_read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto *r = static_cast<Png_Reader *>(png_get_io_ptr(png));
  if (n > r->bytes.size() - r->at)
    png_error(png, "truncated");
  std::memcpy(out, r->bytes.data() + r->at, n);
  r->at += n;
}

void png_quiet_warning(png_structp, png_const_charp) {}
void png_quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

bool png_start(Png_Reader &r, std::string_view bytes) {
  r.bytes = bytes;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
  if (!r.png)
    return false;
  r.info = png_create_info_struct(r.png);
  if (!r.info)
    return false;
  png_set_read_fn(r.png, &r, png_read_bytes);
  // Checksums stay checked; a file may declare up to the format's own limit of rows and columns,
  // since nothing here holds more than the budget of them at once.
  png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
  png_set_chunk_malloc_max(r.png, 64u << 20);
  return true;
}

// Reads the header (inside the caller's setjmp).
void png_header(Png_Reader &r, Frame_Info &f) {
  png_read_info(r.png, r.info);
  f.width = int(png_get_image_width(r.png, r.info));
  f.height = int(png_get_image_height(r.png, r.info));
  png_bytep exif = nullptr;
  png_uint_32 exif_size = 0;
  if (png_get_eXIf_1(r.png, r.info, &exif_size, &exif) && exif && exif_size)
    f.orientation = exif_orientation(std::string_view(reinterpret_cast<const char *>(exif), exif_size));
}

bool png_frames_in(Png_Reader &r, std::vector<Frame_Info> &frames) {
  if (setjmp(png_jmpbuf(r.png)))
    return false;
  Frame_Info f;
  png_header(r, f);
  frames.push_back(f);
  return f.width > 0 && f.height > 0;
}

// What a decode holds: kept outside the function that sets the jump point, whose own objects a
// jump from libpng would leave undestroyed.
struct Png_Work {
  Row_Scaler scaler;
  std::vector<uint8_t> row;
  std::optional<Picture> whole;
  std::vector<png_bytep> rows;
  bool reached = false;
  int added = 0;  // rows of a picture read row by row that reached the scaler
  bool row_by_row = false;
};

// Reads the header and asks for straight RGBA8 rows (inside the caller's setjmp); the number of
// passes, 0 when the rows would not be RGBA8.
int png_rgba_rows(Png_Reader &r, Frame_Info &f) {
  png_header(r, f);
  if (f.width <= 0 || f.height <= 0)
    return 0;
  png_set_expand(r.png);
  png_set_scale_16(r.png);
  png_set_gray_to_rgb(r.png);
  png_set_add_alpha(r.png, 0xff, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  if (png_get_rowbytes(r.png, r.info) != size_t(f.width) * 4)
    return 0;
  return passes;
}

bool png_decode_in(Png_Reader &r, Png_Work &k, int width, int height) {
  if (setjmp(png_jmpbuf(r.png)))
    return false;
  Frame_Info f;
  const int passes = png_rgba_rows(r, f);
  if (passes == 0)
    return false;
  // An interlaced picture comes in passes over the whole picture: only one within the budget can be
  // read so.
  if (passes > 1 && int64_t(f.width) * f.height > PIXEL_BUDGET)
    return false;
  if (!k.scaler.begin(f.width, f.height, width, height))
    return false;
  if (passes > 1) {
    k.whole = make_picture(f.width, f.height);
    if (!k.whole)
      return false;
    k.rows.resize(size_t(f.height));
    for (int y = 0; y < f.height; y++) k.rows[size_t(y)] = k.whole->pixels.data() + size_t(y) * size_t(f.width) * 4;
    png_read_image(r.png, k.rows.data());
    for (int y = 0; y < f.height; y++) k.scaler.add_row(k.rows[size_t(y)]);
  } else {
    k.row.resize(size_t(f.width) * 4);
    k.row_by_row = true;
    for (int y = 0; y < f.height; y++) {
      png_read_row(r.png, k.row.data(), nullptr);
      k.scaler.add_row(k.row.data());
      k.added++;
    }
  }
  k.reached = true;
  return true;
}

// Rows above the rectangle go through one row's memory; an interlaced picture, whose rows come in
// passes over the whole of it, is not read so.
bool png_region_in(Png_Reader &r, Png_Work &k, const Image_Rect &rect, int width, int height,
                   const std::function<bool()> &go) {
  if (setjmp(png_jmpbuf(r.png)))
    return false;
  Frame_Info f;
  if (png_rgba_rows(r, f) != 1)
    return false;
  if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 || rect.x > f.width - rect.width ||
      rect.y > f.height - rect.height || !k.scaler.begin(rect.width, rect.height, width, height))
    return false;
  k.row.resize(size_t(f.width) * 4);
  for (k.added = 0; k.added < rect.y + rect.height; k.added++) {
    if (go && k.added % 64 == 0 && !go())
      return false;
    png_read_row(r.png, k.row.data(), nullptr);
    if (k.added >= rect.y)
      k.scaler.add_row(k.row.data() + size_t(rect.x) * 4);
  }
  k.reached = true;
  return true;
}

}  // namespace

std::optional<Picture> png_decode_region(std::string_view bytes, Image_Rect rect, int width, int height,
                                         const std::function<bool()> &go) {
  Png_Reader r;
  Png_Work k;
  if (!png_start(r, bytes) || !png_region_in(r, k, rect, width, height, go) || !k.reached || !k.scaler.done())
    return std::nullopt;
  return k.scaler.take();
}

bool png_frames(std::string_view bytes, std::vector<Frame_Info> &frames) {
  Png_Reader r;
  return png_start(r, bytes) && png_frames_in(r, frames);
}

std::optional<Picture> png_decode(std::string_view bytes, int index, int width, int height) {
  if (index != 0)
    return std::nullopt;
  Png_Reader r;
  Png_Work k;
  if (!png_start(r, bytes) || !png_decode_in(r, k, width, height) || !k.reached || !k.scaler.done())
    return std::nullopt;
  return k.scaler.take();
}

std::optional<Picture> png_decode_partial(std::string_view bytes, int width, int height) {
  Png_Reader r;
  Png_Work k;
  if (!png_start(r, bytes) || png_decode_in(r, k, width, height) || !k.row_by_row || k.added == 0)
    return std::nullopt;
  // The rows that did not come are transparent.
  std::fill(k.row.begin(), k.row.end(), uint8_t(0));
  const int rows = int(png_get_image_height(r.png, r.info));
  for (int y = k.added; y < rows; y++) k.scaler.add_row(k.row.data());
  if (!k.scaler.done())
    return std::nullopt;
  return k.scaler.take();
}

}
