// Video decoding through the layer compared with ffmpeg's decode of the same clips, run for real:
// each picture's visible planes hash like `ffmpeg -f framemd5`, the frames and their times are
// those of `ffprobe -show_frames`, and BGRA lies within one level of ffmpeg's own conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "media_clips.h"

namespace {

using media_test::make_clip;
using media_test::run;
using media_test::with;

// One row of the table: how ffmpeg makes the clip and what the decoded pictures must look like. An
// empty reference_decoder leaves the choice of decoder to ffmpeg.
struct Clip {
  const char *name;
  std::vector<std::string> args;               // ffmpeg's inputs and options
  std::vector<std::string> reference_decoder;  // options before ffmpeg's -i, e.g. -c:v libdav1d
  // Bits per sample the decoded picture must report.
  int depth;
  // Chroma size as right shifts of the luma size: 1, 1 for 4:2:0, 1, 0 for 4:2:2 and 0, 0 for
  // 4:4:4. The gray row's values go unchecked, since its pictures have no chroma planes.
  int shift_x, shift_y;
};

// Ten frames a second for 1.2 seconds give 12 frames, which clears the minimum of 10 hashes the
// test asks for. It must stay above VIDEO_CLIPS, whose initialisers read it.
const std::vector<std::string> TESTSRC = {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=10:duration=1.2"};

// The name does more than label a row: its extension picks the container, "gray" in it means a
// picture without chroma, and "odd" means a width of 150 instead of 176. A new row with another
// width needs a change in the test as well.
const Clip VIDEO_CLIPS[] = {
    {"vp8.webm", with(TESTSRC, {"-c:v", "libvpx", "-b:v", "300k"}), {}, 8, 1, 1},
    {"vp8.mkv", with(TESTSRC, {"-c:v", "libvpx", "-b:v", "300k", "-auto-alt-ref", "0"}), {}, 8, 1, 1},
    {"vp9.webm",
     with(TESTSRC, {"-c:v", "libvpx-vp9", "-b:v", "300k", "-deadline", "realtime", "-cpu-used", "8"}),
     {},
     8,
     1,
     1},
    {"vp9.mkv", with(TESTSRC, {"-c:v", "libvpx-vp9", "-crf", "40", "-b:v", "0"}), {}, 8, 1, 1},
    {"vp9_10bit.webm",
     with(TESTSRC, {"-pix_fmt", "yuv420p10le", "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"}),
     {},
     10,
     1,
     1},
    {"vp9_444.webm",
     with(TESTSRC, {"-pix_fmt", "yuv444p", "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"}),
     {},
     8,
     0,
     0},
    {"vp9_422_full.mkv",
     with(TESTSRC, {"-pix_fmt", "yuv422p", "-color_range", "pc", "-c:v", "libvpx-vp9", "-deadline", "realtime",
                    "-cpu-used", "8"}),
     {},
     8,
     1,
     0},
    {"av1_aom.webm",
     with(TESTSRC, {"-c:v", "libaom-av1", "-cpu-used", "8", "-crf", "40", "-row-mt", "1"}),
     {"-c:v", "libdav1d"},
     8,
     1,
     1},
    {"av1_aom_10bit.mkv",
     with(TESTSRC, {"-pix_fmt", "yuv420p10le", "-c:v", "libaom-av1", "-cpu-used", "8", "-crf", "40"}),
     {"-c:v", "libdav1d"},
     10,
     1,
     1},
    {"av1_svt.mkv", with(TESTSRC, {"-c:v", "libsvtav1", "-preset", "12", "-crf", "45"}), {"-c:v", "libdav1d"}, 8, 1, 1},
    {"av1_svt.webm",
     with(TESTSRC, {"-c:v", "libsvtav1", "-preset", "12", "-crf", "45", "-g", "4"}),
     {"-c:v", "libdav1d"},
     8,
     1,
     1},
    {"av1_gray.webm",
     with(TESTSRC, {"-pix_fmt", "gray", "-c:v", "libaom-av1", "-cpu-used", "8", "-crf", "40"}),
     {"-c:v", "libdav1d"},
     8,
     1,
     1},
    {"theora.ogv", with(TESTSRC, {"-c:v", "libtheora", "-q:v", "5"}), {}, 8, 1, 1},
    {"theora_odd.ogv",
     {"-f", "lavfi", "-i", "testsrc2=size=150x90:rate=12:duration=1", "-pix_fmt", "yuv444p", "-c:v", "libtheora", "-g",
      "64"},
     {},
     8,
     0,
     0},
};

class Video_Clip : public testing::TestWithParam<Clip> {};

// Decodes the clip once through the layer, gathering a hash and a time per frame, then asks ffmpeg
// for the hashes and ffprobe for the times. Comparing whole lists catches a missing, extra or
// reordered frame as well as a wrong pixel.
TEST_P(Video_Clip, PlanesFramesAndTimesMatchFfmpeg) {
  const Clip &clip = GetParam();
  test_support::Temp_Dir dir;
  std::string path = make_clip(dir, clip.name, clip.args);
  ASSERT_FALSE(path.empty()) << "ffmpeg could not make " << clip.name;

  std::vector<std::string> hashes;
  std::vector<double> times;
  bool grey = std::string(clip.name).find("gray") != std::string::npos;
  bool decoded = media_test::decode_video(path, [&](const media_test::Video_Frame &f) {
    hashes.push_back(f.md5);
    times.push_back(f.time);
    EXPECT_EQ(f.picture.width, std::string(clip.name).find("odd") != std::string::npos ? 150 : 176);
    EXPECT_EQ(f.picture.depth, clip.depth);
    // Checks both ways: a grey clip must have no u plane, and a colour clip must have one.
    EXPECT_EQ(f.picture.u == nullptr, grey);
    if (!grey) {
      EXPECT_EQ(f.picture.shift_x, clip.shift_x);
      EXPECT_EQ(f.picture.shift_y, clip.shift_y);
    }
  });
  ASSERT_TRUE(decoded);

  std::vector<std::string> md5 = {"ffmpeg", "-nostdin", "-v", "error"};
  // These options have to come before -i, where -c:v names a decoder; after the input it would
  // name an encoder.
  md5.insert(md5.end(), clip.reference_decoder.begin(), clip.reference_decoder.end());
  // With passthrough ffmpeg neither repeats nor drops frames to even out the rate, so there is one
  // hash for each decoded frame.
  md5.insert(md5.end(), {"-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-f", "framemd5", "-"});
  auto reference = run(dir, md5);
  ASSERT_EQ(reference.status, 0);
  std::vector<std::string> want = media_test::framemd5_hashes(reference.out);
  // Without this floor, two empty lists would compare equal and the test would pass with nothing
  // decoded.
  ASSERT_GE(want.size(), 10u);
  EXPECT_EQ(hashes, want);

  auto probe = run(dir, {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of",
                         "csv=p=0", path});
  ASSERT_EQ(probe.status, 0);
  std::vector<double> want_times = media_test::numbers(probe.out);
  // Has to stop the test on a mismatch, because the loop below indexes both lists by the same i.
  ASSERT_EQ(times.size(), want_times.size());
  // The tolerance takes in times rounded to a millisecond, such as 1/12 s stored as 0.083, yet is
  // far below the 83 ms between frames at 12 a second, so a time belonging to a neighbouring frame
  // still fails.
  for (size_t i = 0; i < times.size(); i++) EXPECT_NEAR(times[i], want_times[i], 0.0015) << "frame " << i;
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique:
// "vp8.webm" becomes "vp8_webm". Two clips whose names differ only in punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Clips, Video_Clip, testing::ValuesIn(VIDEO_CLIPS), [](const testing::TestParamInfo<Clip> &i) {
  std::string n = i.param.name;
  for (char &c : n)
    if (!isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return n;
});

// BGRA of flat colour bars beside ffmpeg's `-pix_fmt bgra` of the same decode.
struct Bars {
  const char *name;
  std::vector<std::string> args;
  std::vector<std::string> reference_decoder;
  // The matrix code the picture must report: 1 for BT.709, 2 for unspecified, 6 for BT.601 and 9
  // for BT.2020. The bt470bg and smpte170m rows both expect 6.
  int matrix;
  int full_range;
};

// Lossless or top-quality settings keep the bars flat after coding, which the test depends on: it
// compares flat areas only and wants them to cover over half the picture.
const Bars BARS[] = {
    {"bt601.webm", {"-c:v", "libvpx-vp9", "-colorspace", "bt470bg", "-lossless", "1"}, {}, 6, 0},
    {"unspecified_240.webm", {"-c:v", "libvpx-vp9", "-lossless", "1"}, {}, 2, 0},
    {"bt709.webm", {"-c:v", "libvpx-vp9", "-colorspace", "bt709", "-lossless", "1"}, {}, 1, 0},
    {"bt709_full.webm",
     {"-c:v", "libvpx-vp9", "-colorspace", "bt709", "-color_range", "pc", "-lossless", "1"},
     {},
     1,
     1},
    {"bt601_444.webm",
     {"-pix_fmt", "yuv444p", "-c:v", "libvpx-vp9", "-colorspace", "smpte170m", "-lossless", "1"},
     {},
     6,
     0},
    {"bt2020.mkv",
     {"-c:v", "libaom-av1", "-cpu-used", "8", "-colorspace", "bt2020nc", "-crf", "0"},
     {"-c:v", "libdav1d"},
     9,
     0},
    {"theora.ogv", {"-c:v", "libtheora", "-q:v", "10"}, {}, 6, 0},
};

class Bars_Clip : public testing::TestWithParam<Bars> {};

// Converts the first decoded picture with the layer, has ffmpeg convert the same file, and
// compares the two buffers byte by byte wherever our picture is flat.
TEST_P(Bars_Clip, BgraWithinOneLevelOfFfmpeg) {
  const Bars &bars = GetParam();
  test_support::Temp_Dir dir;
  std::vector<std::string> args = {"-f", "lavfi", "-i", "smptebars=size=320x240:rate=1", "-frames:v", "1"};
  args.insert(args.end(), bars.args.begin(), bars.args.end());
  std::string path = make_clip(dir, bars.name, args);
  ASSERT_FALSE(path.empty());
  std::vector<uint8_t> ours;
  int width = 0, height = 0;
  ASSERT_TRUE(media_test::decode_video(path, [&](const media_test::Video_Frame &f) {
    // Keeps the first picture only; a non-empty buffer means it has already been converted.
    if (!ours.empty())
      return;
    width = f.picture.width;
    height = f.picture.height;
    EXPECT_EQ(f.picture.matrix, bars.matrix);
    EXPECT_EQ(f.picture.full_range, bars.full_range);
    // Rows are packed with no padding, a stride of width * 4, as in ffmpeg's rawvideo output. One
    // offset therefore finds the same pixel in both buffers.
    ours.resize(size_t(width * height * 4));
    media::orvex_picture_to_bgra(&f.picture, ours.data(), width * 4);
  }));
  ASSERT_EQ(width, 320);
  std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-v", "error"};
  cmd.insert(cmd.end(), bars.reference_decoder.begin(), bars.reference_decoder.end());
  cmd.insert(cmd.end(), {"-i", path, "-frames:v", "1"});
  // swscale's exact path: its default fast path strays up to two levels from the true colour.
  cmd.insert(cmd.end(), {"-sws_flags", "accurate_rnd+full_chroma_int"});
  cmd.insert(cmd.end(), {"-pix_fmt", "bgra", "-f", "rawvideo", "-"});
  auto reference = run(dir, cmd);
  ASSERT_EQ(reference.status, 0);
  // Guards the indexing of reference.out below: 320 × 240 × 4 is 307200 bytes on both sides.
  ASSERT_EQ(reference.out.size(), ours.size());
  // Compared where the bars are flat: the pixels within 3 of it have one colour in our picture
  // (ffmpeg's exact path interpolates chroma across the edges between bars).
  auto at = [&](int x, int y, int c) { return ours[size_t((y * width + x) * 4 + c)]; };
  size_t flat = 0, off = 0;
  // Leaving out a border of 3 pixels keeps the 7 × 7 window inside the picture; for a height of
  // 240, y runs from 3 to 236.
  for (int y = 3; y + 3 < height; y++)
    for (int x = 3; x + 3 < width; x++) {
      // A pixel counts as flat when blue, green and red across its window stay within one level of
      // its own. The flag also ends the two outer loops at the first mismatch.
      bool same = true;
      for (int dy = -3; dy <= 3 && same; dy++)
        for (int dx = -3; dx <= 3 && same; dx++)
          for (int c = 0; c < 3; c++) same = same && std::abs(at(x + dx, y + dy, c) - at(x, y, c)) <= 1;
      if (!same)
        continue;
      flat++;
      for (int c = 0; c < 4; c++) {
        // Output bytes are held as char, which may be signed: without the cast, 235 could read as
        // -21.
        int theirs = uint8_t(reference.out[size_t((y * width + x) * 4 + c)]);
        // The count goes up only when the difference exceeds one level, and then every time, but
        // just the first five are printed. Alpha is compared here too.
        if (std::abs(theirs - at(x, y, c)) > 1 && off++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": ours " << int(at(x, y, c)) << ", ffmpeg "
                        << theirs;
      }
    }
  // Keeps the check below from passing because hardly any pixel was compared: over 38400 of the
  // 76800 must be flat.
  EXPECT_GT(flat, size_t(width * height) / 2) << "the bars are mostly flat";
  EXPECT_EQ(off, 0u);
}

INSTANTIATE_TEST_SUITE_P(Bars, Bars_Clip, testing::ValuesIn(BARS), [](const testing::TestParamInfo<Bars> &i) {
  std::string n = i.param.name;
  for (char &c : n)
    if (!isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return n;
});

// A picture without chroma planes must convert to opaque pixels with equal blue, green and red.
TEST(Grey_Av1, ConvertsToGrey) {
  test_support::Temp_Dir dir;
  std::string path = make_clip(dir, "grey.webm",
                               {"-f", "lavfi", "-i", "smptebars=size=160x96:rate=1", "-frames:v", "1", "-pix_fmt",
                                "gray", "-c:v", "libaom-av1", "-cpu-used", "8"});
  ASSERT_FALSE(path.empty());
  int pictures = 0;
  ASSERT_TRUE(media_test::decode_video(path, [&](const media_test::Video_Frame &f) {
    pictures++;
    EXPECT_EQ(f.picture.u, nullptr);
    std::vector<uint8_t> px(size_t(f.picture.width * f.picture.height * 4));
    media::orvex_picture_to_bgra(&f.picture, px.data(), f.picture.width * 4);
    bool grey = true, varied = false;
    for (size_t i = 0; i < px.size(); i += 4) {
      grey = grey && px[i] == px[i + 1] && px[i + 1] == px[i + 2] && px[i + 3] == 255;
      // Guards against a uniform result, which would pass the grey check; one channel is enough,
      // as the others must equal it.
      varied = varied || px[i] != px[0];
    }
    EXPECT_TRUE(grey);
    EXPECT_TRUE(varied);
  }));
  // Also proves that the callback ran, since the expectations inside it would otherwise be skipped
  // unnoticed.
  EXPECT_EQ(pictures, 1);
}

}  // namespace

namespace {

// The first frame of an IVF file: its bytes.
std::string first_ivf_frame(const std::string &ivf) {
  // An IVF file starts with a 32-byte header, and each frame has 12 bytes of its own, a size and a
  // timestamp, so the first frame's data begins at 44. Anything shorter gives an empty string,
  // which the callers' size checks reject.
  if (ivf.size() < 44)
    return {};
  // The size is little-endian. Each byte goes through uint8_t first so that values from 0x80 up
  // are not sign-extended over the other bytes.
  const uint32_t size = uint8_t(ivf[32]) | uint32_t(uint8_t(ivf[33])) << 8 | uint32_t(uint8_t(ivf[34])) << 16 |
                        uint32_t(uint8_t(ivf[35])) << 24;
  return ivf.substr(44, size);
}

// Sets `count` bits to 1 from bit `from` (the most significant bit of byte 0 first).
void set_bits(std::string &bytes, size_t from, size_t count) {
  // Bit b lies in byte b / 8 under the mask 0x80 >> (b % 8): bit 36 is 0x08 of byte 4. The caller
  // must make sure the string reaches the last bit, as nothing is checked here.
  for (size_t b = from; b < from + count; b++) bytes[b / 8] = char(uint8_t(bytes[b / 8]) | (0x80 >> (b % 8)));
}

}  // namespace

// A key frame whose header asks for a picture past the limit is refused before libvpx makes it:
// VP8's 16383 × 16383, VP9's 65536 × 65536 (profile 0: its sizes follow the sync code and the
// colour bits), beside the same frames as they came, which decode.
TEST(Vpx_Limit, KeyFramesPastTheLimitAreRefused) {
  test_support::Temp_Dir dir;
  struct Case {
    const char *name;
    std::vector<std::string> codec;
    int vp9;
  } cases[] = {{"vp8.ivf", {"-c:v", "libvpx", "-b:v", "300k"}, 0},
               {"vp9.ivf", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"}, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = make_clip(dir, c.name, with(TESTSRC, with({"-frames:v", "1"}, c.codec)));
    ASSERT_FALSE(path.empty());
    const std::string frame = first_ivf_frame(test_support::read_all(path));
    // The edits below reach byte 9 for VP8 and byte 8 for VP9, so a shorter frame must stop here.
    ASSERT_GT(frame.size(), 10u);
    std::string huge = frame;
    if (c.vp9) {
      ASSERT_EQ(uint8_t(frame[0]) >> 6, 2) << "a frame marker";
      ASSERT_EQ(frame.substr(1, 3), std::string("\x49\x83\x42", 3)) << "a profile-0 key frame";
      // The first size bit is 36: 8 bits of marker and flags, 24 of sync code, 3 of colour space
      // and 1 of range. Setting 32 bits fills the low half of byte 4 through the high half of byte
      // 8, and a stored 65535 means 65536.
      set_bits(huge, 36, 32);  // width - 1 and height - 1, 16 bits each
    } else {
      ASSERT_EQ(uint8_t(frame[0]) & 1, 0) << "a key frame";
      // The start code follows VP8's 3-byte frame tag, which puts width and height at bytes 6 to
      // 9.
      ASSERT_EQ(frame.substr(3, 3), std::string("\x9d\x01\x2a", 3));
      // Each size is 14 bits, little-endian, with the scale in the top two bits, so ff 3f reads as
      // 0x3fff.
      huge[6] = char(0xff), huge[7] = char(0x3f), huge[8] = char(0xff), huge[9] = char(0x3f);  // 16383, scale 0
    }
    media::Vpx_Decoder *d = media::orvex_vpx_open(c.vp9, 1);
    ASSERT_TRUE(d);
    media::Picture p;
    EXPECT_EQ(media::orvex_vpx_decode(d, reinterpret_cast<const uint8_t *>(huge.data()), huge.size()), -2);
    EXPECT_EQ(media::orvex_vpx_picture(d, &p), 0);
    // The same decoder takes the untouched frame, so a refusal must leave it fit for use.
    EXPECT_EQ(media::orvex_vpx_decode(d, reinterpret_cast<const uint8_t *>(frame.data()), frame.size()), 0);
    ASSERT_EQ(media::orvex_vpx_picture(d, &p), 1);
    EXPECT_EQ(p.width, 176);
    EXPECT_EQ(p.height, 144);
    media::orvex_vpx_close(d);
  }
}

// A key frame past the limit is refused before anything is made for it: the data file is one
// 8200 × 8200 frame of flat grey (67.2 million pixels, just past 8192 × 8192) that SVT-AV1 wrote
// (ffmpeg -f lavfi -i color=c=gray:s=8200x8200 -frames:v 1 -c:v libsvtav1 -preset 12), which dav1d
// decodes without the limit. A frame of the ordinary size decodes after it.
TEST(Dav1d_Limit, AKeyFramePastTheLimitIsRefused) {
  const std::string huge = first_ivf_frame(test_support::read_all(std::string(ORVEX_TEST_DATA) + "/av1-8200x8200.ivf"));
  // An empty frame must not go on, or the lack of a picture below would look like a refusal.
  ASSERT_GT(huge.size(), 10u);
  test_support::Temp_Dir dir;
  const std::string path = make_clip(
      dir, "av1.ivf", with(TESTSRC, {"-frames:v", "1", "-c:v", "libaom-av1", "-cpu-used", "8", "-crf", "40"}));
  ASSERT_FALSE(path.empty());
  const std::string frame = first_ivf_frame(test_support::read_all(path));
  ASSERT_GT(frame.size(), 10u);
  media::Dav1d_Decoder *d = media::orvex_dav1d_open(1);
  ASSERT_TRUE(d);
  media::Picture p;
  // The refusal is judged by the next call, which must find no picture, and not by this one's
  // result.
  media::orvex_dav1d_decode(d, reinterpret_cast<const uint8_t *>(huge.data()), huge.size());
  EXPECT_EQ(media::orvex_dav1d_picture(d, &p), 0) << p.width << " x " << p.height;
  // Goes to the same decoder, to show that the refused frame does not block later ones.
  EXPECT_EQ(media::orvex_dav1d_decode(d, reinterpret_cast<const uint8_t *>(frame.data()), frame.size()), 0);
  ASSERT_EQ(media::orvex_dav1d_picture(d, &p), 1);
  EXPECT_EQ(p.width, 176);
  EXPECT_EQ(p.height, 144);
  media::orvex_dav1d_close(d);
}
