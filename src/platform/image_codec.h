// Inside the image source: what each format's reader provides, and the pieces they share (the
// streaming downscaler, orientations, EXIF). Not for callers outside src/platform.
#pragma once
#include "platform/image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::codec {

// The largest picture the decoders that only decode whole pictures (HEIF, AVIF, JPEG XL) are asked
// to make; one above the budget but within this is scaled once decoded.
constexpr int64_t MAX_CODED_PIXELS = 2 * PIXEL_BUDGET;

enum class Format { Png, Jpeg, Gif, Webp, Tiff, Heif, Avif, Jxl, Bmp, Tga, Ico, Icns };

// A frame as stored: its pixel size before the orientation is applied, the orientation (1…8, as
// EXIF numbers them) and its delay in seconds.
struct Frame_Info {
  int width = 0;
  int height = 0;
  int orientation = 1;
  float delay = 0;
};

std::optional<Format> sniff(std::string_view bytes);
// BMP, TGA, ICO and ICNS (those without a signature of their own are asked last).
std::optional<Format> sniff_icon(std::string_view bytes);

// Each reader lists the frames of the bytes (false when it cannot) and decodes one of them to
// exactly `width` × `height` straight RGBA pixels, scaled from the stored size, not yet oriented.
bool png_frames(std::string_view bytes, std::vector<Frame_Info> &frames);
std::optional<Picture> png_decode(std::string_view bytes, int index, int width, int height);
bool jpeg_frames(std::string_view bytes, std::vector<Frame_Info> &frames);
std::optional<Picture> jpeg_decode(std::string_view bytes, int index, int width, int height);
// The same of a file that ends early, as far as it decodes: a PNG read row by row with the rows
// that did not come transparent, a JPEG with the rest as the library fills it (grey, as djpeg
// shows it); none when it does not end early or nothing decodes.
std::optional<Picture> png_decode_partial(std::string_view bytes, int width, int height);
std::optional<Picture> jpeg_decode_partial(std::string_view bytes, int width, int height);
// The pixels of `rect` (as stored) of the image, scaled down to `width` × `height`: the rows above
// it read and dropped (a JPEG's skipped), only its columns kept; the rows below not read. `go`
// (when given) is asked between rows. None for an interlaced PNG, or when stopped or damaged.
std::optional<Picture> png_decode_region(std::string_view bytes, Image_Rect rect, int width, int height,
                                         const std::function<bool()> &go);
std::optional<Picture> jpeg_decode_region(std::string_view bytes, Image_Rect rect, int width, int height,
                                          const std::function<bool()> &go);
bool gif_frames(std::string_view bytes, std::vector<Frame_Info> &frames);
std::optional<Picture> gif_decode(std::string_view bytes, int index, int width, int height);
// The same going on from where the last decoding of these bytes stopped when that was before
// `index` (each frame drawn once over the canvas its predecessors left), else from the start; the
// cursor is kept for the next call. Stepping through an animation costs one frame each.
struct Gif_Cursor;
struct Gif_Cursor_Free {
  void operator()(Gif_Cursor *cursor) const;
};
using Gif_Cursor_Ptr = std::unique_ptr<Gif_Cursor, Gif_Cursor_Free>;
std::optional<Picture> gif_decode_from(std::string_view bytes, int index, int width, int height,
                                       Gif_Cursor_Ptr &cursor);
bool webp_frames(std::string_view bytes, std::vector<Frame_Info> &frames);
std::optional<Picture> webp_decode(std::string_view bytes, int index, int width, int height);
bool tiff_frames(std::string_view bytes, std::vector<Frame_Info> &frames);
std::optional<Picture> tiff_decode(std::string_view bytes, int index, int width, int height);
bool heif_frames(std::string_view bytes, std::vector<Frame_Info> &frames);
std::optional<Picture> heif_decode(std::string_view bytes, int index, int width, int height);
bool avif_frames(std::string_view bytes, std::vector<Frame_Info> &frames);
std::optional<Picture> avif_decode(std::string_view bytes, int index, int width, int height);
bool jxl_frames(std::string_view bytes, std::vector<Frame_Info> &frames);
std::optional<Picture> jxl_decode(std::string_view bytes, int index, int width, int height);
bool bmp_frames(std::string_view bytes, std::vector<Frame_Info> &frames);
std::optional<Picture> bmp_decode(std::string_view bytes, int index, int width, int height);
bool tga_frames(std::string_view bytes, std::vector<Frame_Info> &frames);
std::optional<Picture> tga_decode(std::string_view bytes, int index, int width, int height);
bool ico_frames(std::string_view bytes, std::vector<Frame_Info> &frames);
std::optional<Picture> ico_decode(std::string_view bytes, int index, int width, int height);
bool icns_frames(std::string_view bytes, std::vector<Frame_Info> &frames);
std::optional<Picture> icns_decode(std::string_view bytes, int index, int width, int height);

// A picture of w × h transparent pixels, or none when its memory cannot be had or it holds more than
// `limit` pixels.
std::optional<Picture> make_picture(int w, int h, int64_t limit = PIXEL_BUDGET);

// Takes straight RGBA rows of a source picture top to bottom and box-filters them (weighted by
// alpha) into a smaller or equal picture, one output row as soon as its source rows are in, so that
// the source picture is never held whole.
class Row_Scaler {
 public:
  // False when the output's memory cannot be had.
  bool begin(int src_w, int src_h, int dst_w, int dst_h);
  void add_row(const uint8_t *rgba) { add_span(rgba, 0, src_w_); }
  // A row transparent but for the columns [from, to), whose pixels `rgba` holds: the work is the
  // span's, so that a small picture on a huge canvas costs what the picture does.
  void add_span(const uint8_t *rgba, int from, int to);
  int rows_taken() const { return src_y_; }
  bool done() const { return dst_y_ == out_.height; }
  // The output; rows not reached stay transparent.
  Picture take() { return std::move(out_); }

 private:
  int src_w_ = 0, src_h_ = 0;
  int src_y_ = 0, dst_y_ = 0, rows_in_ = 0;
  bool same_ = false;
  std::vector<uint32_t> column_;  // output column of each source column
  std::vector<uint32_t> count_;   // source columns of each output column
  std::vector<uint64_t> sum_;     // alpha and alpha-weighted colours of the output row
  Picture out_;
  void emit();
};

// The whole picture through a Row_Scaler.
std::optional<Picture> scale_picture(const Picture &p, int w, int h);

// The picture as shown under the orientation (1…8); 5…8 exchange width and height.
Picture orient(Picture p, int orientation);
// The pixel (sx, sy) of a picture of w × h pixels as stored that is shown at (x, y) under the
// orientation.
void stored_point(int orientation, int w, int h, int x, int y, int &sx, int &sy);

// The orientation an EXIF block records (1 when it records none); `exif` starts at the TIFF
// header or at "Exif\0\0".
int exif_orientation(std::string_view exif);

// The orientation of a HEIF-style transform: `rotation` quarter turns anticlockwise, then a mirror
// about the vertical (axis 0) or horizontal (axis 1) axis when `mirror_axis` is not -1.
int orientation_of_transform(int rotation, int mirror_axis);

}
