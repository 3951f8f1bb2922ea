// Pictures written as PNG files in memory, for the clipboard: 8-bit RGBA, no interlacing.
#include "platform/image.h"

#include <png.h>

#include <csetjmp>

namespace platform {

namespace {

// libpng hands over the encoded file in pieces; the io pointer is the string that png_encode
// registered, so each piece lands behind the one before.
void append_bytes(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), n);
}

// Given because libpng replaces a null flush function with its default, which would treat the
// string as a C file.
void no_flush(png_structp) {}

}

std::string png_encode(const Picture &picture) {
  // The row loop reads width * height * 4 bytes, so a 2 by 3 picture needs at least 24; a longer
  // buffer passes and its tail is ignored.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() < size_t(picture.width) * size_t(picture.height) * 4)
    return {};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png)
    return {};
  png_infop info = png_create_info_struct(png);
  std::string out;
  // An error in a later libpng call jumps back here with a nonzero value, and the part already
  // written is dropped. The string is built before this point so that no jump crosses its
  // construction.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return {};
  }
  png_set_write_fn(png, &out, append_bytes, no_flush);
  // Speed before size: a copy is made while the user waits.
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t row = size_t(picture.width) * 4;
  for (int y = 0; y < picture.height; y++)
    png_write_row(png, const_cast<png_bytep>(picture.pixels.data() + size_t(y) * row));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}
