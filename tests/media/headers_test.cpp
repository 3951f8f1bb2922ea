// Stream headers read by the layer itself: the Opus identification header, the Xiph lacing of
// Matroska's codec-private blocks, and Theora's granule positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/decode.h"

namespace {

// Takes ints so that characters and numbers can be mixed in one list; each is reduced to its low
// byte.
std::vector<uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(uint8_t(v));
  return out;
}

// "OpusHead", version 1, channels, pre-skip, 48000 Hz, gain, family, then the mapping bytes.
std::vector<uint8_t> opus_head(int channels, int pre_skip, int gain, int family, std::vector<uint8_t> mapping = {}) {
  // Fields of two or more bytes are little-endian: a pre-skip of 312 is stored as 0x38, 0x01, and
  // 48000 as 0x80, 0xbb, 0, 0. A gain of -256, which is -1 dB in steps of 1/256, becomes 0x00,
  // 0xff. Without a mapping the header has 19 bytes.
  std::vector<uint8_t> h = {'O',
                            'p',
                            'u',
                            's',
                            'H',
                            'e',
                            'a',
                            'd',
                            1,
                            uint8_t(channels),
                            uint8_t(pre_skip & 255),
                            uint8_t(pre_skip >> 8),
                            0x80,
                            0xbb,
                            0,
                            0,
                            uint8_t(gain & 255),
                            uint8_t((gain >> 8) & 255),
                            uint8_t(family)};
  // For family 1 the mapping is the number of streams, the number of coupled (stereo) streams and
  // one index per channel. Six channels need 2 + 6 = 8 bytes, hence the 27 that the 5.1 row has
  // and the 26 that are one too few.
  h.insert(h.end(), mapping.begin(), mapping.end());
  return h;
}

// Opens a decoder from each header and checks whether it is accepted. In the row with mapping 1,
// 0, 0, 7 there is one mono stream, so index 0 is its sole decoded channel and 7 refers to
// nothing.
TEST(Opus_Head, AcceptedAndRefused) {
  struct Row {
    const char *what;
    std::vector<uint8_t> head;
    bool opens;
    int channels;
  } rows[] = {
      {"family 0 stereo", opus_head(2, 312, 0, 0), true, 2},
      {"family 0 mono with a gain", opus_head(1, 3840, -256, 0), true, 1},
      {"18 bytes",
       [] {
         // Removing the last of 19 bytes takes away the mapping family.
         auto h = opus_head(2, 312, 0, 0);
         h.pop_back();
         return h;
       }(),
       false, 0},
      {"begins OpusTags",
       [] {
         // The replacement has the same length as OpusHead, so nothing but the signature is wrong.
         auto h = opus_head(2, 312, 0, 0);
         std::copy_n("OpusTags", 8, h.begin());
         return h;
       }(),
       false, 0},
      {"family 1, 6 channels, 26 bytes", opus_head(6, 312, 0, 1, bytes({4, 2, 0, 4, 1, 2, 3})), false, 0},
      {"family 1, 5.1 in 27 bytes", opus_head(6, 312, 0, 1, bytes({4, 2, 0, 4, 1, 2, 3, 5})), true, 6},
      {"family 1 mapping past the streams", opus_head(2, 0, 0, 1, bytes({1, 0, 0, 7})), false, 0},
      {"no streams", opus_head(2, 0, 0, 1, bytes({0, 0, 0, 0})), false, 0},
      {"no channels", opus_head(0, 0, 0, 0), false, 0},
      // Family 0 has a mapping of two entries; further channels read stream 0, never bytes past it.
      {"family 0 declaring 6 channels", opus_head(6, 0, 0, 0), true, 6},
  };
  for (const Row &r : rows) {
    // Starting at -1 shows up an output that a successful open forgot to set.
    int channels = -1, pre_skip = -1;
    media::Opus_Decoder *d = media::orvex_opus_open(r.head.data(), r.head.size(), &channels, &pre_skip);
    EXPECT_EQ(d != nullptr, r.opens) << r.what;
    if (d) {
      EXPECT_EQ(channels, r.channels) << r.what;
      // Bytes 10 and 11 hold the pre-skip, low byte first.
      EXPECT_EQ(pre_skip, r.head[10] | (r.head[11] << 8)) << r.what;
    }
    // Also reached with a null decoder for each refused header, so closing must accept null.
    media::orvex_opus_close(d);
  }
}

