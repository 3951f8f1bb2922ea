#include "platform/bitmap.h"
#include "platform/image.h"
#include "platform/image_codec.h"

#include "picture_fixture.h"
#include "support/temp_dir.h"

#include <cairo.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jxl/encode.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

using picture_fixture::compare;
using picture_fixture::convert_rgba;
using picture_fixture::quote;
using picture_fixture::sh;
using platform::Picture;

namespace {

Picture decode_file(const std::string &path, int index = 0, std::vector<platform::Image_Frame> *frames = nullptr) {
  platform::Opened_Image o = platform::image_open(path);
  if (frames)
    *frames = o.frames;
  if (!o.ok)
    return {};
  std::optional<Picture> p = platform::image_decode(o.source.get(), index);
  return p ? std::move(*p) : Picture{};
}

// A picture with every kind of pixel: a colour ramp, a transparent ramp and a half-transparent box.
std::string make_source(const test_support::Temp_Dir &dir, int w = 64, int h = 48) {
  const std::string path = dir / "source.png";
  sh("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
     " gradient:'rgba(255,0,0,1)'-'rgba(0,0,255,0.1)' -fill '#00ff0080' -draw 'rectangle 10,10 40,30' "
     "-fill '#ffff00' -draw 'circle 50,30 58,38' -depth 8 " +
     quote(path));
  return path;
}

std::string make_opaque(const test_support::Temp_Dir &dir, int w = 64, int h = 48) {
  const std::string path = dir / "opaque.png";
  sh("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
     " gradient:red-blue -fill '#00ff00' -draw 'rectangle 4,4 20,12' -fill white -draw 'rectangle 0,0 3,3' "
     "-depth 8 " +
     quote(path));
  return path;
}

}  // namespace

TEST(Bitmap_Size, Scales_Within_The_Budget_And_The_Longest_Side) {
  struct Case {
    const char *what;
    double w, h, scale;
    double want_scale;
    int want_w, want_h;
  };
  const Case cases[] = {
      {"plain scale", 100, 40, 2, 2, 200, 80},
      {"longest side caps the scale", 20000, 10, 2, 0.8192, 16384, 8},
      {"budget caps the scale", 10000, 10000, 1, std::sqrt(0.5), 7071, 7071},
      {"rounds halves away from zero", 2.5, 1.5, 1, 1, 3, 2},
      {"at least one pixel", 0.2, 0.2, 1, 1, 1, 1},
  };
  for (const Case &c : cases) {
    const platform::Bitmap_Size s = platform::bitmap_size(c.w, c.h, c.scale);
    EXPECT_NEAR(s.scale, c.want_scale, 1e-9) << c.what;
    EXPECT_EQ(s.width, c.want_w) << c.what;
    EXPECT_EQ(s.height, c.want_h) << c.what;
  }
  const platform::Bitmap_Context b = platform::bitmap_context(100, 40, 2);
  EXPECT_NE(b.context, nullptr);
  EXPECT_EQ(b.picture.width, 200);
  EXPECT_EQ(b.picture.height, 80);
  const platform::Bitmap_Context none = platform::bitmap_context(0, 40, 2);
  EXPECT_EQ(none.context, nullptr);
  EXPECT_TRUE(none.picture.pixels.empty());
}

TEST(Thumbnail_Side, Keeps_Pictures_Within_The_Budget) {
  EXPECT_EQ(platform::thumbnail_side(20000, 20000), 7071);
  EXPECT_EQ(platform::thumbnail_side(4000, 3000), 4000);
  EXPECT_EQ(platform::thumbnail_side(16000, 12500), 8000);
  EXPECT_EQ(platform::thumbnail_side(30000, 10), 30000);
}

TEST(Unpremultiply, Rounds_And_Clamps) {
  struct Case {
    const char *what;
    uint8_t in[4], out[4];
  };
  const Case cases[] = {
      {"half alpha doubles", {64, 32, 0, 128}, {128, 64, 0, 128}},
      {"alpha 0 keeps its colour", {10, 20, 30, 0}, {10, 20, 30, 0}},
      {"opaque unchanged", {1, 2, 3, 255}, {1, 2, 3, 255}},
      {"colour above alpha clamps", {200, 100, 50, 100}, {255, 255, 128, 100}},
      {"rounds to nearest", {1, 0, 0, 3}, {85, 0, 0, 3}},
  };
  for (const Case &c : cases) {
    uint8_t px[4];
    std::memcpy(px, c.in, 4);
    platform::unpremultiply(px, 1);
    EXPECT_EQ(std::vector<uint8_t>(px, px + 4), std::vector<uint8_t>(c.out, c.out + 4)) << c.what;
  }
}

TEST(Bitmap_Context, Finishes_As_Straight_Rgba) {
  platform::Bitmap_Context b = platform::bitmap_context(4, 2, 1);
  ASSERT_NE(b.context, nullptr);
  // Red at half alpha, drawn by cairo premultiplied.
  cairo_set_source_rgba(b.context, 1, 0, 0, 128.0 / 255);
  cairo_set_operator(b.context, CAIRO_OPERATOR_SOURCE);
  cairo_paint(b.context);
  const Picture p = platform::bitmap_finish(b);
  ASSERT_EQ(p.pixels.size(), 4u * 2 * 4);
  EXPECT_EQ(p.pixels[0], 255);
  EXPECT_EQ(p.pixels[1], 0);
  EXPECT_EQ(p.pixels[2], 0);
  EXPECT_EQ(p.pixels[3], 128);
}

