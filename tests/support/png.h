// A PNG image of a given size and pixel format, every byte 0x80, for icon atlases in tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <png.h>
#include <vector>

namespace test_support {

inline std::vector<uint8_t> make_png(int w, int h, uint32_t format = PNG_FORMAT_RGBA) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(w);
  img.height = png_uint_32(h);
  img.format = format;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(img), 0x80);
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&img, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, pixels.data(), 0, nullptr))
    out.clear();
  out.resize(size);
  return out;
}

}