// One decoder goes through a good packet, two refusals, a reset and a good packet again; a refusal
// returns 0 frames.
TEST(Opus_Decode, RefusesWhatItCannotDecode) {
  auto head = opus_head(2, 312, 0, 0);
  int channels, pre_skip;
  media::Opus_Decoder *d = media::orvex_opus_open(head.data(), head.size(), &channels, &pre_skip);
  ASSERT_NE(d, nullptr);
  // 5760 frames are 120 ms at 48 kHz, the longest an Opus packet can last, with two floats a frame
  // for stereo.
  std::vector<float> out(5760 * 2);
  // A 20 ms silence frame (TOC 0xfc: CELT, 20 ms, stereo, one frame) decodes to 960 frames.
  uint8_t silence[] = {0xfc, 0xff, 0xfe};
  EXPECT_EQ(media::orvex_opus_decode(d, silence, sizeof silence, out.data(), 5760), 960);
  // The same packet needs 960 frames of room. With 480 it is refused whole, not decoded in part.
  EXPECT_EQ(media::orvex_opus_decode(d, silence, sizeof silence, out.data(), 480), 0) << "larger than the room";
  // The first byte announces 20 ms frames with a count in the next byte, whose low six bits say
  // 63. That would be 1260 ms, far beyond the 120 ms limit.
  uint8_t bad[] = {0xff, 0xff};
  EXPECT_EQ(media::orvex_opus_decode(d, bad, sizeof bad, out.data(), 5760), 0);
  media::orvex_opus_reset(d);
  EXPECT_EQ(media::orvex_opus_decode(d, silence, sizeof silence, out.data(), 5760), 960) << "usable after a failure";
  media::orvex_opus_close(d);
  media::orvex_opus_close(nullptr);
}

// The block starts with the packet count less one, so three packets require a 2, followed by the
// sizes of the first two. The third has no size of its own and takes what is left: sizes 3 and 4
// before 8 bytes of data leave 1.
TEST(Xiph_Headers, Lacing) {
  // A size is a run of bytes added up until one is below 255, so 255, 10 means 265, and the 1
  // after it is the second size. The resize then appends exactly the 265 + 1 + 2 data bytes.
  std::vector<uint8_t> long_first = {2, 255, 10, 1};
  long_first.resize(long_first.size() + 265 + 1 + 2, 'x');
  struct Row {
    const char *what;
    std::vector<uint8_t> block;
    int result;
    size_t sizes[3];
  } rows[] = {
      {"three packets", bytes({2, 3, 4, 'a', 'a', 'a', 'b', 'b', 'b', 'b', 'c'}), 0, {3, 4, 1}},
      {"a size over 255", long_first, 0, {265, 1, 2}},
      {"an empty third packet", bytes({2, 1, 1, 'a', 'b'}), 0, {1, 1, 0}},
      {"first byte 1", bytes({1, 1, 'a', 'b'}), -1, {}},
      {"first byte 3", bytes({3, 1, 1, 1, 'a', 'b', 'c', 'd'}), -1, {}},
      {"one byte", bytes({2}), -1, {}},
      {"ends inside the lacing", bytes({2, 255}), -1, {}},
      {"ends inside the second size", bytes({2, 4, 255, 255}), -1, {}},
      {"sizes run past the end", bytes({2, 5, 5, 'a', 'b', 'c'}), -1, {}},
      {"second size runs past the end", bytes({2, 1, 5, 'a', 'b', 'c'}), -1, {}},
  };
  for (const Row &r : rows) {
    const uint8_t *packets[3] = {};
    size_t sizes[3] = {};
    EXPECT_EQ(media::orvex_xiph_headers(r.block.data(), r.block.size(), packets, sizes), r.result) << r.what;
    // A refused block has no sizes or pointers to compare.
    if (r.result != 0)
      continue;
    for (int i = 0; i < 3; i++) EXPECT_EQ(sizes[i], r.sizes[i]) << r.what << " packet " << i;
    // The third packet must end where the block ends, even when it is empty.
    EXPECT_EQ(packets[2] + sizes[2], r.block.data() + r.block.size()) << r.what;
    EXPECT_EQ(packets[1], packets[0] + sizes[0]) << r.what;
  }
}