// Each format's pixels beside ImageMagick's reading of the same file.
TEST(Image_Decode, Agrees_With_Convert) {
  test_support::Temp_Dir dir;
  const std::string src = make_source(dir), opaque = make_opaque(dir);
  struct Case {
    const char *what;
    std::string make;  // the convert arguments that make the file from the source
    std::string file;
    bool from_opaque;
    int tolerance;  // 0: equal
    // Beside the source picture instead: ImageMagick 6.9 reads AVIF's colours without turning
    // them to RGB (and writes no alpha into it).
    bool beside_source = false;
  };
  const Case cases[] = {
      {"PNG RGBA", "", "a.png", false, 0},
      {"PNG 16-bit", "-depth 16", "a16.png", false, 0},
      {"PNG palette", "-colors 40", "PNG8:pal.png", true, 0},
      {"PNG grey", "-colorspace Gray", "grey.png", true, 0},
      {"PNG interlaced", "-interlace PNG", "inter.png", false, 0},
      {"GIF", "", "a.gif", false, 0},
      {"GIF interlaced", "-interlace GIF", "inter.gif", true, 0},
      {"WebP lossless", "-define webp:lossless=true", "a.webp", false, 0},
      {"WebP lossy", "-quality 80", "lossy.webp", true, 0},
      {"TIFF RGBA", "", "a.tif", false, 0},
      {"TIFF RGB LZW", "-compress lzw", "lzw.tif", true, 0},
      {"TIFF tiled", "-define tiff:tile-geometry=16x16", "tiled.tif", false, 0},
      {"TIFF 16-bit", "-depth 16", "a16.tif", true, 1},
      {"TIFF grey", "-colorspace Gray", "grey.tif", true, 0},
      {"JPEG", "-quality 95", "a.jpg", true, 3},
      {"JPEG grey", "-colorspace Gray -quality 95", "grey.jpg", true, 3},
      {"JPEG CMYK", "-colorspace CMYK -quality 95", "cmyk.jpg", true, 6},
      {"JPEG progressive", "-interlace JPEG -quality 95", "prog.jpg", true, 3},
      // libheif's chroma upsampling differs from ImageMagick's at sharp colour edges.
      {"HEIF", "-quality 90", "a.heic", true, 48},
      {"AVIF", "-quality 90", "a.avif", true, 255, true},  // 4:2:0 at sharp edges: the mean tells
  };
  for (const Case &c : cases) {
    std::string file = c.file, path;
    const size_t colon = file.find(':');
    path = dir / (colon == std::string::npos ? file : file.substr(colon + 1));
    const std::string out = colon == std::string::npos ? quote(path) : file.substr(0, colon + 1) + quote(path);
    ASSERT_EQ(sh("convert " + quote(c.from_opaque ? opaque : src) + " " + c.make + " " + out).status, 0) << c.what;
    const Picture ours = decode_file(path);
    const std::optional<Picture> theirs =
        convert_rgba(quote(c.beside_source ? (c.from_opaque ? opaque : src) : path), 64, 48);
    ASSERT_TRUE(theirs) << c.what;
    ASSERT_EQ(ours.width, 64) << c.what;
    ASSERT_EQ(ours.height, 48) << c.what;
    const picture_fixture::Difference d = compare(ours, *theirs);
    EXPECT_LE(d.max, c.tolerance) << c.what << ": " << d.differing << " pixels differ, mean " << d.mean;
    if (c.tolerance) {
      EXPECT_LT(d.mean, 4.0) << c.what;
    }
  }
}

TEST(Image_Decode, Gif_Frames_Compose_As_Convert_Coalesces) {
  test_support::Temp_Dir dir;
  const std::string a = make_source(dir), b = make_opaque(dir);
  const std::string gif = dir / "anim.gif";
  // A small transparent frame over the first, disposed to the background, then a third frame.
  ASSERT_EQ(
      sh("convert -dispose none -delay 25 " + quote(b) + " -dispose background -delay 0 \\( " + quote(a) +
         " -crop 30x20+5+5 \\) -dispose none -delay 7 \\( " + quote(a) + " -crop 20x20+30+20 \\) -loop 0 " + quote(gif))
          .status,
      0);
  std::vector<platform::Image_Frame> frames;
  decode_file(gif, 0, &frames);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_FLOAT_EQ(frames[0].delay, 0.25f);
  EXPECT_FLOAT_EQ(frames[1].delay, 0.0f);
  EXPECT_FLOAT_EQ(frames[2].delay, 0.07f);
  const picture_fixture::Run all = sh("convert " + quote(gif) + " -coalesce -depth 8 rgba:-");
  ASSERT_EQ(all.out.size(), 3u * 64 * 48 * 4);
  for (int i = 0; i < 3; i++) {
    const Picture ours = decode_file(gif, i);
    Picture theirs;
    theirs.width = 64;
    theirs.height = 48;
    theirs.pixels.assign(all.out.begin() + i * 64 * 48 * 4, all.out.begin() + (i + 1) * 64 * 48 * 4);
    const picture_fixture::Difference d = compare(ours, theirs);
    EXPECT_EQ(d.max, 0) << "frame " << i << ": " << d.differing << " pixels differ";
  }
}

TEST(Image_Open, Still_Gif_And_Webp_Animation_Delays) {
  test_support::Temp_Dir dir;
  const std::string a = make_source(dir), b = make_opaque(dir);
  std::vector<platform::Image_Frame> frames;
  // A GIF of one frame has no control block: its delay is 0.
  ASSERT_EQ(sh("convert " + quote(b) + " " + quote(dir / "still.gif")).status, 0);
  decode_file(dir / "still.gif", 0, &frames);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].delay, 0.0f);
  // (ImageMagick writes the last delay it was given into every frame of a WebP animation.)
  ASSERT_EQ(sh("convert -delay 35 " + quote(a) + " " + quote(b) + " -define webp:lossless=true -loop 0 " +
               quote(dir / "anim.webp"))
                .status,
            0);
  const Picture second = decode_file(dir / "anim.webp", 1, &frames);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_FLOAT_EQ(frames[0].delay, 0.35f);
  EXPECT_FLOAT_EQ(frames[1].delay, 0.35f);
  const std::optional<Picture> theirs = convert_rgba(quote(b), 64, 48);
  ASSERT_TRUE(theirs);
  EXPECT_EQ(compare(second, *theirs).max, 0);
}

