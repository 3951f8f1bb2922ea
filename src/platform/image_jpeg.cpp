// JPEG through libjpeg-turbo. A picture above the budget is decoded at the smallest of the
// library's DCT scales (M/8) that still covers the thumbnail and scaled the rest of the way row by
// row, so that the full picture never exists. The orientation comes from the EXIF block (APP1).
#include "platform/image_codec.h"

#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace platform::codec {

namespace {

// A progressive file keeps all its coefficients while it is read; the library may take this much
// for them, and fails beyond it rather than taking what a picture the budget allows never needs.
constexpr long JPEG_MEMORY = 1024L << 20;

struct Jpeg_Error {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  bool take_early_end = false;  // a file that ends early is decoded as far as it goes
  bool ended_early = false;
};

void jpeg_fail(j_common_ptr c) { longjmp(reinterpret_cast<Jpeg_Error *>(c->err)->jump, 1); }

// A file that ends early or breaks off at a marker would be shown half grey: it counts as damaged,
// unless the caller takes an early end (the rest grey, as djpeg shows it).
void jpeg_message(j_common_ptr c, int level) {
  auto *e = reinterpret_cast<Jpeg_Error *>(c->err);
  if (level < 0 && e->take_early_end &&
      (c->err->msg_code == JWRN_JPEG_EOF || (e->ended_early && c->err->msg_code == JWRN_HIT_MARKER))) {
    // Past the end the library reads a made-up end marker, which the entropy decoder then meets.
    e->ended_early = true;
    return;
  }
  if (level < 0 && (c->err->msg_code == JWRN_JPEG_EOF || c->err->msg_code == JWRN_HIT_MARKER))
    jpeg_fail(c);
}

struct Jpeg_Work {
  jpeg_decompress_struct info;
  Jpeg_Error error;
  bool created = false;
  Row_Scaler scaler;
  std::vector<uint8_t> row, rgba;
  Frame_Info frame;
  bool reached = false;