// A Theora identification header: one 16 x 16 macroblock, 25 frames a second, the given version and
// key-frame granule shift, 4:2:0.
std::vector<uint8_t> theora_ident(int major, int minor, int sub, int shift, int fps_num = 25, int fps_den = 1) {
  // Numbers are big-endian here, unlike in the Opus header: the frame size in macroblocks takes
  // two bytes each way, the picture size in pixels three, and both picture offsets are 0.
  std::vector<uint8_t> h = {
      0x80, 't', 'h', 'e', 'o', 'r', 'a', uint8_t(major), uint8_t(minor), uint8_t(sub), 0, 1, 0, 1, 0,
      0,    16,  0,   0,   16,  0,   0};
  // Writes each 32-bit number from its highest byte down, so 25 becomes 0, 0, 0, 25.
  for (int v : {fps_num, fps_den})
    for (int s = 24; s >= 0; s -= 8) h.push_back(uint8_t(v >> s));
  for (int v : {0, 0, 1, 0, 0, 1, 0, 0, 0, 0}) h.push_back(uint8_t(v));  // aspect 1:1, colour space, bit rate
  // The last 16 bits hold quality (6 bits), key-frame shift (5), pixel format (2) and 3 reserved
  // bits. A shift of 6 gives 6 << 5 = 192, stored as 0x00, 0xc0.
  int bits = (0 << 10) | (shift << 5) | (0 << 3);
  h.push_back(uint8_t(bits >> 8));
  h.push_back(uint8_t(bits & 255));
  return h;
}

// With a shift of 6 a granule position is the key frame's number times 64 plus the frames since
// then. From version 3.2.1 on the numbers start at 1, so 64 + 3 is frame 1 + 3 - 1 = 3, at 3 / 25
// = 0.12 seconds.
TEST(Theora_Time, GranulePositions) {
  struct Row {
    const char *what;
    int sub;
    int64_t granule;
    double time;
  } rows[] = {
      {"3.2.1: key frame 1, offset 0 is the first frame", 1, 64, 0.0},
      {"3.2.0 counts from 0: one frame later", 0, 64, 0.04},
      {"3.2.1: key frame 1, offset 3", 1, 64 + 3, 0.12},
      {"3.2.1: key frame 40, offset 2", 1, (40 << 6) + 2, 41 * 0.04},
      {"negative", 1, -1, -1},
  };
  for (const Row &r : rows) {
    // A new decoder for each row, as the version that decides the counting comes from the header
    // it is given.
    media::Theora_Decoder *d = media::orvex_theora_open();
    auto h = theora_ident(3, 2, r.sub, 6);
    ASSERT_EQ(media::orvex_theora_header(d, h.data(), h.size()), 1) << r.what;
    // Compared with a tolerance because times such as 0.12 have no exact binary form.
    EXPECT_NEAR(media::orvex_theora_time(d, r.granule), r.time, 1e-9) << r.what;
    EXPECT_DOUBLE_EQ(media::orvex_theora_fps(d), 25.0);
    media::orvex_theora_close(d);
  }
}

TEST(Theora_Time, KeyFramesAndRefusals) {
  media::Theora_Decoder *d = media::orvex_theora_open();
  auto h = theora_ident(3, 2, 1, 6);
  ASSERT_EQ(media::orvex_theora_header(d, h.data(), h.size()), 1);
  // Finding the key frame clears the low six bits, the offset: 329 becomes 320.
  EXPECT_EQ(media::orvex_theora_keyframe(d, (5 << 6) + 9), 5 << 6);
  EXPECT_EQ(media::orvex_theora_keyframe(d, 64), 64);
  EXPECT_EQ(media::orvex_theora_keyframe(d, -5), -1);
  // Theora header packets have the top bit of the first byte set. 0x40 leaves it clear, which
  // marks a video frame.
  uint8_t data_packet[] = {0x40, 0, 0};
  EXPECT_EQ(media::orvex_theora_header(d, data_packet, sizeof data_packet), 0) << "not a header";
  EXPECT_EQ(media::orvex_theora_header(d, data_packet, 0), 0) << "empty";
  media::Picture p;
  // The decoder has seen just the identification header, and frames cannot be decoded before the
  // setup header has supplied its tables.
  EXPECT_EQ(media::orvex_theora_decode(d, data_packet, sizeof data_packet, &p), -1) << "no setup header yet";
  // 0x81 claims to be the comment header but the word theora does not follow. That is a broken
  // header and gives -1, as distinct from the 0 for a packet that is no header at all.
  uint8_t bogus[] = {0x81, 'n', 'o', 'p', 'e'};
  EXPECT_EQ(media::orvex_theora_header(d, bogus, sizeof bogus), -1);
  media::orvex_theora_close(d);
  media::orvex_theora_close(nullptr);
}

}  // namespace