// The orientation a file records is applied, and the frame lists the shown size.
TEST(Image_Decode, Orientations_Agree_With_Auto_Orient) {
  test_support::Temp_Dir dir;
  const std::string opaque = make_opaque(dir, 40, 24);
  const char *TIFF_NAMES[9] = {"",        "TopLeft",  "TopRight",    "BottomRight", "BottomLeft",
                               "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
  for (int o = 1; o <= 8; o++) {
    const bool turned = o >= 5;
    const int w = turned ? 24 : 40, h = turned ? 40 : 24;
    // JPEG with an EXIF orientation.
    const std::string jpg = dir / ("o" + std::to_string(o) + ".jpg");
    ASSERT_EQ(sh("convert " + quote(opaque) + " -quality 98 " + quote(jpg) +
                 " && exiftool -q -n -overwrite_original "
                 "-Orientation=" +
                 std::to_string(o) + " " + quote(jpg))
                  .status,
              0);
    std::vector<platform::Image_Frame> frames;
    const Picture ours = decode_file(jpg, 0, &frames);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].width, w) << "JPEG orientation " << o;
    EXPECT_EQ(frames[0].height, h) << "JPEG orientation " << o;
    std::optional<Picture> theirs = convert_rgba(quote(jpg), w, h, "-auto-orient");
    ASSERT_TRUE(theirs) << o;
    const picture_fixture::Difference d = compare(ours, *theirs);
    EXPECT_LE(d.max, 4) << "JPEG orientation " << o;
    // TIFF with its orientation tag, pixel for pixel.
    const std::string tif = dir / ("o" + std::to_string(o) + ".tif");
    ASSERT_EQ(sh("convert " + quote(opaque) + " -orient " + TIFF_NAMES[o] + " " + quote(tif)).status, 0);
    const Picture tiff = decode_file(tif, 0, &frames);
    EXPECT_EQ(frames[0].width, w) << "TIFF orientation " << o;
    theirs = convert_rgba(quote(tif), w, h, "-auto-orient");
    ASSERT_TRUE(theirs) << o;
    EXPECT_EQ(compare(tiff, *theirs).max, 0) << "TIFF orientation " << o;
  }
}

// HEIF's rotations and mirrors as orientations: each row of the table is the composition of the
// plain quarter turn and mirror.
TEST(Image_Orientation, Transforms_Compose_Like_Quarter_Turns_And_Mirrors) {
  Picture p;
  p.width = 3;
  p.height = 2;
  for (int i = 0; i < 6; i++) p.pixels.insert(p.pixels.end(), {uint8_t(i), 0, 0, 255});
  for (int rotation = 0; rotation < 4; rotation++)
    for (int axis = -1; axis <= 1; axis++) {
      Picture want = p;
      for (int r = 0; r < rotation; r++) want = platform::codec::orient(want, 8);
      if (axis == 0)
        want = platform::codec::orient(want, 2);
      if (axis == 1)
        want = platform::codec::orient(want, 4);
      const Picture got = platform::codec::orient(p, platform::codec::orientation_of_transform(rotation, axis));
      EXPECT_EQ(got.width, want.width);
      EXPECT_EQ(got.pixels, want.pixels) << "rotation " << rotation << " axis " << axis;
    }
}

TEST(Image_Decode, Jpeg_Xl_Lossless_Round_Trip) {
  test_support::Temp_Dir dir;
  const std::optional<Picture> src = convert_rgba(quote(make_source(dir)), 64, 48);
  ASSERT_TRUE(src);
  JxlEncoder *enc = JxlEncoderCreate(nullptr);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = 64;
  info.ysize = 48;
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  info.num_extra_channels = 1;
  info.alpha_bits = 8;
  info.uses_original_profile = JXL_TRUE;
  info.orientation = JXL_ORIENT_ROTATE_90_CW;
  ASSERT_EQ(JxlEncoderSetBasicInfo(enc, &info), JXL_ENC_SUCCESS);
  JxlColorEncoding colour;
  JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
  ASSERT_EQ(JxlEncoderSetColorEncoding(enc, &colour), JXL_ENC_SUCCESS);
  JxlEncoderFrameSettings *settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
  JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  const JxlPixelFormat format = {4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  ASSERT_EQ(JxlEncoderAddImageFrame(settings, &format, src->pixels.data(), src->pixels.size()), JXL_ENC_SUCCESS);
  JxlEncoderCloseInput(enc);
  std::string bytes(1 << 16, '\0');
  uint8_t *next = reinterpret_cast<uint8_t *>(bytes.data());
  size_t avail = bytes.size();
  ASSERT_EQ(JxlEncoderProcessOutput(enc, &next, &avail), JXL_ENC_SUCCESS);
  bytes.resize(bytes.size() - avail);
  JxlEncoderDestroy(enc);
  platform::Opened_Image o = platform::image_open_bytes(bytes);
  ASSERT_TRUE(o.ok);
  ASSERT_EQ(o.frames.size(), 1u);
  EXPECT_EQ(o.frames[0].width, 48);
  EXPECT_EQ(o.frames[0].height, 64);
  std::optional<Picture> p = platform::image_decode(o.source.get(), 0);
  ASSERT_TRUE(p);
  EXPECT_EQ(compare(*p, platform::codec::orient(*src, 6)).max, 0);
}

// A picture of 20,000 × 20,000 (a one-bit PNG, so that the file stays small) decodes to 7071 × 7071.
TEST(Image_Decode, Square_Above_The_Budget_Decodes_To_7071) {
  test_support::Temp_Dir dir;
  const std::string path = dir / "big.png";
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, 20000, 20000, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(2500);
  for (int y = 0; y < 20000; y++) {
    // White above the middle, black below; the left half of every row striped.
    std::fill(row.begin(), row.end(), y < 10000 ? 0xFF : 0x00);
    for (int x = 0; x < 1250; x++) row[size_t(x)] = 0xAA;
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  fclose(f);
  std::vector<platform::Image_Frame> frames;
  const Picture p = decode_file(path, 0, &frames);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].width, 20000);
  ASSERT_EQ(p.width, 7071);
  ASSERT_EQ(p.height, 7071);
  auto at = [&](int x, int y) { return p.pixels[(size_t(y) * 7071 + size_t(x)) * 4]; };
  EXPECT_EQ(at(7000, 100), 255);
  EXPECT_EQ(at(7000, 7000), 0);
  // The stripes average to grey over a few columns (each column takes two or three of them).
  int sum = 0;
  for (int x = 1000; x < 1030; x++) sum += at(x, 100);
  EXPECT_NEAR(sum / 30, 128, 4);
}

