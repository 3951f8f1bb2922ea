/*
 * Turns the bytes of an image file into oriented RGBA pictures. Opening recognises the format from
 * the bytes, has that format's codec list the frames, and keeps bytes and list together in the
 * source. Decoding looks up a listed frame, works out a size within the pixel budget, asks the
 * codec for exactly that size and applies the orientation last. Codecs therefore deal in sizes as
 * stored, while the frame sizes handed out and the region rectangles taken in are as shown. The
 * row scaler averages rows as they arrive: it is begun once, fed source rows top to bottom, and
 * then its picture is taken.
 */
#include "platform/image.h"

#include "base/read_file.h"
#include "platform/image_codec.h"

#include <libexif/exif-data.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace platform {

// The bytes stay for the source's whole life because each decode reads them again. A source that
// leaves image_open_bytes has at least one frame, with sizes as stored. Decoding a GIF changes the
// cursor, so even decodes of different frames share state.
struct Image_Source {
  std::string bytes;
  codec::Format format = codec::Format::Png;
  std::vector<codec::Frame_Info> frames;
  codec::Gif_Cursor_Ptr gif;  // an animation decoded frame after frame goes on from here
};

// Defined here because the header only declares Image_Source, and deleting it needs the full type.
void Image_Source_Release::operator()(Image_Source *source) const { delete source; }

namespace codec {

std::optional<Format> sniff(std::string_view b) {
  auto starts = [&](std::string_view p, size_t at = 0) {
    // The length is tested first, since substr throws when the offset lies past the end.
    return b.size() >= at + p.size() && b.substr(at, p.size()) == p;
  };
  if (starts("\x89PNG\r\n\x1a\n"))
    return Format::Png;
  if (starts("\xFF\xD8\xFF"))
    return Format::Jpeg;
  if (starts("GIF87a") || starts("GIF89a"))
    return Format::Gif;
  // Bytes 4 to 7 hold the file's length, which varies, so they are skipped.
  if (starts("RIFF") && starts("WEBP", 8))
    return Format::Webp;
  // The lengths are spelled out because the signatures contain a zero byte, at which a plain
  // literal would end: "MM\0*" would shrink to "MM".
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)) ||
      starts(std::string_view("II+\0", 4)) || starts(std::string_view("MM\0+", 4)))
    return Format::Tiff;
  if (starts("\xFF\x0A") || starts(std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12)))
    return Format::Jxl;
  if (starts("ftyp", 4) && b.size() >= 16) {
    // The major brand and the compatible ones: AVIF's before HEIF's, since an AVIF file is also a
    // HEIF image file ("mif1").
    const uint32_t box =
        uint32_t(uint8_t(b[0])) << 24 | uint32_t(uint8_t(b[1])) << 16 | uint32_t(uint8_t(b[2])) << 8 | uint8_t(b[3]);
    // The brand list ends with the box, or with the bytes at hand if those are fewer. A box of 24
    // bytes has compatible brands at 16 and 20; a declared size below 16 leaves just the major
    // brand.
    const size_t end = std::min<size_t>(b.size(), box < 16 ? 16 : box);
    // Bytes 12 to 15 are the minor version, not a brand, so the list goes from offset 8 to 16.
    std::vector<std::string_view> brands = {b.substr(8, 4)};
    for (size_t at = 16; at + 4 <= end; at += 4) brands.push_back(b.substr(at, 4));
    for (std::string_view brand : brands)
      if (brand == "avif" || brand == "avis")
        return Format::Avif;
    for (std::string_view brand : brands)
      if (brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" || brand == "hevc" ||
          brand == "hevx" || brand == "mif1" || brand == "msf1")
        return Format::Heif;
  }
  // Reached when no signature above matched, and also for an "ftyp" file whose brands are all
  // unknown.
  return sniff_icon(b);
}

// The product is taken in 64 bits, so large sides cannot overflow past the limit. The pixels start
// zeroed, that is transparent, and the scaler relies on this for columns that no span covers.
std::optional<Picture> make_picture(int w, int h, int64_t limit) {
  if (w <= 0 || h <= 0 || int64_t(w) * h > limit)
    return std::nullopt;
  Picture p;
  try {
    p.pixels.resize(size_t(w) * size_t(h) * 4);
  } catch (const std::bad_alloc &) {
    return std::nullopt;
  }
  p.width = w;
  p.height = h;
  return p;
}

