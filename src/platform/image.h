// Pictures from image files: an image source lists the frames of a file (its images, pages or the
// steps of an animation) with their size and delay, and decodes one of them to straight-alpha RGBA
// pixels within the pixel budget. PNG, JPEG, GIF, WebP, TIFF, HEIF, AVIF and JPEG XL files are read
// through their own libraries, BMP, TGA, ICO and ICNS files through gdk-pixbuf's loaders and their
// own containers (ICNS's JPEG 2000 images through OpenJPEG); the orientation a file records (EXIF, TIFF's tag, HEIF's transforms)
// is applied. Any thread; a source is used by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// No decoded or rendered picture holds more pixels than this.
constexpr int64_t PIXEL_BUDGET = 50'000'000;
// No rendered bitmap is longer than this on either side.
constexpr int MAX_BITMAP_SIDE = 16384;

// RGBA8 pixels, rows top to bottom, straight alpha; width × height × 4 bytes.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// One image of a source: its size (pixels for images, points for pages) and the seconds it stays
// on screen in an animation (0 for a still image or a page).
struct Image_Frame {
  int width = 0;
  int height = 0;
  float delay = 0;
};

struct Image_Source;
struct Image_Source_Release {
  void operator()(Image_Source *source) const;
};
using Image_Source_Ptr = std::unique_ptr<Image_Source, Image_Source_Release>;

struct Opened_Image {
  Image_Source_Ptr source;
  std::vector<Image_Frame> frames;
  bool ok = false;
};

// The file's source and frames; not ok when the file cannot be read, is of no format read here, or
// holds no image. A frame's width and height are those shown (exchanged for an image turned by a
// quarter); a frame whose properties cannot be read stays all zero.
Opened_Image image_open(const std::string &path);
// The same over bytes in memory (the source keeps its own copy).
Opened_Image image_open_bytes(std::string bytes);

// The image at `index`, oriented as the file says. An image above the budget, and an oriented one,
// comes through a thumbnail whose longer side is `thumbnail_side` of it, so that at most
// PIXEL_BUDGET pixels are ever made. None when the image cannot be decoded (a damaged or truncated
// file, an index out of range) or its memory cannot be had.
std::optional<Picture> image_decode(Image_Source *source, int index);
// A PNG or JPEG of at most PARTIAL_PIXELS (as stored) that ends early, as far as it decodes (the
// rest of a PNG transparent, of a JPEG grey as djpeg shows it), where image_decode gives nothing;
// none for other formats, for a file that does not end early and when nothing decodes.
constexpr int64_t PARTIAL_PIXELS = 8 * PIXEL_BUDGET;
std::optional<Picture> image_decode_partial(Image_Source *source);

// A rectangle of an image as shown (its orientation applied), in pixels.
struct Image_Rect {
  int x = 0, y = 0, width = 0, height = 0;
};
// Whether frame `index` can be decoded a part at a time (a still PNG or JPEG).
bool image_decodes_regions(const Image_Source *source, int index);
// The pixels of `rect` of frame `index` at the image's own resolution, whatever its size, scaled
// down to `width` × `height` (at most the rectangle's, and PIXEL_BUDGET pixels) and oriented. Only
// the file's rows down to the rectangle's last are read (a JPEG's above it skipped, not drawn) and
// only its columns kept, so that the whole picture never exists. `go`, when given, is asked between
// rows; the decode stops when it answers false. None when the frame does not decode by region, the
// rectangle is not inside it, the decode was stopped or the file is damaged before the last row.
std::optional<Picture> image_decode_region(Image_Source *source, int index, Image_Rect rect, int width, int height,
                                           const std::function<bool()> &go = {});

// The longer side of the thumbnail an image of w × h pixels decodes to: the longer side itself
// within the budget, else scaled by sqrt(PIXEL_BUDGET / (w × h)) and cut to a whole pixel.
int thumbnail_side(int64_t w, int64_t h);

// The picture box-filtered (weighted by alpha) down to `width` × `height`, at most its own size;
// none when it cannot be.
std::optional<Picture> image_scaled(const Picture &picture, int width, int height);

// Premultiplied RGBA8 to straight alpha in place: each colour channel of a pixel whose alpha a is
// neither 0 nor 255 becomes min(255, (c × 255 + a / 2) / a).
void unpremultiply(uint8_t *rgba, size_t pixel_count);
inline void unpremultiply(Picture &p) { unpremultiply(p.pixels.data(), p.pixels.size() / 4); }

// The picture as the bytes of an RGBA PNG file; empty when it has no pixels or cannot be written.
std::string png_encode(const Picture &picture);

}
