// Sound decoding through the layer beside ffmpeg's libopus and libvorbis decoders of the same clips,
// run for real, from mono to 5.1, in Ogg, WebM and Matroska.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media_clips.h"
#include "media_sound.h"

namespace {

using media_test::make_clip;
using media_test::run;

// ffmpeg's libopus decoder hands out channels in ffmpeg's order, taking channel i of its output from
// the stream's channel OFFSETS[channels - 1][i]; its libvorbis decoder keeps the stream's order.
constexpr int OFFSETS[8][8] = {{0},
                               {0, 1},
                               {0, 2, 1},
                               {0, 1, 2, 3},
                               {0, 2, 1, 3, 4},
                               {0, 2, 1, 5, 3, 4},
                               {0, 2, 1, 6, 5, 3, 4},
                               {0, 2, 1, 7, 5, 6, 3, 4}};

struct Sound_Clip {
  const char *name;
  int channels;
  std::vector<std::string> args;
  bool opus;
};

std::vector<std::string> tones(int channels, int rate, std::vector<std::string> encode) {
  std::string exprs;
  for (int c = 0; c < channels; c++)
    exprs += (c ? "|" : "") + std::string("0.4*sin(") + std::to_string(220 + 110 * c) + "*2*PI*t)";
  const char *layouts[] = {"", "mono", "stereo", "3.0", "quad", "5.0", "5.1"};
  std::vector<std::string> a = {
      "-f", "lavfi", "-i",
      "aevalsrc=exprs=" + exprs + ":c=" + layouts[channels] + ":s=" + std::to_string(rate) + ":d=1.03"};
  a.insert(a.end(), encode.begin(), encode.end());
  return a;
}

const Sound_Clip SOUND_CLIPS[] = {
    {"opus_mono.opus", 1, tones(1, 48000, {"-c:a", "libopus", "-b:a", "48k"}), true},
    {"opus_stereo.webm", 2, tones(2, 48000, {"-c:a", "libopus"}), true},
    {"opus_stereo_44k.ogg", 2, tones(2, 44100, {"-c:a", "libopus", "-frame_duration", "60"}), true},
    {"opus_3.ogg", 3, tones(3, 48000, {"-c:a", "libopus", "-mapping_family", "1"}), true},
    {"opus_51.ogg", 6, tones(6, 48000, {"-c:a", "libopus", "-mapping_family", "1"}), true},
    {"opus_51.mkv", 6, tones(6, 48000, {"-c:a", "libopus", "-mapping_family", "1"}), true},
    {"vorbis_mono.ogg", 1, tones(1, 44100, {"-c:a", "libvorbis"}), false},
    {"vorbis_stereo.webm", 2, tones(2, 48000, {"-c:a", "libvorbis", "-q:a", "3"}), false},
    {"vorbis_quad.ogg", 4, tones(4, 22050, {"-c:a", "libvorbis"}), false},
    {"vorbis_51.ogg", 6, tones(6, 48000, {"-c:a", "libvorbis"}), false},
    {"vorbis_51.mkv", 6, tones(6, 48000, {"-c:a", "libvorbis"}), false},
};

class Sound_Test : public testing::TestWithParam<Sound_Clip> {};

TEST_P(Sound_Test, SamplesMatchFfmpeg) {
  const Sound_Clip &clip = GetParam();
  test_support::Temp_Dir dir;
  std::string path = make_clip(dir, clip.name, clip.args);
  ASSERT_FALSE(path.empty()) << "ffmpeg could not make " << clip.name;
  media_test::Sound ours = media_test::decode_sound(path);
  ASSERT_TRUE(ours.ok);
  ASSERT_EQ(ours.channels, clip.channels);
  const int ch = ours.channels;

  // ffmpeg's libopus decoder gives floats; its libvorbis decoder gives 16-bit samples only.
  std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-v", "error"};
  if (clip.opus)
    cmd.insert(cmd.end(), {"-request_sample_fmt", "flt", "-c:a", "libopus"});
  else
    cmd.insert(cmd.end(), {"-c:a", "libvorbis"});
  cmd.insert(cmd.end(), {"-i", path, "-map", "0:a:0", "-f", clip.opus ? "f32le" : "s16le", "-"});
  auto reference = run(dir, cmd);
  ASSERT_EQ(reference.status, 0);
  size_t sample_bytes = clip.opus ? 4 : 2;
  size_t their_frames = reference.out.size() / sample_bytes / size_t(ch);
  ASSERT_GT(their_frames, 40000u * size_t(ours.rate) / 48000u);

  size_t decoded = ours.samples.size() / size_t(ch);
  ASSERT_GE(decoded, size_t(ours.pre_skip));
  size_t after_skip = decoded - size_t(ours.pre_skip);
  if (ours.end >= 0) {
    // Ogg: the last granule position gives the length ffmpeg trims the stream to.
    EXPECT_EQ(size_t(ours.end), their_frames);
  } else {
    // Matroska: ffmpeg also drops the padding the muxer declares at the end of the last packet,
    // which the layer hands on whole.
    EXPECT_GE(after_skip, their_frames);
    EXPECT_LT(after_skip, their_frames + size_t(ours.packet_frames.empty() ? 0 : ours.packet_frames.back()));
  }
  ASSERT_GE(after_skip, their_frames);

  size_t far = 0;
  double worst = 0;
  for (size_t f = 0; f < their_frames; f++)
    for (int c = 0; c < ch; c++) {
      float mine = ours.samples[(f + size_t(ours.pre_skip)) * size_t(ch) + size_t(clip.opus ? OFFSETS[ch - 1][c] : c)];
      size_t at = (f * size_t(ch) + size_t(c)) * sample_bytes;
      double diff;
      if (clip.opus) {
        float theirs;
        std::memcpy(&theirs, reference.out.data() + at, 4);
        diff = std::fabs(double(mine) - double(theirs));
        if (diff > 1e-5)
          far++;
      } else {
        int16_t theirs;
        std::memcpy(&theirs, reference.out.data() + at, 2);
        // libvorbis's floats as ffmpeg's wrapper rounds them: lrint(x * 32767), clipped.
        double scaled = std::fmax(-32768.0, std::fmin(32767.0, std::nearbyint(double(mine) * 32767.0)));
        diff = std::fabs(scaled - theirs);
        if (diff > 1)
          far++;
      }
      worst = std::fmax(worst, diff);
    }
  EXPECT_EQ(far, 0u) << "worst difference " << worst;
}

INSTANTIATE_TEST_SUITE_P(Clips, Sound_Test, testing::ValuesIn(SOUND_CLIPS),
                         [](const testing::TestParamInfo<Sound_Clip> &i) {
                           std::string n = i.param.name;
                           for (char &c : n)
                             if (!isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return n;
                         });

TEST(Vorbis, FramesBeyondTheRoomWaitForTheNextCall) {
  test_support::Temp_Dir dir;
  std::string path = make_clip(dir, "v.ogg", tones(2, 44100, {"-c:a", "libvorbis"}));
  ASSERT_FALSE(path.empty());
  media_test::Sound whole = media_test::decode_sound(path);
  ASSERT_TRUE(whole.ok);
  // The same stream taken 100 frames at a time, draining with empty calls, gives the same samples.
  media::Ogg_File *f = media::orvex_ogg_open(path.c_str());
  media::Vorbis_Decoder *d = media::orvex_vorbis_open();
  std::vector<float> got, room(200);
  int serial, bos;
  const uint8_t *data;
  size_t size;
  int64_t granule;
  uint8_t nothing = 0;
  while (media::orvex_ogg_packet(f, &serial, &data, &size, &granule, &bos) == 1) {
    if (size > 0 && (data[0] & 1)) {
      media::orvex_vorbis_header(d, data, size);
      continue;
    }
    int n = media::orvex_vorbis_decode(d, data, size, room.data(), 100);
    got.insert(got.end(), room.begin(), room.begin() + n * 2);
    while ((n = media::orvex_vorbis_decode(d, &nothing, 0, room.data(), 100)) > 0)
      got.insert(got.end(), room.begin(), room.begin() + n * 2);
  }
  EXPECT_EQ(media::orvex_vorbis_decode(d, &nothing, 0, room.data(), 0), 0);
  // After a reset the same packets decode as they did from the start.
  media::orvex_vorbis_reset(d);
  media::orvex_ogg_seek(f, 0);
  std::vector<float> again;
  while (media::orvex_ogg_packet(f, &serial, &data, &size, &granule, &bos) == 1) {
    if (size == 0 || (data[0] & 1))
      continue;
    int n;
    for (const uint8_t *packet = data;
         (n = media::orvex_vorbis_decode(d, packet, packet == data ? size : 0, room.data(), 100)) > 0;
         packet = &nothing)
      again.insert(again.end(), room.begin(), room.begin() + n * 2);
  }
  EXPECT_EQ(again, got);
  media::orvex_vorbis_close(d);
  media::orvex_ogg_close(f);
  EXPECT_EQ(got, whole.samples);
}

}  // namespace