// Enlarging is refused: with no more output than source columns and rows, each output pixel covers
// at least one source pixel, so emit never divides by zero.
bool Row_Scaler::begin(int src_w, int src_h, int dst_w, int dst_h) {
  if (src_w <= 0 || src_h <= 0 || dst_w <= 0 || dst_h <= 0 || dst_w > src_w || dst_h > src_h)
    return false;
  std::optional<Picture> out = make_picture(dst_w, dst_h);
  if (!out)
    return false;
  out_ = std::move(*out);
  src_w_ = src_w;
  src_h_ = src_h;
  src_y_ = dst_y_ = rows_in_ = 0;
  same_ = src_w == dst_w && src_h == dst_h;
  if (same_)
    return true;
  try {
    column_.assign(size_t(src_w), 0);
    count_.assign(size_t(dst_w), 0);
    sum_.assign(size_t(dst_w) * 4, 0);
  } catch (const std::bad_alloc &) {
    return false;
  }
  // Splits the source columns into neighbouring runs whose lengths differ by at most one. From 10
  // columns to 4 the edges are 0, 2, 5, 7 and 10, so the counts are 2, 3, 2 and 3.
  for (int o = 0; o < dst_w; o++) {
    const int64_t from = int64_t(o) * src_w / dst_w, to = int64_t(o + 1) * src_w / dst_w;
    for (int64_t x = from; x < to; x++) column_[size_t(x)] = uint32_t(o);
    count_[size_t(o)] = uint32_t(to - from);
  }
  return true;
}

// Each call stands for one whole source row, of which `rgba` holds just the columns from `from` up
// to, not including, `to`. The others count as transparent, and rows beyond the source's height
// are ignored.
void Row_Scaler::add_span(const uint8_t *rgba, int from, int to) {
  if (src_y_ >= src_h_ || done())
    return;
  from = std::max(from, 0);
  to = std::min(to, src_w_);
  src_y_++;
  if (same_) {
    uint8_t *row = out_.pixels.data() + size_t(dst_y_) * size_t(out_.width) * 4;
    if (to > from)
      std::memcpy(row + size_t(from) * 4, rgba, size_t(to - from) * 4);
    dst_y_++;
    return;
  }
  uint64_t *sum = sum_.data();
  for (int x = from; x < to; x++) {
    const uint8_t *p = rgba + size_t(x - from) * 4;
    uint64_t *s = sum + size_t(column_[size_t(x)]) * 4;
    // Colours are summed weighted by alpha, so that the hidden colour of transparent pixels does
    // not tint the edges.
    const uint32_t a = p[3];
    s[0] += a;
    s[1] += p[0] * a;
    s[2] += p[1] * a;
    s[3] += p[2] * a;
  }
  rows_in_++;
  // The same split as for columns, by rows: 10 rows to 4 finish an output row after source rows 2,
  // 5, 7 and 10.
  if (src_y_ == int64_t(dst_y_ + 1) * src_h_ / out_.height)
    emit();
}

// Alpha is averaged over all the pixels covered, colour over the summed alpha, both rounded. One
// opaque red and one transparent pixel give alpha (255 + 1) / 2 = 128 and red still 255. The sums
// are cleared on the way for the next output row.
void Row_Scaler::emit() {
  uint8_t *row = out_.pixels.data() + size_t(dst_y_) * size_t(out_.width) * 4;
  for (int o = 0; o < out_.width; o++) {
    uint64_t *s = sum_.data() + size_t(o) * 4;
    const uint64_t n = uint64_t(count_[size_t(o)]) * uint64_t(rows_in_), a = s[0];
    row[o * 4 + 3] = uint8_t((a + n / 2) / n);
    for (int c = 0; c < 3; c++) row[o * 4 + c] = a ? uint8_t(std::min<uint64_t>(255, (s[c + 1] + a / 2) / a)) : 0;
    s[0] = s[1] = s[2] = s[3] = 0;
  }
  rows_in_ = 0;
  dst_y_++;
}

std::optional<Picture> scale_picture(const Picture &p, int w, int h) {
  Row_Scaler s;
  if (!s.begin(p.width, p.height, w, h))
    return std::nullopt;
  for (int y = 0; y < p.height; y++) s.add_row(p.pixels.data() + size_t(y) * size_t(p.width) * 4);
  return s.take();
}

