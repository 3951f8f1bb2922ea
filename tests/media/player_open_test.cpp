// Opening in the built-in player: the reason a file cannot play, which streams a file plays and the
// sound output they get, on clips ffmpeg and mkvmerge make; and the read-ahead bound.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "media/reader.h"
#include "platform/sound_fixture.h"
#include "player_clips.h"

namespace {

using namespace player_test;
using media::Codec;
using platform::Video_State;
using test_support::Temp_Dir;

struct Refused {
  const char *name;
  std::vector<std::string> options;  // ffmpeg's; empty: the file is a text
  const char *reason;
  bool system_codec = false;  // pictures the system's player decodes
};

const Refused REFUSED[] = {
    {"text.webm", {}, "The file is damaged, or not WebM, Matroska or Ogg."},
    {"h264_vorbis.mkv", with(with(picture(64, 48, 10, 1), tone(440, 1)), {"-c:v", "libx264", "-c:a", "libvorbis"}),
     "Orvex can't play H.264 video in this file yet.", true},
    {"hevc.mkv", with(picture(64, 64, 10, 1), {"-c:v", "libx265", "-x265-params", "log-level=none"}),
     "Orvex can't play HEVC video in this file yet.", true},
    {"mpeg4.mkv", with(picture(64, 48, 10, 1), {"-c:v", "mpeg4"}), "Orvex can't play MPEG-4 video in this file yet.",
     true},
    {"mpeg2.mkv", with(picture(64, 48, 10, 1), {"-c:v", "mpeg2video"}), "Orvex can't play MPEG video in this file yet.",
     true},
    {"mjpeg.mkv", with(picture(64, 48, 10, 1), {"-c:v", "mjpeg"}), "Orvex can't play V_MJPEG video in this file yet."},
    {"aac.mkv", with(tone(440, 1), {"-c:a", "aac"}), "There is no picture or sound Orvex can play in this file."},
    {"flac.ogg", with(tone(440, 1), {"-c:a", "flac"}), "There is no picture or sound Orvex can play in this file."},
};

class Refused_Test : public testing::TestWithParam<Refused> {};

TEST_P(Refused_Test, FailsWithItsReason) {
  const Refused &c = GetParam();
  Temp_Dir dir;
  std::string path =
      c.options.empty() ? dir.write(c.name, "Not a video at all, only words.\n") : clip(dir, c.name, c.options);
  ASSERT_FALSE(path.empty());
  Open_Player p(path);
  ASSERT_EQ(p.opened(), Video_State::Failed);
  EXPECT_EQ(p.reason(), c.reason);
  std::lock_guard hold(p->lock);
  EXPECT_EQ(p->system_codec, c.system_codec);
}

INSTANTIATE_TEST_SUITE_P(Files, Refused_Test, testing::ValuesIn(REFUSED), [](const auto &info) {
  return std::string(info.param.name).substr(0, std::strcspn(info.param.name, "."));
});

TEST(PlayerOpen, AMissingFileIsDamaged) {
  Temp_Dir dir;
  Open_Player p(dir / "gone.webm");
  ASSERT_EQ(p.opened(), Video_State::Failed);
  EXPECT_EQ(p.reason(), "The file is damaged, or not WebM, Matroska or Ogg.");
}

// Plays the first picture: its width.
int first_width(const Open_Player &p) {
  int width = 0;
  p.draw_until([&] {
    std::lock_guard hold(p->lock);
    if (p->current)
      width = p->current->width;
    return p->current != nullptr;
  });
  return width;
}

TEST(PlayerOpen, TwoVp9TracksPlayTheFirst) {
  Temp_Dir dir;
  std::string path =
      clip(dir, "two.webm",
           with(with(picture(160, 120, 10, 1), picture(96, 64, 10, 1)),
                {"-map", "0", "-map", "1", "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"}));
  ASSERT_FALSE(path.empty());
  Open_Player p(path);
  ASSERT_EQ(p.opened(), Video_State::Ready);
  EXPECT_EQ(p->video, Codec::VP9);
  EXPECT_EQ(first_width(p), 160);
}

TEST(PlayerOpen, AnUnsupportedTrackBesideVp8PlaysTheVp8) {
  Temp_Dir dir;
  std::string h264 = clip(dir, "h264.mkv", with(picture(64, 48, 10, 1), {"-c:v", "libx264"}));
  std::string vp8 = clip(dir, "vp8.webm", with(picture(96, 64, 10, 1), {"-c:v", "libvpx"}));
  ASSERT_FALSE(h264.empty());
  ASSERT_FALSE(vp8.empty());
  ASSERT_EQ(media_test::run(dir, {"mkvmerge", "-q", "-o", dir / "both.mkv", h264, vp8}).status, 0);
  Open_Player p(dir / "both.mkv");
  ASSERT_EQ(p.opened(), Video_State::Ready);
  EXPECT_EQ(p->video, Codec::VP8);
  EXPECT_EQ(first_width(p), 96);
}

// The pages of an Ogg file, in order.
std::vector<std::string> ogg_pages(const std::string &bytes) {
  std::vector<std::string> pages;
  std::size_t at = 0;
  while (at + 27 <= bytes.size() && bytes.compare(at, 4, "OggS") == 0) {
    std::size_t segments = std::uint8_t(bytes[at + 26]), body = 0;
    for (std::size_t i = 0; i < segments; i++) body += std::uint8_t(bytes[at + 27 + i]);
    std::size_t length = 27 + segments + body;
    pages.push_back(bytes.substr(at, length));
    at += length;
  }
  return pages;
}

std::uint32_t page_serial(const std::string &page) {
  std::uint32_t s;
  std::memcpy(&s, page.data() + 14, 4);
  return s;
}

TEST(PlayerOpen, TheoraHeadersAfterTheFirst64PacketsPlayWithoutPictures) {
  Temp_Dir dir;
  sound_fixture::Sound_Home home;
  std::string path = clip(dir, "clip.ogv",
                          with(with(picture(64, 48, 10, 2), tone(440, 2)), {"-c:v", "libtheora", "-c:a", "libvorbis"}));
  ASSERT_FALSE(path.empty());
  // The beginning-of-stream pages first, then every later page of the sound, then the picture's
  // (its comment and setup headers among them).
  std::vector<std::string> pages = ogg_pages(test_support::read_all(path));
  ASSERT_GT(pages.size(), 4u);
  std::uint32_t theora = 0;
  std::string heads, sound, video;
  for (const std::string &page : pages) {
    std::size_t body = 27 + std::uint8_t(page[26]);
    if (page[5] & 2 && page.compare(body + 1, 6, "theora") == 0)
      theora = page_serial(page);
  }
  for (const std::string &page : pages) (page[5] & 2 ? heads : page_serial(page) == theora ? video : sound) += page;
  std::string moved = dir.write("moved.ogv", heads + sound + video);
  Open_Player p(moved);
  ASSERT_EQ(p.opened(), Video_State::Ready);
  EXPECT_EQ(p->video, Codec::Theora);
  EXPECT_EQ(p->audio, Codec::Vorbis);
  media::set_rate(p.p, 1);
  ASSERT_TRUE(p.draw_until([&] { return !p.playing(); }));
  EXPECT_GT(p.clock(), 1.9);
  EXPECT_EQ(p.shown(), -1);

  // The same file as ffmpeg made it shows its pictures.
  Open_Player whole(path);
  ASSERT_EQ(whole.opened(), Video_State::Ready);
  EXPECT_TRUE(whole.draw_until([&] { return whole.shown() >= 0; }));
}

struct Sound_Output {
  const char *name;
  std::vector<std::string> options;
  Codec audio;
  int out_channels;
};

const Sound_Output OUTPUTS[] = {
    {"vorbis_mono.ogg", with(tones(1, 1), {"-c:a", "libvorbis"}), Codec::Vorbis, 1},
    {"vorbis_stereo.webm", with(tones(2, 1), {"-c:a", "libvorbis"}), Codec::Vorbis, 2},
    {"opus_51.ogg", with(tones(6, 1), {"-c:a", "libopus", "-mapping_family", "1"}), Codec::Opus, 2},
    {"opus_51.mkv", with(tones(6, 1), {"-c:a", "libopus", "-mapping_family", "1"}), Codec::Opus, 2},
    {"opus_mono.opus", with(tones(1, 1), {"-c:a", "libopus"}), Codec::Opus, 1},
};

class Output_Test : public testing::TestWithParam<Sound_Output> {};

TEST_P(Output_Test, OpensOneChannelForMonoAndTwoOtherwise) {
  const Sound_Output &c = GetParam();
  Temp_Dir dir;
  sound_fixture::Sound_Home home;
  std::string path = clip(dir, c.name, c.options);
  ASSERT_FALSE(path.empty());
  Open_Player p(path);
  ASSERT_EQ(p.opened(), Video_State::Ready);
  EXPECT_EQ(p->video, Codec::None);
  EXPECT_EQ(p->audio, c.audio);
  ASSERT_NE(p->out, nullptr);
  EXPECT_EQ(platform::audio_out_channels(p->out), c.out_channels);
}

INSTANTIATE_TEST_SUITE_P(Sounds, Output_Test, testing::ValuesIn(OUTPUTS), [](const auto &info) {
  return std::string(info.param.name).substr(0, std::strcspn(info.param.name, ".")) + "_" +
         (std::strchr(info.param.name, '.') + 1);
});

TEST(PlayerOpen, WithoutASoundDeviceTheFilePlaysSilently) {
  Temp_Dir dir;
  sound_fixture::Sound_Home home(false);
  std::string path =
      clip(dir, "clip.webm", with(with(picture(64, 48, 10, 1), tone(440, 1)), {"-c:v", "libvpx", "-c:a", "libopus"}));
  ASSERT_FALSE(path.empty());
  Open_Player p(path);
  ASSERT_EQ(p.opened(), Video_State::Ready);
  EXPECT_EQ(p->audio, Codec::None);
  EXPECT_EQ(p->out, nullptr);
  {
    std::lock_guard hold(p->lock);
    EXPECT_TRUE(p->no_device) << "the view says there is no sound output";
  }
  media::set_rate(p.p, 1);
  EXPECT_TRUE(p.draw_until([&] { return !p.playing(); }));
  EXPECT_GE(p.shown(), 0.8);
}

// Sound of more channels than the output mixes is not decoded: a 64-channel stream of 120 ms
// packets would decode 368,640 samples a packet.
TEST(PlayerOpen, SoundOfMoreThanEightChannelsIsLeftOutAndThePicturePlays) {
  for (int channels : {10, 64}) {
    SCOPED_TRACE(channels);
    Temp_Dir dir;
    sound_fixture::Sound_Home home;
    std::string path =
        clip(dir, "many.webm",
             with(with(picture(64, 48, 10, 2), tones(channels, 2)),
                  {"-c:v", "libvpx", "-c:a", "libopus", "-mapping_family", "255", "-frame_duration", "120"}));
    ASSERT_FALSE(path.empty());
    {
      Open_Player p(path);
      ASSERT_EQ(p.opened(), Video_State::Ready);
      EXPECT_EQ(p->video, Codec::VP8);
      EXPECT_EQ(p->audio, Codec::None);
      EXPECT_EQ(p->out, nullptr);
      media::set_rate(p.p, 1);
      EXPECT_TRUE(p.draw_until([&] { return p.shown() >= 1.5; }));
    }
    EXPECT_EQ(home.recorded().frames(), 0);
  }
}

// The reader on its own: sound taken packet after packet while the pictures are not consumed.
TEST(PlayerOpen, ReadAheadStopsAt513PacketsOfAStreamNotConsumed) {
  Temp_Dir dir;
  sound_fixture::Sound_Home home;
  for (const char *name : {"clip.webm", "clip.ogv"}) {
    SCOPED_TRACE(name);
    bool ogg = std::string(name).ends_with(".ogv");
    std::string path =
        clip(dir, name,
             with(with(picture(64, 48, 50, 30), tone(440, 30)),
                  ogg ? std::vector<std::string>{"-c:v", "libtheora", "-c:a", "libvorbis"}
                      : std::vector<std::string>{"-c:v", "libvpx", "-deadline", "realtime", "-c:a", "libopus"}));
    ASSERT_FALSE(path.empty());
    media::Player player;
    player.path = path;
    media::Reader r;
    r.player = &player;
    ASSERT_EQ(media::reader_open(r), "");
    int sound_packets = 0;
    while (media::next_packet(r, false)) sound_packets++;
    EXPECT_FALSE(r.eof);
    EXPECT_EQ(r.video_queue.size(), media::READ_AHEAD);
    EXPECT_GT(sound_packets, 0);
    // Once pictures are taken again, reading goes on to the end.
    while (media::next_packet(r, true)) {}
    while (media::next_packet(r, false) || media::next_packet(r, true)) {}
    EXPECT_TRUE(r.eof);
    media::reader_close(r);
  }
}

// A page with its granule position and sequence number set, its checksum made again.
std::string repaged(std::string bytes, int64_t granule, uint32_t sequence) {
  for (int i = 0; i < 8; i++) bytes[size_t(6 + i)] = char(uint64_t(granule) >> (8 * i));
  for (int i = 0; i < 4; i++) bytes[size_t(18 + i)] = char(sequence >> (8 * i));
  const size_t header = 27 + size_t(uint8_t(bytes[26]));
  ogg_page page{reinterpret_cast<unsigned char *>(bytes.data()), long(header),
                reinterpret_cast<unsigned char *>(bytes.data() + header), long(bytes.size() - header)};
  ogg_page_checksum_set(&page);
  return bytes;
}

// A hostile Ogg Opus file `seconds` long whose sound says nothing of its time until its last page:
// the headers of `opus`, its sound pages again and again with the granule position -1 ("no packet
// ends here"), then its last page, whose position is the end.
std::string without_granules(const std::string &opus, double seconds) {
  const std::vector<std::string> pages = ogg_pages(opus);
  if (pages.size() < 4)
    return {};
  const std::string &head = pages[0];
  const size_t head_body = 27 + size_t(uint8_t(head[26]));
  const int64_t pre_skip = uint8_t(head[head_body + 10]) | uint8_t(head[head_body + 11]) << 8;
  // 20 ms packets; a page that goes on into the next (a last lacing value of 255) is not taken.
  int64_t frames = 0;
  for (size_t i = 2; i + 1 < pages.size(); i++) {
    const std::string &page = pages[i];
    const size_t segments = uint8_t(page[26]);
    if ((page[5] & 1) || uint8_t(page[27 + segments - 1]) == 255)
      return {};
    for (size_t k = 0; k < segments; k++) frames += uint8_t(page[27 + k]) < 255 ? 960 : 0;
  }
  std::string out = pages[0] + pages[1];
  uint32_t sequence = 2;
  for (int64_t written = 0; written < int64_t(seconds * 48000); written += frames)
    for (size_t i = 2; i + 1 < pages.size(); i++) out += repaged(pages[i], -1, sequence++);
  return out + repaged(pages.back(), pre_skip + int64_t(seconds * 48000), sequence);
}

// Sound that says nothing of its time for minutes: what waits for the first granule position
// stays within the bound (the newest of it), and still ends where that position says.
TEST(PlayerOpen, OggSoundWithoutGranulePositionsStaysWithinTheBound) {
  Temp_Dir dir;
  // Eight channels of 48 kHz for 200 s: 76.8 million samples, past the bound's 67.1 million.
  const std::string path = clip(dir, "short.opus",
                                {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=7.1", "-t", "5", "-c:a", "libopus", "-b:a",
                                 "48k", "-frame_duration", "20"});
  ASSERT_FALSE(path.empty());
  const std::string hostile = without_granules(test_support::read_all(path), 200);
  ASSERT_FALSE(hostile.empty());
  media::Player player;
  player.path = dir.write("hostile.opus", hostile);
  media::Reader r;
  r.player = &player;
  ASSERT_EQ(media::reader_open(r), "");
  ASSERT_EQ(r.channels, 8);
  r.sound.resize(media::SOUND_FLOATS);
  int64_t packets = 0;
  size_t most = 0, most_capacity = 0;
  while (std::optional<media::Packet> packet = media::next_packet(r, false)) {
    media::decode_sound(r, *packet);
    most = std::max(most, r.pending.size());
    most_capacity = std::max(most_capacity, r.pending.capacity());
    packets++;
  }
  EXPECT_TRUE(r.eof);
  EXPECT_GT(packets, 9000);
  EXPECT_GT(most, media::MAX_PENDING_SAMPLES / 2) << "the bound was reached";
  EXPECT_LE(most, media::MAX_PENDING_SAMPLES);
  EXPECT_LE(most_capacity, media::MAX_PENDING_SAMPLES);
  // The last page's position told the time of what waited: queued up to the end of the file.
  EXPECT_TRUE(r.pending.empty());
  EXPECT_NEAR(r.queued_until, 200.0, 1e-6);
  media::reader_close(r);
}

}  // namespace