namespace {

// What a child that runs `work` takes in resident memory above what it started with (it shares the
// parent's pages, which may be many after the tests before): its peak less its size at the start,
// in bytes; -1 when `work` answered false or the child failed.
int64_t status_kib(const char *field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0)
      return std::atoll(line.c_str() + std::strlen(field));
  return -1;
}

int64_t peak_memory_of(const std::function<bool()> &work) {
  int fds[2];
  if (pipe(fds) != 0)
    return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int64_t start = status_kib("VmRSS:");
    // The peak so far is the parent's: it starts afresh from here.
    std::ofstream("/proc/self/clear_refs") << "5";
    int64_t grown = -1;
    if (work())
      grown = (status_kib("VmHWM:") - start) * 1024;
    (void)!write(fds[1], &grown, sizeof grown);
    _exit(0);
  }
  close(fds[1]);
  int64_t grown = -1;
  if (pid < 0 || read(fds[0], &grown, sizeof grown) != sizeof grown)
    grown = -1;
  close(fds[0]);
  int status = 0;
  if (pid > 0)
    waitpid(pid, &status, 0);
  return grown;
}

}  // namespace

// The budget holds in memory: a 200-megapixel JPEG decodes within it, and a PNG that declares
// 100,000 × 100,000 fails, neither taking memory for its full size.
TEST(Image_Decode, Large_Files_Stay_Within_The_Budget_In_Memory) {
  test_support::Temp_Dir dir;
  const std::string jpg = dir / "200mp.jpg";
  picture_fixture::write_jpeg(jpg, 16000, 12500);
  const int64_t full = int64_t(16000) * 12500 * 4;
  const int64_t jpeg_peak = peak_memory_of([&] {
    const Picture p = decode_file(jpg);
    // The size goes back through the exit status: 0 only when it is the budget's.
    return p.width == 8000 && p.height == 6250 && p.pixels[(size_t(6000) * 8000 + 7000) * 4 + 2] >= 120;
  });
  ASSERT_GE(jpeg_peak, 0) << "the 200-megapixel JPEG did not decode to 8000 x 6250";
  EXPECT_LT(jpeg_peak, full / 2) << "peak " << jpeg_peak;
  RecordProperty("jpeg_peak_bytes", std::to_string(jpeg_peak));

  // A header of 100,000 × 100,000 and the first of its rows.
  std::string png;
  {
    std::vector<uint8_t> bytes;
    png_structp w = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(w);
    png_set_write_fn(
        w, &bytes,
        [](png_structp p, png_bytep d, png_size_t n) {
          auto *b = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(p));
          b->insert(b->end(), d, d + n);
        },
        [](png_structp) {});
    png_set_IHDR(w, info, 100000, 100000, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w, info);
    std::vector<uint8_t> row(400000, 0x55);
    for (int y = 0; y < 64; y++) png_write_row(w, row.data());
    png_write_flush(w);
    png = std::string(bytes.begin(), bytes.end());
    png_destroy_write_struct(&w, &info);
  }
  platform::Opened_Image o = platform::image_open_bytes(png);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.frames[0].width, 100000);
  const int64_t png_peak = peak_memory_of([&] { return !platform::image_decode(o.source.get(), 0); });
  ASSERT_GE(png_peak, 0) << "the truncated PNG of 100,000 x 100,000 did not fail";
  EXPECT_LT(png_peak, int64_t(1) << 30) << "peak " << png_peak;
  RecordProperty("png_peak_bytes", std::to_string(png_peak));
}

// Cut short or broken in their structure, files of every format are not pictures.
TEST(Image_Decode, Truncated_And_Corrupt_Files_Are_Not_Ok) {
  test_support::Temp_Dir dir;
  const std::string src = make_source(dir, 96, 80);
  const char *FILES[] = {"a.png", "a.jpg", "a.gif", "a.webp", "a.tif", "a.heic", "a.avif", "a.bmp", "a.ico"};
  for (const char *name : FILES) {
    const std::string path = dir / name;
    ASSERT_EQ(sh("convert " + quote(src) + " " + quote(path)).status, 0) << name;
    const std::string bytes = test_support::read_all(path);
    ASSERT_GT(bytes.size(), 64u);
    {
      platform::Opened_Image o = platform::image_open_bytes(bytes);
      ASSERT_TRUE(o.ok) << name;
      EXPECT_TRUE(platform::image_decode(o.source.get(), 0)) << name;
      EXPECT_FALSE(platform::image_decode(o.source.get(), 1)) << name << ": an index past the frames";
      EXPECT_FALSE(platform::image_decode(o.source.get(), -1)) << name;
    }
    for (double cut : {0.1, 0.5, 0.8}) {
      platform::Opened_Image o = platform::image_open_bytes(bytes.substr(0, size_t(double(bytes.size()) * cut)));
      EXPECT_FALSE(o.ok && platform::image_decode(o.source.get(), 0)) << name << " cut at " << cut;
    }
    // Everything after the signature overwritten.
    std::string broken = bytes;
    for (size_t i = 12; i < broken.size(); i++) broken[i] = char(0xA5 ^ i);
    platform::Opened_Image o = platform::image_open_bytes(broken);
    EXPECT_FALSE(o.ok && platform::image_decode(o.source.get(), 0)) << name << " overwritten";
  }
  // Run-length TGA and ICNS images (the latter's large ones in JPEG 2000), each cut and broken.
  ASSERT_EQ(sh("cd " + quote(dir.path.string()) + " && convert " + quote(src) + " -compress RLE a.tga && convert " +
               quote(src) + " -resize 32x32! PNG32:i32.png && convert " + quote(src) +
               " -resize 256x256! PNG32:i256.png && png2icns a.icns i32.png i256.png")
                .status,
            0);
  for (const char *name : {"a.tga", "a.icns"}) {
    const std::string bytes = test_support::read_all(dir / name);
    platform::Opened_Image whole = platform::image_open_bytes(bytes);
    ASSERT_TRUE(whole.ok) << name;
    for (size_t i = 0; i < whole.frames.size(); i++)
      EXPECT_TRUE(platform::image_decode(whole.source.get(), int(i))) << name;
    for (size_t cut = 18; cut < bytes.size(); cut += std::max<size_t>(1, bytes.size() / 40)) {
      platform::Opened_Image o = platform::image_open_bytes(bytes.substr(0, cut));
      for (size_t i = 0; o.ok && i < o.frames.size(); i++) (void)platform::image_decode(o.source.get(), int(i));
      std::string broken = bytes;
      for (size_t i = cut; i < std::min(broken.size(), cut + 16); i++) broken[i] = char(0xA5 ^ i);
      platform::Opened_Image b = platform::image_open_bytes(broken);
      for (size_t i = 0; b.ok && i < b.frames.size(); i++) (void)platform::image_decode(b.source.get(), int(i));
    }
  }
  EXPECT_FALSE(platform::image_open(dir / "missing.png").ok);
  EXPECT_FALSE(platform::image_open(dir.path.string()).ok);
  EXPECT_FALSE(platform::image_open_bytes("not a picture").ok);
  EXPECT_FALSE(platform::image_decode(nullptr, 0));
}