// Maps a point of the picture as shown to the stored pixel it comes from, for EXIF orientation
// `o`; `w` and `h` are the stored sides. From 5 up the sides are exchanged, so `dx` runs below
// `h`. With orientation 6 and 4 × 3 stored pixels, the shown (0, 0) comes from (0, 2), the bottom
// left. Values outside 2 to 8 leave the point as it is.
void stored_point(int o, int w, int h, int dx, int dy, int &sx, int &sy) {
  sx = dx, sy = dy;
  switch (o) {
  case 2: sx = w - 1 - dx; break;
  case 3:
    sx = w - 1 - dx;
    sy = h - 1 - dy;
    break;
  case 4: sy = h - 1 - dy; break;
  case 5:
    sx = dy;
    sy = dx;
    break;
  case 6:
    sx = dy;
    sy = h - 1 - dx;
    break;
  case 7:
    sx = w - 1 - dy;
    sy = h - 1 - dx;
    break;
  case 8:
    sx = w - 1 - dy;
    sy = dx;
    break;
  }
}

// Walks the shown picture and fetches each pixel from its stored place, so every output pixel is
// written once. This needs a second buffer of the same size while it runs.
Picture orient(Picture p, int o) {
  if (o < 2 || o > 8)
    return p;
  const int w = p.width, h = p.height;
  const bool turned = o >= 5;
  Picture q;
  q.width = turned ? h : w;
  q.height = turned ? w : h;
  q.pixels.resize(p.pixels.size());
  const uint8_t *src = p.pixels.data();
  uint8_t *dst = q.pixels.data();
  for (int dy = 0; dy < q.height; dy++)
    for (int dx = 0; dx < q.width; dx++) {
      int sx = dx, sy = dy;
      stored_point(o, w, h, dx, dy, sx, sy);
      std::memcpy(dst + (size_t(dy) * size_t(q.width) + size_t(dx)) * 4,
                  src + (size_t(sy) * size_t(w) + size_t(sx)) * 4, 4);
    }
  return q;
}

// Takes the EXIF block with or without its "Exif" header and adds the header when the data begins
// directly with the byte-order mark, as libexif's loader expects it. Anything missing, malformed
// or outside 1 to 8 gives 1, upright.
int exif_orientation(std::string_view exif) {
  std::string block;
  if (exif.substr(0, 2) == "II" || exif.substr(0, 2) == "MM")
    block = std::string("Exif\0\0", 6);
  block.append(exif);
  // The loader takes the length as an unsigned int, which a longer block would not fit.
  if (block.size() > 0xFFFFFFFFu)
    return 1;
  ExifData *data = exif_data_new();
  if (!data)
    return 1;
  // With this option set, libexif adds, corrects and removes entries while loading; without it the
  // tag is seen as the file has it.
  exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(data, reinterpret_cast<const unsigned char *>(block.data()), unsigned(block.size()));
  int o = 1;
  ExifEntry *e = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (e && e->format == EXIF_FORMAT_SHORT && e->components >= 1 && e->size >= 2 && e->data) {
    const int v = exif_get_short(e->data, exif_data_get_byte_order(data));
    if (v >= 1 && v <= 8)
      o = v;
  }
  exif_data_unref(data);
  return o;
}

// The turn is applied first and the mirror second, and the order matters: one anticlockwise turn
// followed by a left-right exchange is 7, the other way round it would be 5. Any whole number of
// turns works, as -1 becomes row 3. A `mirror_axis` other than 0 or 1 means no mirror.
int orientation_of_transform(int rotation, int mirror_axis) {
  // Rows: quarter turns anticlockwise 0…3; columns: no mirror, then the vertical axis (left and
  // right exchanged), then the horizontal one (top and bottom exchanged).
  static const int TABLE[4][3] = {{1, 2, 4}, {8, 7, 5}, {3, 4, 2}, {6, 5, 7}};
  return TABLE[((rotation % 4) + 4) % 4][mirror_axis == 0 ? 1 : mirror_axis == 1 ? 2 : 0];
}

}  // namespace codec