  Jpeg_Work() { std::memset(&info, 0, sizeof info); }
  ~Jpeg_Work() {
    if (created)
      jpeg_destroy_decompress(&info);
  }
};

int jpeg_exif_orientation(jpeg_decompress_struct &info) {
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
      return exif_orientation(std::string_view(reinterpret_cast<const char *>(m->data), m->data_length));
  return 1;
}

// Everything that can jump back is in here; its own objects are all trivial. With a rectangle, only
// its pixels (as stored) are made: the rows above it skipped, the columns beside it cropped, the
// rows below it not read.
bool jpeg_run(Jpeg_Work &k, std::string_view bytes, bool pixels, int width, int height,
              const Image_Rect *rect = nullptr, const std::function<bool()> *go = nullptr) {
  jpeg_decompress_struct &c = k.info;
  c.err = jpeg_std_error(&k.error.mgr);
  k.error.mgr.error_exit = jpeg_fail;
  k.error.mgr.emit_message = jpeg_message;
  if (setjmp(k.error.jump))
    return false;
  jpeg_create_decompress(&c);
  k.created = true;
  c.mem->max_memory_to_use = JPEG_MEMORY;
  jpeg_mem_src(&c, reinterpret_cast<const unsigned char *>(bytes.data()), (unsigned long)bytes.size());
  jpeg_save_markers(&c, JPEG_APP0 + 1, 0xFFFF);
  if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK)
    return false;
  k.frame.width = int(c.image_width);
  k.frame.height = int(c.image_height);
  k.frame.orientation = jpeg_exif_orientation(c);
  if (!pixels)
    return k.frame.width > 0 && k.frame.height > 0;
  const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
  c.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  c.scale_denom = 8;
  c.scale_num = 8;
  // What is decoded, as stored: the whole picture or the rectangle.
  const uint64_t rx = rect ? uint64_t(rect->x) : 0, ry = rect ? uint64_t(rect->y) : 0;
  const uint64_t rw = rect ? uint64_t(rect->width) : c.image_width, rh = rect ? uint64_t(rect->height) : c.image_height;
  if (rect && (rect->x < 0 || rect->y < 0 || rect->width <= 0 || rect->height <= 0 || rx + rw > c.image_width ||
               ry + rh > c.image_height))
    return false;
  for (unsigned m = 1; m <= 8; m++) {
    const uint64_t w = (rw * m + 7) / 8, h = (rh * m + 7) / 8;
    if (w >= uint64_t(width) && h >= uint64_t(height)) {
      c.scale_num = m;
      break;
    }
  }
  jpeg_calc_output_dimensions(&c);
  // The rectangle at the scale chosen: from its first pixel's row and column, rounded down, to past
  // its last one's, rounded up (all of it at 8/8). (As djpeg's -crop, a subsampled picture's colours
  // come within a few levels of the whole picture's there: the library upsamples the chroma of a
  // part without the rows and columns before it.)
  const unsigned m = c.scale_num;
  const uint64_t x0 = rx * m / 8, y0 = ry * m / 8;
  const uint64_t x1 = std::min<uint64_t>(c.output_width, ((rx + rw) * m + 7) / 8);
  const uint64_t y1 = std::min<uint64_t>(c.output_height, ((ry + rh) * m + 7) / 8);
  if (!k.scaler.begin(int(x1 - x0), int(y1 - y0), width, height))
    return false;
  jpeg_start_decompress(&c);
  if (c.output_components != 4)
    return false;
  // Cropping widens the columns to whole blocks: the rectangle's start within the row.
  size_t skip_columns = 0;
  if (rect && (x0 > 0 || x1 < c.output_width)) {
    JDIMENSION offset = JDIMENSION(x0), columns = JDIMENSION(x1 - x0);
    jpeg_crop_scanline(&c, &offset, &columns);
    skip_columns = size_t(x0 - offset);
  }
  k.row.resize(size_t(c.output_width) * 4);
  if (cmyk)
    k.rgba.resize(k.row.size());
  while (c.output_scanline < y0) {
    if (go && *go && !(*go)())
      return false;
    const JDIMENSION rows = JDIMENSION(std::min<uint64_t>(y0 - c.output_scanline, 256));
    if (jpeg_skip_scanlines(&c, rows) != rows)
      return false;
  }
  const uint64_t last = rect ? y1 : c.output_height;
  while (c.output_scanline < last) {
    if (go && *go && c.output_scanline % 64 == 0 && !(*go)())
      return false;
    JSAMPROW rows[1] = {k.row.data()};
    if (jpeg_read_scanlines(&c, rows, 1) != 1)
      return false;
    if (cmyk) {
      // Adobe's files store the inks inverted (0 is full ink).
      const bool inverted = c.saw_Adobe_marker;
      for (size_t x = 0; x < c.output_width; x++) {
        const uint8_t *s = k.row.data() + x * 4;
        uint8_t *d = k.rgba.data() + x * 4;
        const unsigned kk = inverted ? s[3] : 255 - s[3];
        for (int i = 0; i < 3; i++) {
          const unsigned ink = inverted ? s[i] : 255 - s[i];
          d[i] = uint8_t((ink * kk + 127) / 255);
        }
        d[3] = 255;
      }
      k.scaler.add_row(k.rgba.data() + skip_columns * 4);
    } else {
      k.scaler.add_row(k.row.data() + skip_columns * 4);
    }
  }
  // A rectangle above the end leaves the rest unread (the library is aborted as it is destroyed).
  if (!rect)
    jpeg_finish_decompress(&c);
  k.reached = true;
  return true;
}

}  // namespace

bool jpeg_frames(std::string_view bytes, std::vector<Frame_Info> &frames) {
  Jpeg_Work k;
  if (!jpeg_run(k, bytes, false, 0, 0))
    return false;
  frames.push_back(k.frame);
  return true;
}

std::optional<Picture> jpeg_decode(std::string_view bytes, int index, int width, int height) {
  if (index != 0)
    return std::nullopt;
  Jpeg_Work k;
  if (!jpeg_run(k, bytes, true, width, height) || !k.reached || !k.scaler.done())
    return std::nullopt;
  return k.scaler.take();
}

std::optional<Picture> jpeg_decode_region(std::string_view bytes, Image_Rect rect, int width, int height,
                                          const std::function<bool()> &go) {
  Jpeg_Work k;
  if (!jpeg_run(k, bytes, true, width, height, &rect, &go) || !k.reached || !k.scaler.done())
    return std::nullopt;
  return k.scaler.take();
}

std::optional<Picture> jpeg_decode_partial(std::string_view bytes, int width, int height) {
  Jpeg_Work k;
  k.error.take_early_end = true;
  if (!jpeg_run(k, bytes, true, width, height) || !k.reached || !k.error.ended_early || !k.scaler.done())
    return std::nullopt;
  return k.scaler.take();
}

}