// The seed files of the decoders' fuzzers (tests/fuzz/corpus): frames, sizes and delays.
TEST(Image_Open, Seed_Files_List_Their_Frames) {
  struct Case {
    const char *file;
    std::vector<platform::Image_Frame> frames;
  };
  const Case cases[] = {
      {"jxl/still.jxl", {{16, 24, 0}}},
      {"jxl/anim.jxl", {{16, 24, 0.1f}, {16, 24, 0.3f}}},
      {"tiff/pages.tif", {{24, 16, 0}, {24, 16, 0}}},
      {"tiff/lzw.tif", {{16, 24, 0}}},
      {"jpeg/oriented.jpg", {{16, 24, 0}}},
      {"gif/anim.gif", {{24, 16, 0.1f}, {24, 16, 0.1f}}},
      {"webp/anim.webp", {{24, 16, 0.1f}, {24, 16, 0.1f}}},
      {"heif/plain.heic", {{24, 16, 0}}},
      {"avif/plain.avif", {{24, 16, 0}}},
  };
  for (const Case &c : cases) {
    const std::string path = std::string(ORVEX_SOURCE_DIR) + "/tests/fuzz/corpus/" + c.file;
    platform::Opened_Image o = platform::image_open(path);
    ASSERT_TRUE(o.ok) << c.file;
    ASSERT_EQ(o.frames.size(), c.frames.size()) << c.file;
    for (size_t i = 0; i < c.frames.size(); i++) {
      EXPECT_EQ(o.frames[i].width, c.frames[i].width) << c.file << " frame " << i;
      EXPECT_EQ(o.frames[i].height, c.frames[i].height) << c.file << " frame " << i;
      EXPECT_FLOAT_EQ(o.frames[i].delay, c.frames[i].delay) << c.file << " frame " << i;
      std::optional<Picture> p = platform::image_decode(o.source.get(), int(i));
      ASSERT_TRUE(p) << c.file << " frame " << i;
      EXPECT_EQ(p->width, c.frames[i].width) << c.file << " frame " << i;
    }
  }
}

// A small frame on the largest canvas a GIF can declare: the canvas is above the budget, so its
// first frame is scaled row by row, at the cost of the frame's pixels and the thumbnail's, not of
// the canvas's four billion (a file of a few dozen bytes once took minutes).
TEST(Image_Decode, Small_Frame_On_A_Huge_Gif_Canvas) {
  test_support::Temp_Dir dir;
  const std::string path = dir / "canvas.gif";
  int error = 0;
  GifFileType *gif = EGifOpenFileName(path.c_str(), false, &error);
  ASSERT_TRUE(gif);
  GifColorType colours[2] = {{255, 0, 0}, {0, 0, 255}};
  ColorMapObject *map = GifMakeMapObject(2, colours);
  ASSERT_EQ(EGifPutScreenDesc(gif, 65535, 65535, 1, 0, map), GIF_OK);
  ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, 64, 64, false, nullptr), GIF_OK);
  std::vector<GifPixelType> line(64, 1);
  for (int y = 0; y < 64; y++) ASSERT_EQ(EGifPutLine(gif, line.data(), 64), GIF_OK);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  std::vector<platform::Image_Frame> frames;
  const Picture p = decode_file(path, 0, &frames);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].width, 65535);
  ASSERT_EQ(p.width, platform::thumbnail_side(65535, 65535));
  ASSERT_EQ(p.height, p.width);
  // 64 canvas pixels are about seven of the thumbnail's: blue and opaque at the top left,
  // transparent beyond.
  EXPECT_EQ(p.pixels[2], 255);
  EXPECT_EQ(p.pixels[3], 255);
  EXPECT_EQ(p.pixels[(size_t(20) * size_t(p.width) + 20) * 4 + 3], 0);
}