namespace {

bool list_frames(codec::Format f, std::string_view b, std::vector<codec::Frame_Info> &frames) {
  switch (f) {
  case codec::Format::Png: return codec::png_frames(b, frames);
  case codec::Format::Jpeg: return codec::jpeg_frames(b, frames);
  case codec::Format::Gif: return codec::gif_frames(b, frames);
  case codec::Format::Webp: return codec::webp_frames(b, frames);
  case codec::Format::Tiff: return codec::tiff_frames(b, frames);
  case codec::Format::Heif: return codec::heif_frames(b, frames);
  case codec::Format::Avif: return codec::avif_frames(b, frames);
  case codec::Format::Jxl: return codec::jxl_frames(b, frames);
  case codec::Format::Bmp: return codec::bmp_frames(b, frames);
  case codec::Format::Tga: return codec::tga_frames(b, frames);
  case codec::Format::Ico: return codec::ico_frames(b, frames);
  case codec::Format::Icns: return codec::icns_frames(b, frames);
  }
  return false;
}

// `w` and `h` are the wanted size before orientation; oriented rejects a picture of any other
// size.
std::optional<Picture> decode_frame(codec::Format f, std::string_view b, int index, int w, int h) {
  switch (f) {
  case codec::Format::Png: return codec::png_decode(b, index, w, h);
  case codec::Format::Jpeg: return codec::jpeg_decode(b, index, w, h);
  case codec::Format::Gif: return codec::gif_decode(b, index, w, h);
  case codec::Format::Webp: return codec::webp_decode(b, index, w, h);
  case codec::Format::Tiff: return codec::tiff_decode(b, index, w, h);
  case codec::Format::Heif: return codec::heif_decode(b, index, w, h);
  case codec::Format::Avif: return codec::avif_decode(b, index, w, h);
  case codec::Format::Jxl: return codec::jxl_decode(b, index, w, h);
  case codec::Format::Bmp: return codec::bmp_decode(b, index, w, h);
  case codec::Format::Tga: return codec::tga_decode(b, index, w, h);
  case codec::Format::Ico: return codec::ico_decode(b, index, w, h);
  case codec::Format::Icns: return codec::icns_decode(b, index, w, h);
  }
  return std::nullopt;
}

}  // namespace

Opened_Image image_open_bytes(std::string bytes) {
  Opened_Image r;
  std::optional<codec::Format> f = codec::sniff(bytes);
  if (!f)
    return r;
  Image_Source_Ptr s(new (std::nothrow) Image_Source);
  if (!s)
    return r;
  s->bytes = std::move(bytes);
  s->format = *f;
  // The codec reads the source's own copy, since `bytes` has been moved from. `ok` and `source`
  // are set last, so every early return reports failure with no frames.
  if (!list_frames(*f, s->bytes, s->frames) || s->frames.empty())
    return r;
  for (const codec::Frame_Info &i : s->frames) {
    Image_Frame frame{i.width, i.height, std::max(0.0f, i.delay)};
    // Only the list handed out gets its sides exchanged; the source's list stays as stored,
    // because decoding works from it.
    if (i.orientation >= 5)
      std::swap(frame.width, frame.height);
    r.frames.push_back(frame);
  }
  r.source = std::move(s);
  r.ok = true;
  return r;
}

Opened_Image image_open(const std::string &path) {
  std::string bytes;
  if (base::read_regular_file(path, SIZE_MAX - 1, true, bytes) != 0)
    return {};
  return image_open_bytes(std::move(bytes));
}

int thumbnail_side(int64_t w, int64_t h) {
  const int64_t longer = std::max(w, h);
  if (w <= 0 || h <= 0 || w * h <= PIXEL_BUDGET)
    return int(std::min<int64_t>(longer, INT32_MAX));
  // Scaling both sides by the root brings the area down to the budget: 10000 × 8000 has a factor
  // of about 0.79, so the longer side becomes 7905.
  return int(double(longer) * std::sqrt(double(PIXEL_BUDGET) / (double(w) * double(h))));
}

namespace {

// The size a frame is decoded to: its own, or within the budget.
bool decoded_size(const codec::Frame_Info &i, int &w, int &h) {
  if (i.width <= 0 || i.height <= 0)
    return false;
  w = i.width;
  h = i.height;
  if (int64_t(w) * h > PIXEL_BUDGET) {
    // The longer side becomes the thumbnail's side; the shorter one follows, rounded down so that
    // the pixels stay within the budget.
    const int side = std::max(1, thumbnail_side(w, h));
    if (w >= h) {
      // For 10000 × 8000 the side is 7905 and the height 8000 × 7905 / 10000 = 6324, about 49.99
      // million pixels. The product needs 64 bits, and a very thin image keeps at least one pixel.
      h = int(std::max<int64_t>(1, int64_t(h) * side / w));
      w = side;
    } else {
      w = int(std::max<int64_t>(1, int64_t(w) * side / h));
      h = side;
    }
  }
  return true;
}

std::optional<Picture> oriented(std::optional<Picture> p, const codec::Frame_Info &i, int w, int h) {
  // The size must match exactly, as orientation and callers count on it.
  if (!p || p->width != w || p->height != h)
    return std::nullopt;
  if (i.orientation > 1)
    return codec::orient(std::move(*p), i.orientation);
  return p;
}

}  // namespace

