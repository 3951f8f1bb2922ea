// The Y'CbCr to BGRA conversion: its integer factors and the colours of flat pictures.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "media/convert.h"
#include "media/decode.h"

namespace {

// One matrix and range with the factors expected for it. The factors are fixed point with 16
// fraction bits, so 65536 is 1.0. Limited range stretches luma by 255/219: 65536 * 255 / 219 is
// 76309 after rounding. The green factors are stored as positive numbers although they are
// subtracted in the conversion.
struct Factor_Row {
  const char *what;
  int matrix;
  int full_range;
  media::Bgra_Factors want;
};

TEST(Bgra_Factors, EachMatrixAndRange) {
  const Factor_Row rows[] = {
      {"BT.601 limited", 6, 0, {76309, 104597, 132201, 25675, 53279}},
      {"BT.601 full", 6, 1, {65536, 91881, 116130, 22553, 46802}},
      {"BT.709 limited", 1, 0, {76309, 117489, 138438, 13975, 34925}},
      {"BT.709 full", 1, 1, {65536, 103206, 121609, 12276, 30679}},
      {"BT.2020 limited", 9, 0, {76309, 110014, 140363, 12277, 42626}},
      {"BT.2020 full", 9, 1, {65536, 96639, 123299, 10784, 37444}},
  };
  for (const Factor_Row &r : rows) {
    // 480 rows would give an unspecified matrix BT.601, so the BT.709 and BT.2020 rows pass only
    // if the matrix asked for takes precedence over the height.
    media::Bgra_Factors f = media::bgra_factors(r.matrix, 480, r.full_range);
    EXPECT_EQ(f.luma, r.want.luma) << r.what;
    EXPECT_EQ(f.cr_red, r.want.cr_red) << r.what;
    EXPECT_EQ(f.cb_blue, r.want.cb_blue) << r.what;
    EXPECT_EQ(f.cb_green, r.want.cb_green) << r.what;
    EXPECT_EQ(f.cr_green, r.want.cr_green) << r.what;
  }
}

// Checks which matrix a code and height lead to by looking at cr_red alone, which is enough
// because its limited-range value differs between the three: 104597, 117489 and 110014.
TEST(Bgra_Factors, MatrixChoice) {
  struct Row {
    const char *what;
    int matrix, height;
    int cr_red;  // limited range
  } rows[] = {
      {"unspecified at 720 rows is BT.709", 2, 720, 117489},
      {"unspecified at 719 rows is BT.601", 2, 719, 104597},
      {"BT.2020 constant luminance (10) is BT.2020", 10, 100, 110014},
      {"BT.709 at any height", 1, 100, 117489},
      {"SMPTE 240 (7) falls back to BT.601", 7, 1080, 104597},
      {"BT.470 (5) is BT.601", 5, 1080, 104597},
  };
  for (const Row &r : rows) EXPECT_EQ(media::bgra_factors(r.matrix, r.height, 0).cr_red, r.cr_red) << r.what;
}

// A flat picture of one Y, Cb and Cr value.
struct Flat {
  int width = 4, height = 4;
  std::vector<uint16_t> wide[3];
  std::vector<uint8_t> narrow[3];
  // Points into the vectors above, so a copy of a Flat would still refer to the planes of the
  // object it was copied from.
  media::Picture p;
  Flat(int depth, int y, int cb, int cr, int shift = 1, bool grey = false, int h = 4) {
    height = h;
    // Chroma rows round up: 5 rows with shift 1 give (5 + 1) >> 1 = 3, the last of them serving a
    // single luma row. Columns need no rounding, as the width is 4.
    int cw = width >> shift, ch = (height + shift) >> shift;
    int counts[3] = {width * height, cw * ch, cw * ch}, values[3] = {y, cb, cr};
    for (int i = 0; i < 3; i++) {
      // Both widths are filled but the picture uses one of them. For 10-bit input the narrow copy
      // is cut to its low byte (940 becomes 172) and is never read.
      wide[i].assign(size_t(counts[i]), uint16_t(values[i]));
      narrow[i].assign(size_t(counts[i]), uint8_t(values[i]));
    }
    auto plane = [&](int i) -> const uint8_t * {
      // Picture takes byte pointers at any depth, so 16-bit samples are passed as their bytes in
      // memory.
      return depth > 8 ? reinterpret_cast<const uint8_t *>(wide[i].data()) : narrow[i].data();
    };
    int bytes = depth > 8 ? 2 : 1;
    p.y = plane(0);
    // Null chroma planes are what makes the picture monochrome.
    p.u = grey ? nullptr : plane(1);
    p.v = grey ? nullptr : plane(2);
    // Strides count bytes, not samples: a 10-bit row of 4 luma samples is 8 bytes.
    p.y_stride = width * bytes;
    p.u_stride = p.v_stride = cw * bytes;
    p.width = width;
    p.height = height;
    p.shift_x = p.shift_y = shift;
    p.depth = depth;
    p.matrix = 6;
  }
  // Converts the picture and returns blue, green, red and alpha of its first pixel, after checking
  // that the others equal it.
  std::array<int, 4> first_pixel() {
    // The 8 extra bytes are the guard. The pixels start as 0x5a too, so one left unwritten would
    // differ from a converted first pixel.
    std::vector<uint8_t> out(size_t(width * height * 4) + 8, 0x5a);
    media::orvex_picture_to_bgra(&p, out.data(), width * 4);
    // Every pixel of a flat picture is the same; the guard bytes past the end stay untouched.
    for (int i = 1; i < width * height; i++)
      for (int c = 0; c < 4; c++) EXPECT_EQ(out[size_t(i * 4 + c)], out[size_t(c)]) << "pixel " << i;
    for (size_t i = size_t(width * height * 4); i < out.size(); i++) EXPECT_EQ(out[i], 0x5a);
    return {out[0], out[1], out[2], out[3]};
  }
};

using Bgra = std::array<int, 4>;

TEST(Picture_To_Bgra, FlatColours) {
  EXPECT_EQ(Flat(8, 16, 128, 128).first_pixel(), (Bgra{0, 0, 0, 255})) << "limited black";
  // (235 - 16) * 76309 / 65536 falls just short of 255, so the result has to be rounded, not cut
  // off.
  EXPECT_EQ(Flat(8, 235, 128, 128).first_pixel(), (Bgra{255, 255, 255, 255})) << "limited white";
  // 224 * 76309 / 65536 is about 260.8, which must stop at 255 rather than wrap to a small byte.
  EXPECT_EQ(Flat(8, 240, 128, 128).first_pixel(), (Bgra{255, 255, 255, 255})) << "above white clamps";
  EXPECT_EQ(Flat(8, 0, 128, 128).first_pixel(), (Bgra{0, 0, 0, 255})) << "below black clamps";
  EXPECT_EQ(Flat(10, 940, 512, 512).first_pixel(), Flat(8, 235, 128, 128).first_pixel()) << "10-bit white";
  EXPECT_EQ(Flat(10, 64, 512, 512).first_pixel(), Flat(8, 16, 128, 128).first_pixel()) << "10-bit black";
  // Strong chroma: 10-bit samples lose their two low bits and convert like the 8-bit ones.
  EXPECT_EQ(Flat(10, 81 * 4 + 3, 90 * 4 + 2, 240 * 4 + 1).first_pixel(), Flat(8, 81, 90, 240).first_pixel());
  // BT.601 limited red (81, 90, 240) comes back as nearly pure red.
  Bgra red = Flat(8, 81, 90, 240).first_pixel();
  // Index 0 is blue, 1 green and 2 red. Red is (65 * 76309 + 112 * 104597) / 65536, about 254.4;
  // blue comes to about -1 and is clamped to 0. The bounds leave room for one step of rounding.
  EXPECT_LE(red[0], 1);
  EXPECT_LE(red[1], 1);
  EXPECT_GE(red[2], 254);
}

TEST(Picture_To_Bgra, MonochromeIsGrey) {
  for (int y : {16, 60, 126, 200, 235}) {
    // The chroma values 0 and 255 land in buffers that the picture does not point to, so they must
    // not tint the result.
    Bgra px = Flat(8, y, 0, 255, 1, /*grey=*/true).first_pixel();
    EXPECT_EQ(px[0], px[1]) << y;
    EXPECT_EQ(px[1], px[2]) << y;
  }
}

TEST(Picture_To_Bgra, FullRangeAndOddHeight) {
  Flat full(8, 0, 128, 128);
  // The range is set on a named object, after construction and before the conversion reads it.
  full.p.full_range = 1;
  EXPECT_EQ(full.first_pixel(), (Bgra{0, 0, 0, 255}));
  Flat white(8, 255, 128, 128);
  white.p.full_range = 1;
  EXPECT_EQ(white.first_pixel(), (Bgra{255, 255, 255, 255}));
  // An odd number of rows reads its last chroma row once, not past the plane.
  EXPECT_EQ(Flat(8, 235, 128, 128, 1, false, 5).first_pixel(), (Bgra{255, 255, 255, 255}));
  // 4:4:4 takes every chroma sample.
  EXPECT_EQ(Flat(8, 235, 128, 128, 0).first_pixel(), (Bgra{255, 255, 255, 255}));
}

}  // namespace