// Icon files as ImageMagick writes them: each entry's pixels beside its reading of `file[N]`.
// Bitmap entries store twice their height (the colour rows, then the 1-bit mask's), rows padded
// to 32 bits, with 1, 4 or 8 bits of palette index (two-colour pictures get 1) or 32-bit pixels;
// 256 × 256 entries are PNG; entries may be wider than tall.
TEST(Image_Decode, Icon_Entries_Agree_With_Convert) {
  test_support::Temp_Dir dir;
  const std::string cwd = quote(dir.path.string());
  ASSERT_EQ(sh("cd " + cwd +
               " && convert -size 16x16 gradient:red-blue -depth 8 a16.png"
               " && convert -seed 3 -size 32x32 plasma:fractal -depth 8 b32.png"
               " && convert -size 48x32 gradient:white-navy -alpha set -channel A -fx i/w +channel -depth 8 "
               "PNG32:c48x32.png"
               " && convert -size 16x16 xc:green g16.png && convert -size 32x32 xc:orange o32.png"
               " && convert -size 48x32 xc:none -fill '#1e66f5' -draw 'rectangle 3,2 30,20' m48x32.png"
               " && convert -size 20x12 xc:'#40a02b' -fill white -draw 'rectangle 2,2 12,7' w20x12.png"
               " && convert -size 24x24 gradient:red-blue -colors 12 p24.png"
               " && convert -size 20x12 gradient:yellow-green -colors 200 p20x12.png"
               " && convert -size 32x48 gradient:yellow-purple -depth 8 d32x48.png"
               " && convert -size 256x256 radial-gradient:orange-navy -depth 8 e256.png"
               " && convert a16.png b32.png c48x32.png mixed.ico"
               " && convert g16.png o32.png c48x32.png plain.ico"
               " && convert g16.png m48x32.png w20x12.png -type PaletteMatte two.ico"
               " && convert p24.png p20x12.png -type Palette palette.ico"
               " && convert c48x32.png d32x48.png e256.png a16.png tall.ico")
                .status,
            0);
  struct Case {
    const char *file;
    std::vector<std::pair<int, int>> sizes;
  } cases[] = {
      {"mixed.ico", {{16, 16}, {32, 32}, {48, 32}}},
      {"plain.ico", {{16, 16}, {32, 32}, {48, 32}}},  // the solid ones in two colours
      {"two.ico", {{16, 16}, {48, 32}, {20, 12}}},    // two colours with a mask
      {"palette.ico", {{24, 24}, {20, 12}}},          // 4 and 8 bits
      {"tall.ico", {{48, 32}, {32, 48}, {256, 256}, {16, 16}}},
  };
  for (const Case &c : cases) {
    const std::string path = dir / c.file;
    platform::Opened_Image o = platform::image_open(path);
    ASSERT_TRUE(o.ok) << c.file;
    ASSERT_EQ(o.frames.size(), c.sizes.size()) << c.file;
    for (size_t i = 0; i < c.sizes.size(); i++) {
      const auto [w, h] = c.sizes[i];
      EXPECT_EQ(o.frames[i].width, w) << c.file << " " << i;
      EXPECT_EQ(o.frames[i].height, h) << c.file << " " << i;
      const std::optional<Picture> ours = platform::image_decode(o.source.get(), int(i));
      const std::optional<Picture> theirs = convert_rgba(quote(path + "[" + std::to_string(i) + "]"), w, h);
      ASSERT_TRUE(theirs) << c.file << " " << i;
      ASSERT_TRUE(ours) << c.file << " entry " << i << " (" << w << "x" << h << ") is not decoded";
      const picture_fixture::Difference d = compare(*ours, *theirs);
      EXPECT_EQ(d.max, 0) << c.file << " entry " << i << ": " << d.differing << " pixels differ";
    }
  }
  // A 32-bit bitmap of 256 × 256 (ImageMagick stores that size as PNG), whose directory gives 0 for
  // 256; its mask marks the left half transparent, which 32-bit pixels' own alpha overrides.
  {
    const std::optional<Picture> src = convert_rgba(quote(dir / "c48x32.png") + " -resize 256x256!", 256, 256);
    ASSERT_TRUE(src);
    std::string bits;
    for (int y = 255; y >= 0; y--)
      for (int x = 0; x < 256; x++) {
        const uint8_t *p = &src->pixels[(size_t(y) * 256 + size_t(x)) * 4];
        bits += {char(p[2]), char(p[1]), char(p[0]), char(p[3])};
      }
    for (int y = 0; y < 256; y++) bits += std::string(16, '\xFF') + std::string(16, '\0');
    auto le = [](uint32_t v, int n) {
      std::string s;
      for (int i = 0; i < n; i++) s += char(v >> (8 * i));
      return s;
    };
    const std::string header = le(40, 4) + le(256, 4) + le(512, 4) + le(1, 2) + le(32, 2) + std::string(24, '\0');
    const std::string entry = header + bits;
    const std::string file = le(0, 2) + le(1, 2) + le(1, 2) + std::string(4, '\0') + le(1, 2) + le(32, 2) +
                             le(uint32_t(entry.size()), 4) + le(22, 4) + entry;
    dir.write("bmp256.ico", file);
    platform::Opened_Image o = platform::image_open(dir / "bmp256.ico");
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(o.frames.size(), 1u);
    EXPECT_EQ(o.frames[0].width, 256);
    EXPECT_EQ(o.frames[0].height, 256);
    const std::optional<Picture> ours = platform::image_decode(o.source.get(), 0);
    const std::optional<Picture> theirs = convert_rgba(quote(dir / "bmp256.ico"), 256, 256);
    ASSERT_TRUE(ours && theirs);
    const picture_fixture::Difference d = compare(*ours, *theirs);
    EXPECT_EQ(d.max, 0) << "bmp256.ico: " << d.differing << " pixels differ";
  }
  // A two-colour entry cut short, its directory saying so: a picture only with its whole mask.
  ASSERT_EQ(sh("cd " + cwd + " && convert g16.png one.ico").status, 0);
  const std::string one = test_support::read_all(dir / "one.ico");
  ASSERT_EQ(one.size(), 6u + 16 + 40 + 2 * 4 + 2 * 16 * 4);
  for (size_t cut = 6 + 16 + 16; cut <= one.size(); cut++) {
    std::string bytes = one.substr(0, cut);
    const uint32_t size = uint32_t(cut - 22);
    for (int i = 0; i < 4; i++) bytes[size_t(14 + i)] = char(size >> (8 * i));
    platform::Opened_Image o = platform::image_open_bytes(bytes);
    const bool decoded = o.ok && platform::image_decode(o.source.get(), 0);
    EXPECT_EQ(decoded, cut == one.size()) << "cut at " << cut;
  }
}