std::optional<Picture> image_decode(Image_Source *s, int index) {
  if (!s || index < 0 || size_t(index) >= s->frames.size())
    return std::nullopt;
  const codec::Frame_Info &i = s->frames[size_t(index)];
  int w = 0, h = 0;
  if (!decoded_size(i, w, h))
    return std::nullopt;
  // A GIF frame can build on those before it, so the source's cursor is passed along to continue
  // from instead of starting over.
  std::optional<Picture> p = s->format == codec::Format::Gif ? codec::gif_decode_from(s->bytes, index, w, h, s->gif)
                                                             : decode_frame(s->format, s->bytes, index, w, h);
  return oriented(std::move(p), i, w, h);
}

bool image_decodes_regions(const Image_Source *s, int index) {
  return s && index == 0 && s->frames.size() == 1 &&
         (s->format == codec::Format::Png || s->format == codec::Format::Jpeg);
}

std::optional<Picture> image_decode_region(Image_Source *s, int index, Image_Rect r, int width, int height,
                                           const std::function<bool()> &go) {
  if (!image_decodes_regions(s, index))
    return std::nullopt;
  const codec::Frame_Info &i = s->frames[0];
  const bool turned = i.orientation >= 5;
  const int fw = turned ? i.height : i.width, fh = turned ? i.width : i.height;
  // Written with subtractions because `r.x + r.width` could overflow for a far-off rectangle.
  if (r.width <= 0 || r.height <= 0 || r.x < 0 || r.y < 0 || r.x > fw - r.width || r.y > fh - r.height)
    return std::nullopt;
  if (width <= 0 || height <= 0 || width > r.width || height > r.height || int64_t(width) * height > PIXEL_BUDGET)
    return std::nullopt;
  // The rectangle as stored: its corners' pixels mapped back.
  int ax = 0, ay = 0, bx = 0, by = 0;
  codec::stored_point(i.orientation, i.width, i.height, r.x, r.y, ax, ay);
  codec::stored_point(i.orientation, i.width, i.height, r.x + r.width - 1, r.y + r.height - 1, bx, by);
  // Orientation can change which corner comes first, hence the minimum and the absolute
  // difference. With orientation 6 and 400 × 300 stored, the shown 50 × 60 at (10, 20) has corners
  // at (20, 289) and (79, 240), so 60 × 50 at (20, 240) is read.
  const Image_Rect stored{std::min(ax, bx), std::min(ay, by), std::abs(bx - ax) + 1, std::abs(by - ay) + 1};
  // The codec scales before the turn, so the target's sides are exchanged as well.
  const int w = turned ? height : width, h = turned ? width : height;
  std::optional<Picture> p = s->format == codec::Format::Png ? codec::png_decode_region(s->bytes, stored, w, h, go)
                                                             : codec::jpeg_decode_region(s->bytes, stored, w, h, go);
  return oriented(std::move(p), i, w, h);
}

std::optional<Picture> image_decode_partial(Image_Source *s) {
  if (!s || s->frames.empty() || (s->format != codec::Format::Png && s->format != codec::Format::Jpeg))
    return std::nullopt;
  const codec::Frame_Info &i = s->frames[0];
  int w = 0, h = 0;
  // The rows that did not come cost as much as rows read: a few bytes claiming a giant picture are
  // not worked through.
  if (!decoded_size(i, w, h) || int64_t(i.width) * i.height > PARTIAL_PIXELS)
    return std::nullopt;
  return oriented(s->format == codec::Format::Png ? codec::png_decode_partial(s->bytes, w, h)
                                                  : codec::jpeg_decode_partial(s->bytes, w, h),
                  i, w, h);
}

std::optional<Picture> image_scaled(const Picture &p, int width, int height) {
  return codec::scale_picture(p, width, height);
}

// Alpha 0 would divide by zero and 255 needs no change, so both are skipped. Colour 64 at alpha
// 128 becomes (16320 + 64) / 128 = 128. The cap matters when a colour exceeds its alpha: 200 at
// alpha 100 gives 510, which would wrap to 254 in a byte.
void unpremultiply(uint8_t *px, size_t count) {
  for (size_t i = 0; i < count; i++, px += 4) {
    const unsigned a = px[3];
    if (a == 0 || a == 255)
      continue;
    for (int c = 0; c < 3; c++) px[c] = uint8_t(std::min(255u, (px[c] * 255u + a / 2) / a));
  }
}

}
