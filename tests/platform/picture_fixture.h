// Pictures in tests: the reference programs (ImageMagick's convert, pdftoppm, rsvg-convert) run
// for real on files made in a temporary folder, their pixels read back, and pictures compared.
#pragma once
#include "platform/image.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace picture_fixture {

struct Run {
  std::string out;
  int status = -1;
};

// Runs a shell command (its own paths quoted by the caller) and takes its standard output.
inline Run sh(const std::string &command) {
  Run r;
  FILE *p = popen(("(" + command + ") 2>/dev/null").c_str(), "r");
  if (!p)
    return r;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

inline std::string quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// ImageMagick's straight RGBA of `spec` (a file, `file[N]`, or a file with options before the
// output), when it has w × h pixels.
inline std::optional<platform::Picture> convert_rgba(const std::string &spec, int w, int h,
                                                     const std::string &options = "") {
  Run r = sh("convert " + spec + " " + options + " -depth 8 rgba:-");
  if (r.status != 0 || r.out.size() != size_t(w) * size_t(h) * 4)
    return std::nullopt;
  platform::Picture p;
  p.width = w;
  p.height = h;
  p.pixels.assign(r.out.begin(), r.out.end());
  return p;
}

// A binary PPM or PAM (P6 or P7 RGB_ALPHA) as RGBA.
inline std::optional<platform::Picture> read_netpbm(const std::string &bytes) {
  platform::Picture p;
  if (bytes.rfind("P6", 0) == 0) {
    int w = 0, h = 0, max = 0, used = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255)
      return std::nullopt;
    const size_t at = size_t(used) + 1;
    if (bytes.size() < at + size_t(w) * size_t(h) * 3)
      return std::nullopt;
    p.width = w;
    p.height = h;
    p.pixels.resize(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < size_t(w) * size_t(h); i++) {
      for (int c = 0; c < 3; c++) p.pixels[i * 4 + c] = uint8_t(bytes[at + i * 3 + c]);
      p.pixels[i * 4 + 3] = 255;
    }
    return p;
  }
  return std::nullopt;
}

struct Difference {
  int max = 0;           // the largest difference of one channel (transparent pixels' colours aside)
  double mean = 0;       // the mean difference over every channel
  size_t differing = 0;  // pixels that differ at all
};

inline Difference compare(const platform::Picture &a, const platform::Picture &b) {
  Difference d;
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) {
    d.max = 256;
    return d;
  }
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); i += 4) {
    bool differs = false;
    // The colour of a transparent pixel means nothing.
    const int channels = a.pixels[i + 3] == 0 && b.pixels[i + 3] == 0 ? 0 : 4;
    for (int c = 0; c < channels; c++) {
      const int v = std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c]));
      d.max = std::max(d.max, v);
      sum += v;
      differs = differs || v;
    }
    d.differing += differs;
  }
  d.mean = a.pixels.empty() ? 0 : sum / double(a.pixels.size());
  return d;
}

// A baseline JPEG of w × h written row by row (a picture larger than any the tests could hold):
// colours that change every 64 pixels.
// A 1-bit grey PNG of w × h pixels (w a multiple of 8): every byte of row `y` is row_byte(y), a
// bit of 1 white. Cheap to write at any size (a row is one call and one fill: a call a byte took
// seconds in the sanitizer builds' unoptimised test code).
inline bool write_bilevel_png(const std::string &path, int w, int h, const std::function<uint8_t(int y)> &row_byte) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
    return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(size_t(w) / 8);
  for (int y = 0; y < h; y++) {
    std::fill(row.begin(), row.end(), row_byte(y));
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
}

inline void write_jpeg(const std::string &path, int w, int h, int quality = 50) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
    return;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  // Red follows x, green y (the same along a row), blue is constant: a row is written whole once
  // and then only its green bytes, every 64 rows. Byte by byte, the sanitizer builds' unoptimised
  // test code took longer to make the large pictures than the code under test took to read them.
  std::vector<uint8_t> row(size_t(w) * 3);
  uint8_t *const px = row.data();
  for (int x = 0; x < w; x++) {
    px[size_t(x) * 3] = uint8_t(x >> 6);
    px[size_t(x) * 3 + 2] = 128;
  }
  for (int y = 0; y < h; y++) {
    if (y % 64 == 0)
      for (int x = 0; x < w; x++) px[size_t(x) * 3 + 1] = uint8_t(y >> 6);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  fclose(f);
}

struct Page_Spec {
  double width, height;
  std::vector<std::string> lines;
};

// A PDF made with cairo: each page's lines in black 14-point text from (40, 60) down, and a grey box.
inline void make_pdf(const std::string &path, const std::vector<Page_Spec> &pages) {
  cairo_surface_t *s = cairo_pdf_surface_create(path.c_str(), pages[0].width, pages[0].height);
  cairo_t *cr = cairo_create(s);
  for (const Page_Spec &p : pages) {
    cairo_pdf_surface_set_size(s, p.width, p.height);
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    cairo_rectangle(cr, p.width - 120, 20, 100, 50);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 14);
    double y = 60;
    for (const std::string &line : p.lines) {
      cairo_move_to(cr, 40, y);
      cairo_show_text(cr, line.c_str());
      y += 20;
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

}