namespace {

// The w × h pixels of `p` from (x, y).
Picture crop(const Picture &p, int x, int y, int w, int h) {
  Picture c;
  c.width = w;
  c.height = h;
  c.pixels.resize(size_t(w) * size_t(h) * 4);
  for (int r = 0; r < h; r++)
    std::memcpy(c.pixels.data() + size_t(r) * size_t(w) * 4,
                p.pixels.data() + (size_t(y + r) * size_t(p.width) + size_t(x)) * 4, size_t(w) * 4);
  return c;
}

std::optional<Picture> region_of(const std::string &path, platform::Image_Rect r, int w = 0, int h = 0) {
  platform::Opened_Image o = platform::image_open(path);
  if (!o.ok)
    return std::nullopt;
  return platform::image_decode_region(o.source.get(), 0, r, w ? w : r.width, h ? h : r.height);
}

}  // namespace

namespace {

// djpeg's `-crop` of a colour JPEG (which widens the part to the left to a whole block column).
std::optional<Picture> djpeg_crop(const std::string &jpg, const platform::Image_Rect &r) {
  const picture_fixture::Run run = sh("djpeg -crop " + std::to_string(r.width) + "x" + std::to_string(r.height) + "+" +
                                      std::to_string(r.x) + "+" + std::to_string(r.y) + " -pnm " + quote(jpg));
  std::optional<Picture> p = picture_fixture::read_netpbm(run.out);
  if (run.status != 0 || !p || p->width < r.width || p->height != r.height)
    return std::nullopt;
  return crop(*p, p->width - r.width, 0, r.width, r.height);
}

}  // namespace

// Parts of a picture decoded alone equal the same part of ImageMagick's reading of the file (and of
// djpeg's -crop), and of the whole picture decoded here: at the corners, off the JPEG blocks, one
// row or one column.
TEST(Image_Decode_Region, Parts_Agree_With_Convert_And_The_Whole_Picture) {
  test_support::Temp_Dir dir;
  const std::string src = dir / "src.png";
  ASSERT_EQ(sh("convert -seed 7 -size 300x200 plasma:fractal -depth 8 " + quote(src)).status, 0);
  struct File {
    const char *what;
    std::string make;
    std::string file;
    int tolerance;  // beside convert
    int whole;      // beside the whole picture decoded here (djpeg's -crop: always equal)
    bool djpeg;     // a colour JPEG
  } files[] = {
      {"PNG RGB", "", "a.png", 0, 0, false},
      {"PNG RGBA", "-alpha set -channel A -fx 'i/w' +channel", "PNG32:rgba.png", 0, 0, false},
      {"PNG 16-bit", "-depth 16", "a16.png", 0, 0, false},
      {"PNG palette", "-colors 40", "PNG8:pal.png", 0, 0, false},
      {"JPEG 4:2:0", "-quality 90 -sampling-factor 2x2", "a.jpg", 8, 5, true},
      {"JPEG 4:4:4", "-quality 90 -sampling-factor 1x1", "b.jpg", 3, 0, true},
      {"JPEG progressive", "-quality 90 -interlace JPEG", "prog.jpg", 8, 5, true},
      {"JPEG grey", "-colorspace Gray -quality 90", "grey.jpg", 3, 0, false},
      {"JPEG CMYK", "-colorspace CMYK -quality 95", "cmyk.jpg", 6, 0, false},
  };
  const platform::Image_Rect rects[] = {
      {0, 0, 300, 200}, {0, 0, 37, 21},  {133, 77, 29, 45}, {271, 183, 29, 17},
      {150, 0, 1, 200}, {0, 99, 300, 1}, {16, 16, 16, 16},
  };
  for (const File &f : files) {
    const size_t colon = f.file.find(':');
    const std::string path = dir / (colon == std::string::npos ? f.file : f.file.substr(colon + 1));
    const std::string out = colon == std::string::npos ? quote(path) : f.file.substr(0, colon + 1) + quote(path);
    ASSERT_EQ(sh("convert " + quote(src) + " " + f.make + " " + out).status, 0) << f.what;
    const Picture whole = decode_file(path);
    ASSERT_EQ(whole.width, 300) << f.what;
    for (const platform::Image_Rect &r : rects) {
      const std::string where = std::string(f.what) + " " + std::to_string(r.width) + "x" + std::to_string(r.height) +
                                "+" + std::to_string(r.x) + "+" + std::to_string(r.y);
      const std::optional<Picture> ours = region_of(path, r);
      ASSERT_TRUE(ours) << where;
      ASSERT_EQ(ours->width, r.width) << where;
      ASSERT_EQ(ours->height, r.height) << where;
      EXPECT_LE(compare(*ours, crop(whole, r.x, r.y, r.width, r.height)).max, f.whole) << where << " beside the whole";
      if (f.djpeg) {
        const std::optional<Picture> cropped = djpeg_crop(path, r);
        ASSERT_TRUE(cropped) << where;
        EXPECT_EQ(compare(*ours, *cropped).max, 0) << where << " beside djpeg -crop";
      }
      const std::optional<Picture> theirs =
          convert_rgba(quote(path) + " -crop " + std::to_string(r.width) + "x" + std::to_string(r.height) + "+" +
                           std::to_string(r.x) + "+" + std::to_string(r.y) + " +repage",
                       r.width, r.height);
      ASSERT_TRUE(theirs) << where;
      EXPECT_LE(compare(*ours, *theirs).max, f.tolerance) << where << " beside convert";
    }
  }
  // Outside the picture, or made larger than it is: none.
  const std::string png = dir / "a.png";
  for (platform::Image_Rect r : {platform::Image_Rect{-1, 0, 10, 10}, platform::Image_Rect{291, 0, 10, 10},
                                 platform::Image_Rect{0, 191, 10, 10}, platform::Image_Rect{0, 0, 0, 10}})
    EXPECT_FALSE(region_of(png, r)) << r.x << "," << r.y << " " << r.width << "x" << r.height;
  EXPECT_FALSE(region_of(png, {0, 0, 10, 10}, 11, 10)) << "enlarged";
  // Cut in the middle: the rows before the cut decode, a part past it is none.
  for (const char *name : {"a.png", "a.jpg", "prog.jpg"}) {
    std::string bytes;
    {
      std::ifstream in(dir / name, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string cut = dir / (std::string("cut-") + name);
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    EXPECT_FALSE(region_of(cut, {250, 180, 50, 20})) << name;
    if (std::string(name) == "a.png") {
      EXPECT_TRUE(region_of(cut, {0, 0, 50, 20})) << name;
    }
  }
  // Scaled down, a part is the box filter's mean of its pixels, as the whole picture's reduction.
  const std::optional<Picture> half = region_of(png, {100, 50, 100, 60}, 50, 30);
  ASSERT_TRUE(half);
  const std::optional<Picture> reduced = platform::image_scaled(crop(decode_file(png), 100, 50, 100, 60), 50, 30);
  ASSERT_TRUE(reduced);
  EXPECT_EQ(compare(*half, *reduced).max, 0);
}

// A part of an oriented file is the same part of the picture as shown: the same part of the whole
// picture decoded, and of convert's `-auto-orient`, for each of the eight orientations.
TEST(Image_Decode_Region, Oriented_Parts_Agree_With_Auto_Orient) {
  test_support::Temp_Dir dir;
  const std::string src = dir / "src.png";
  ASSERT_EQ(sh("convert -seed 3 -size 96x64 plasma:fractal -depth 8 " + quote(src)).status, 0);
  for (int o = 1; o <= 8; o++) {
    const std::string jpg = dir / ("o" + std::to_string(o) + ".jpg");
    ASSERT_EQ(sh("convert " + quote(src) + " -quality 98 " + quote(jpg) +
                 " && exiftool -q -n -overwrite_original -Orientation=" + std::to_string(o) + " " + quote(jpg))
                  .status,
              0);
    const bool turned = o >= 5;
    const int w = turned ? 64 : 96, h = turned ? 96 : 64;
    const Picture whole = decode_file(jpg);
    ASSERT_EQ(whole.width, w) << o;
    const std::optional<Picture> shown = convert_rgba(quote(jpg), w, h, "-auto-orient");
    ASSERT_TRUE(shown) << o;
    for (const platform::Image_Rect &r :
         {platform::Image_Rect{5, 7, 20, 11}, platform::Image_Rect{w - 13, h - 9, 13, 9}}) {
      const std::optional<Picture> ours = region_of(jpg, r);
      ASSERT_TRUE(ours) << o;
      EXPECT_EQ(compare(*ours, crop(whole, r.x, r.y, r.width, r.height)).max, 0)
          << "orientation " << o << " at " << r.x << "," << r.y << " beside the whole";
      EXPECT_LE(compare(*ours, crop(*shown, r.x, r.y, r.width, r.height)).max, 4)
          << "orientation " << o << " at " << r.x << "," << r.y << " beside convert";
    }
  }
}

// Past the pixel budget a picture is shown reduced; its parts keep their own pixels: a PNG of
// one-pixel checks equals the checks at 1:1 anywhere, even at its last row; a JPEG's part equals
// djpeg's `-crop` of it.
TEST(Image_Decode_Region, Actual_Pixels_Of_Pictures_Past_The_Budget) {
  test_support::Temp_Dir dir;
  constexpr int W = 8192, H = 6400;  // 52 megapixels
  const std::string png = dir / "checks.png";
  ASSERT_TRUE(picture_fixture::write_bilevel_png(png, W, H, [](int y) { return uint8_t(y % 2 ? 0x55 : 0xAA); }));
  const Picture reduced = decode_file(png);
  ASSERT_LT(reduced.width, W) << "the whole picture is a reduced copy";
  for (const platform::Image_Rect &r :
       {platform::Image_Rect{0, 0, 64, 32}, platform::Image_Rect{5001, 3003, 33, 17},
        platform::Image_Rect{3571, 2780, 1050, 840}, platform::Image_Rect{W - 40, H - 24, 40, 24}}) {
    const std::optional<Picture> p = region_of(png, r);
    ASSERT_TRUE(p) << r.x << "," << r.y;
    int wrong = 0;
    for (int y = 0; y < r.height; y++)
      for (int x = 0; x < r.width; x++) {
        const uint8_t *px = p->pixels.data() + (size_t(y) * size_t(r.width) + size_t(x)) * 4;
        const uint8_t want = (r.x + x + r.y + y) % 2 == 0 ? 255 : 0;
        wrong += px[0] != want || px[1] != want || px[2] != want || px[3] != 255;
      }
    EXPECT_EQ(wrong, 0) << "pixels not the file's at " << r.x << "," << r.y;
  }
  // A decode asked to stop stops.
  {
    platform::Opened_Image o = platform::image_open(png);
    int asked = 0;
    EXPECT_FALSE(
        platform::image_decode_region(o.source.get(), 0, {0, H - 10, 10, 10}, 10, 10, [&] { return ++asked < 3; }));
    EXPECT_EQ(asked, 3);
  }

  const std::string jpg = dir / "big.jpg";
  constexpr int JW = 8200, JH = 6200;
  picture_fixture::write_jpeg(jpg, JW, JH, 90);
  for (const platform::Image_Rect &r :
       {platform::Image_Rect{4099, 3001, 77, 45}, platform::Image_Rect{JW - 50, JH - 30, 50, 30}}) {
    const std::optional<Picture> ours = region_of(jpg, r);
    ASSERT_TRUE(ours) << r.x << "," << r.y;
    const std::optional<Picture> theirs = djpeg_crop(jpg, r);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(compare(*ours, *theirs).max, 0) << r.x << "," << r.y;
  }
}
