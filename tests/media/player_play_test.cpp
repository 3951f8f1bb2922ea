// Playing in the built-in player, drawn as a view draws it: the picture follows the sound clock,
// pausing keeps the position, seeks land where they should, the wall clock runs at the speed,
// playback stops at the end, and the sound that reaches ALSA's file device is the file's; a close
// during a long opening returns; pictures larger than the GPU takes are dropped; and a thousand
// requests at random keep every picture after a seek from after it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <random>

#include "platform/audio.h"
#include "platform/sound_fixture.h"
#include "player_clips.h"

namespace {

using namespace player_test;
using media::Codec;
using platform::Video_State;
using test_support::Temp_Dir;
using Steady = std::chrono::steady_clock;

const std::vector<std::string> VP9_OPUS = {"-c:v",      "libvpx-vp9", "-deadline", "realtime",
                                           "-cpu-used", "8",          "-c:a",      "libopus"};

// Draws frames until `seconds` of wall time have passed.
void draw_for_wall(const Open_Player &p, double seconds) {
  auto end = Steady::now() + std::chrono::duration<double>(seconds);
  p.draw_until([&] { return Steady::now() >= end; });
}

// A clip that marks each whole second in both streams: a white picture among black ones, and the
// start of a 440 Hz beep in silence.
std::vector<std::string> seconds_marked(double seconds) {
  const std::string d = std::to_string(seconds);
  return {"-f", "lavfi",
          "-i", "color=c=black:s=160x120:r=25:d=" + d + ",geq=lum=if(eq(mod(N\\,25)\\,0)\\,235\\,16):cb=128:cr=128",
          "-f", "lavfi",
          "-i", "aevalsrc=exprs=if(lt(mod(t\\,1)\\,0.1)\\,0.5*sin(880*PI*t)\\,0):s=48000:d=" + d};
}

TEST(PlayerPlay, ThePictureFollowsTheSoundClock) {
  Temp_Dir dir;
  sound_fixture::Sound_Home home;
  std::string path = clip(dir, "clip.webm", with(seconds_marked(11), VP9_OPUS));
  ASSERT_FALSE(path.empty());
  std::map<int, double> white_at;  // second: the time of its white picture
  {
    Open_Player p(path);
    ASSERT_EQ(p.opened(), Video_State::Ready);
    ASSERT_EQ(p->audio, Codec::Opus);
    ASSERT_NE(p->out, nullptr);
    ASSERT_TRUE(p.draw_until([&] { return !p.seeking(); }));
    media::set_rate(p.p, 1);
    double late = 0, early = -1;
    int checked = 0, frames = 0;
    // The picture presented, beside the sound heard when it was presented: never before its time,
    // and less than a frame after it whenever the thread had decoded the picture right after it (a
    // machine too loaded for the thread to keep up drops pictures instead: when the pool has no
    // free buffer, or the ring is full, the picture is not kept).
    ASSERT_TRUE(test_support::eventually([&] {
      std::lock_guard hold(p->lock);
      auto heard = [&] { return p->base + platform::audio_out_played(p->out); };
      for (std::int64_t i = 0; i < p->count; i++) {
        const media::Frame &f = p->frames[(p->first + i) % media::RING_SIZE];
        const platform::Pixel_Buffer &b = *f.buffer;
        if (b.pixels[std::size_t(b.height / 2) * std::size_t(b.stride) + std::size_t(b.width / 2) * 4 + 1] > 128)
          white_at[int(std::lround(f.pts))] = f.pts;
      }
      // The sound plays on while a picture is handed over (slow under a sanitizer): the picture is
      // compared with the sound heard before and after it.
      double before = heard();
      media::present(p.p);
      double after = heard();
      frames++;
      if (p->shown >= 0 && before > 0.1) {
        early = std::max(early, p->shown - after);
        if (p->count > 0 && p->frames[p->first].pts <= p->shown + 1 / 25.0 + 0.002) {
          late = std::max(late, before - p->shown);
          checked++;
        }
      }
      return after >= 10.5;
    }));
    EXPECT_GT(checked, frames / 4);
    EXPECT_LE(early, 0.002) << "a picture shown before the sound reached it";
    EXPECT_LE(late, 1 / 25.0 + 0.002);
  }
  // The clock is the sound heard: at a clock of t the device has played the recording up to t.
  // Each second's white picture, shown at the clock of its time, and its beep, heard at the clock
  // of its onset in the recording, come together (the file keeps times in milliseconds), whatever
  // the load: both are read from the clip's own times and sound, not from when they were shown.
  sound_fixture::Recording heard = home.recorded();
  ASSERT_EQ(heard.rate, 48000);
  EXPECT_GE(white_at.size(), 5u) << "white pictures kept in the ring";
  for (auto [second, picture] : white_at) {
    if (second < 1 || second > 9)
      continue;  // a beep's onset is looked for within half a second either side
    SCOPED_TRACE("second " + std::to_string(second));
    std::int64_t from = std::int64_t((second - 0.5) * heard.rate), to = std::int64_t((second + 0.5) * heard.rate);
    ASSERT_LE(to, heard.frames());
    double sound = -1;
    for (std::int64_t f = from; f < to && sound < 0; f++)
      if (std::abs(heard.at(f, 0)) > 0.1f)
        sound = double(f) / heard.rate;
    ASSERT_GE(sound, 0) << "no beep heard";
    EXPECT_NEAR(picture, sound, 0.002) << "picture at " << picture << ", beep at " << sound;
  }
}

TEST(PlayerPlay, PausingAndResumingKeepThePosition) {
  Temp_Dir dir;
  sound_fixture::Sound_Home home;
  std::string path = clip(dir, "clip.webm", with(with(picture(160, 120, 25, 4), tone(440, 4)), VP9_OPUS));
  ASSERT_FALSE(path.empty());
  Open_Player p(path);
  ASSERT_EQ(p.opened(), Video_State::Ready);
  media::set_rate(p.p, 1);
  ASSERT_TRUE(p.draw_until([&] { return p.clock() >= 1; }));
  media::set_rate(p.p, 0);
  double paused = p.clock();
  double shown = p.shown();
  draw_for_wall(p, 0.3);
  EXPECT_NEAR(p.clock(), paused, 0.005);
  EXPECT_EQ(p.shown(), shown);
  // The device plays on until the output's thread has taken the pause (later on a loaded machine):
  // playing resumes where the sound heard stopped, not where the pause was asked.
  double heard;
  {
    std::lock_guard hold(p->lock);
    heard = p->base + platform::audio_out_played(p->out);
  }
  EXPECT_GE(heard, paused - 0.005);
  EXPECT_LE(heard, paused + 0.25);
  media::set_rate(p.p, 1);
  double resumed = p.clock();
  EXPECT_GE(resumed, paused - 0.005);
  EXPECT_LE(resumed, heard + 0.005);
  ASSERT_TRUE(p.draw_until([&] { return p.clock() >= paused + 0.5; }));
  EXPECT_GT(p.shown(), shown);
}

// The first sample above a tenth of full scale.
std::int64_t onset(const std::vector<float> &samples, int channels) {
  for (std::size_t i = 0; i < samples.size(); i++)
    if (std::abs(samples[i]) > 0.1f)
      return std::int64_t(i) / channels;
  return -1;
}

TEST(PlayerPlay, OggOpusStartsItsSoundBeforeZeroByItsPreSkip) {
  Temp_Dir dir;
  sound_fixture::Sound_Home home;
  // Silence, then a tone from 0.5 s.
  std::string path =
      clip(dir, "late.opus",
           {"-f", "lavfi", "-i", "aevalsrc=exprs=if(gte(t\\,0.5)\\,0.5*sin(440*2*PI*t)\\,0):s=48000:d=1.5", "-c:a",
            "libopus"});
  ASSERT_FALSE(path.empty());
  std::string bytes = test_support::read_all(path);
  std::size_t head = bytes.find("OpusHead");
  ASSERT_NE(head, std::string::npos);
  EXPECT_EQ(std::uint8_t(bytes[head + 10]) | std::uint8_t(bytes[head + 11]) << 8, 312);
  {
    Open_Player p(path);
    ASSERT_EQ(p.opened(), Video_State::Ready);
    ASSERT_TRUE(p.draw_until([&] { return !p.seeking(); }));
    media::set_rate(p.p, 1);
    ASSERT_TRUE(p.draw_until([&] { return !p.playing(); }));
  }
  sound_fixture::Recording heard = home.recorded();
  ASSERT_EQ(heard.rate, 48000);
  // ffmpeg's decode of the same file drops the pre-skip: the tone starts where it does there.
  std::string ref = media_test::run(dir, {"ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-ac", "1", "-"}).out;
  std::vector<float> reference(ref.size() / 4);
  std::memcpy(reference.data(), ref.data(), reference.size() * 4);
  std::int64_t expected = onset(reference, 1);
  ASSERT_NEAR(double(expected), 24000, 100);
  EXPECT_NEAR(double(onset(heard.samples, heard.channels)), double(expected), 48);
}

struct Seek_Case {
  const char *name;
  double to;
  bool fast;
  double first_from, first_to;  // the range of the first picture after the seek
};

const Seek_Case SEEKS[] = {
    {"precise_on_a_key_frame", 10.0, false, 10.0 - 0.02, 10.0 + 0.001},
    {"precise_between_key_frames", 9.0, false, 9.0 - 0.02, 9.0 + 0.001},
    {"precise_off_the_frame_grid", 7.31, false, 7.31 - 0.02, 7.32 + 0.001},
    {"fast_between_key_frames", 9.0, true, 5.0, 5.0},
    {"fast_just_after_a_key_frame", 5.1, true, 5.0, 5.0},
    {"fast_on_a_key_frame", 10.0, true, 10.0, 10.0},
};

class Seek_Test : public testing::TestWithParam<Seek_Case> {};

TEST_P(Seek_Test, TheFirstPictureAfterTheSeek) {
  const Seek_Case &c = GetParam();
  static Temp_Dir dir;
  // Key frames every 5 s.
  static std::string path =
      clip(dir, "keys.webm", with(picture(160, 120, 25, 12), {"-c:v", "libvpx", "-g", "125", "-keyint_min", "125"}));
  ASSERT_FALSE(path.empty());
  Open_Player p(path);
  ASSERT_EQ(p.opened(), Video_State::Ready);
  ASSERT_TRUE(p.draw_until([&] { return p.shown() >= 0; }));
  media::seek(p.p, c.to, c.fast);
  EXPECT_DOUBLE_EQ(p.clock(), c.to);
  // Not drawn meanwhile: the ring's oldest picture is the first the seek gives.
  ASSERT_TRUE(test_support::eventually([&] { return !p.seeking(); }));
  std::lock_guard hold(p->lock);
  ASSERT_GT(p->count, 0);
  double first = p->frames[p->first].pts;
  EXPECT_GE(first, c.first_from - 1e-9);
  EXPECT_LE(first, c.first_to + 1e-9);
  EXPECT_DOUBLE_EQ(media::clock(p.p), c.to);
  if (!c.fast) {
    media::present(p.p);
    EXPECT_DOUBLE_EQ(p->shown, first);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeks, Seek_Test, testing::ValuesIn(SEEKS),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PlayerPlay, WithoutSoundTheClockRunsAtTheSpeedAndPausingKeepsTheTime) {
  Temp_Dir dir;
  std::string path = clip(dir, "silent.webm", with(picture(160, 120, 25, 8), {"-c:v", "libvpx"}));
  ASSERT_FALSE(path.empty());
  Open_Player p(path);
  ASSERT_EQ(p.opened(), Video_State::Ready);
  ASSERT_EQ(p->audio, Codec::None);
  ASSERT_TRUE(p.draw_until([&] { return !p.seeking(); }));
  media::set_rate(p.p, 2);
  ASSERT_TRUE(p.draw_until([&] { return p.clock() >= 0.5; }));
  auto from_wall = Steady::now();
  double from = p.clock();
  draw_for_wall(p, 1.0);
  double wall = std::chrono::duration<double>(Steady::now() - from_wall).count();
  double to = p.clock();
  EXPECT_NEAR((to - from) / wall, 2.0, 0.02);
  EXPECT_GT(p.shown(), from);
  media::set_rate(p.p, 0);
  double paused = p.clock();
  draw_for_wall(p, 0.3);
  EXPECT_EQ(p.clock(), paused);
}

struct Ending {
  const char *name;
  bool sound;
  bool live;  // written as a live stream: no duration in the file
};

const Ending ENDINGS[] = {{"pictures", false, false},
                          {"pictures_and_sound", true, false},
                          {"live_pictures", false, true},
                          {"live_pictures_and_sound", true, true}};

class End_Test : public testing::TestWithParam<Ending> {};

TEST_P(End_Test, AtTheEndTheLastPictureStaysAndTheClockStops) {
  const Ending &c = GetParam();
  {
    bool sound = c.sound;
    Temp_Dir dir;
    sound_fixture::Sound_Home home;
    std::vector<std::string> options = sound ? with(with(picture(160, 120, 25, 2), tone(440, 2)), VP9_OPUS)
                                             : with(picture(160, 120, 25, 2), {"-c:v", "libvpx"});
    if (c.live)
      options = with(options, {"-live", "1"});
    std::string path = clip(dir, "end.webm", options);
    ASSERT_FALSE(path.empty());
    Open_Player p(path);
    ASSERT_EQ(p.opened(), Video_State::Ready);
    media::set_rate(p.p, 1);
    ASSERT_TRUE(p.draw_until([&] { return !p.playing(); }));
    double stopped = p.clock();
    EXPECT_NEAR(stopped, 2.0, 0.06);
    // The last picture (ffmpeg moves the pictures of a clip with Opus by the sound's 6.5 ms delay).
    EXPECT_NEAR(p.shown(), 2.0 - 1 / 25.0, 0.008);
    draw_for_wall(p, 0.3);
    EXPECT_EQ(p.clock(), stopped);
    std::lock_guard hold(p->lock);
    EXPECT_NE(p->current, nullptr);
    EXPECT_TRUE(p->ended);
    EXPECT_EQ(p->duration == 0, c.live);
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, End_Test, testing::ValuesIn(ENDINGS),
                         [](const auto &info) { return std::string(info.param.name); });

struct Span {
  const char *name;
  double from;  // seconds into the 3-second tone where playing starts
  double length;
};

const Span SPANS[] = {{"whole", 0, 3}, {"from_one_second", 1, 2}, {"from_two_and_a_half", 2.5, 0.5}};

class Tone_Test : public testing::TestWithParam<Span> {};

TEST_P(Tone_Test, TheSoundHeardIsTheToneForTheSpanPlayed) {
  const Span &c = GetParam();
  Temp_Dir dir;
  sound_fixture::Sound_Home home;
  for (const char *name : {"tone.webm", "tone.ogg"}) {
    SCOPED_TRACE(name);
    bool vorbis = std::string(name).ends_with(".ogg");
    std::string path = clip(dir, name, with(tone(440, 3), {"-c:a", vorbis ? "libvorbis" : "libopus"}));
    ASSERT_FALSE(path.empty());
    {
      Open_Player p(path);
      ASSERT_EQ(p.opened(), Video_State::Ready);
      media::seek(p.p, c.from, false);
      ASSERT_TRUE(p.draw_until([&] { return !p.seeking(); }));
      media::set_rate(p.p, 1);
      ASSERT_TRUE(p.draw_until([&] { return !p.playing(); }));
      // Playing ends once the end of the sound was heard, not while the device still holds it.
      EXPECT_GE(p.clock(), c.from + c.length - 0.005);
    }
    sound_fixture::Recording heard = home.recorded();
    ASSERT_GT(heard.rate, 0);
    EXPECT_NEAR(double(heard.frames()) / heard.rate, c.length, 0.03);
    std::int64_t n = heard.frames();
    EXPECT_NEAR(sound_fixture::frequency(heard, 0, n / 8, n - n / 8), 440, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Spans, Tone_Test, testing::ValuesIn(SPANS),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PlayerPlay, MutedSoundIsSilentAndKeepsTheClock) {
  for (bool muted : {true, false}) {
    SCOPED_TRACE(muted);
    Temp_Dir dir;
    sound_fixture::Sound_Home home;
    std::string path = clip(dir, "tone.webm", with(tone(440, 1), {"-c:a", "libopus"}));
    ASSERT_FALSE(path.empty());
    {
      Open_Player p(path);
      ASSERT_EQ(p.opened(), Video_State::Ready);
      media::set_muted(p.p, muted);
      media::set_rate(p.p, 1);
      ASSERT_TRUE(p.draw_until([&] { return !p.playing(); }));
      EXPECT_NEAR(p.clock(), 1.0, 0.06);
      std::lock_guard hold(p->lock);
      EXPECT_FALSE(p->no_device) << "a device plays it";
    }
    sound_fixture::Recording heard = home.recorded();
    ASSERT_GT(heard.frames(), 40000);
    double level = sound_fixture::rms(heard, 0, heard.frames() / 4, heard.frames() * 3 / 4);
    if (muted)
      EXPECT_LT(level, 0.001);
    else
      EXPECT_GT(level, 0.05);  // ffmpeg's sine is an eighth of full scale
  }
}

// Bytes read by this process so far.
std::int64_t bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:")
      return value;
  return 0;
}

struct Long_Opening {
  const char *name;
  double seconds;  // of the clip before the 64 GiB hole: too short for the 64 packets, or long enough
};

class Long_Opening_Test : public testing::TestWithParam<Long_Opening> {};

// An Ogg file of 64 GiB that is mostly a hole: the opening reads through zeros for its 64 packets, or
// to find the picture's last time from the end.
TEST_P(Long_Opening_Test, ACloseWhileOpeningReturns) {
  const Long_Opening &c = GetParam();
  Temp_Dir dir;
  std::string path = clip(dir, "clip.ogv", with(picture(64, 48, 10, c.seconds), {"-c:v", "libtheora"}));
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(truncate(path.c_str(), off_t(64) << 30), 0);
  std::int64_t before = bytes_read();
  auto *p = media::open(path, 0);
  // Well into the zeros.
  ASSERT_TRUE(test_support::eventually([&] { return bytes_read() - before > (std::int64_t(256) << 20); }));
  {
    std::lock_guard hold(p->lock);
    EXPECT_EQ(p->state, Video_State::Loading);
  }
  auto start = Steady::now();
  media::close(p);
  EXPECT_LT(std::chrono::duration<double>(Steady::now() - start).count(), 5);
}

INSTANTIATE_TEST_SUITE_P(Openings, Long_Opening_Test,
                         testing::Values(Long_Opening{"fewer_than_64_packets", 0.3},
                                         Long_Opening{"last_time_from_the_end", 10}),
                         [](const auto &info) { return std::string(info.param.name); });

struct Size_Limit {
  const char *name;
  int max_side;
  bool shown;
};

const Size_Limit LIMITS[] = {
    {"wider_than_the_gpu", 200, false}, {"taller_than_the_gpu", 220, false}, {"as_large", 320, true}};

class Size_Limit_Test : public testing::TestWithParam<Size_Limit> {};

TEST_P(Size_Limit_Test, PicturesLargerThanATextureAreDropped) {
  const Size_Limit &c = GetParam();
  static Temp_Dir dir;
  static std::string path =
      clip(dir, "big.webm", with(picture(320, 240, 25, 1), {"-c:v", "libvpx-vp9", "-deadline", "realtime"}));
  ASSERT_FALSE(path.empty());
  Open_Player p(path, c.max_side);
  ASSERT_EQ(p.opened(), Video_State::Ready);
  media::set_rate(p.p, 1);
  ASSERT_TRUE(p.draw_until([&] { return !p.playing(); }));
  EXPECT_EQ(p.shown() >= 0, c.shown);
  EXPECT_NEAR(p.clock(), 1.0, 0.06);
}

INSTANTIATE_TEST_SUITE_P(Limits, Size_Limit_Test, testing::ValuesIn(LIMITS),
                         [](const auto &info) { return std::string(info.param.name); });

// Seeks, rate changes and closes at random while the thread decodes: every picture shown after a
// precise seek is from at or after its time, pictures move forward between seeks, and the ring
// never holds more than six.
TEST(PlayerPlay, AThousandRequestsAtRandom) {
  Temp_Dir dir;
  sound_fixture::Sound_Home home;
  std::string path = clip(dir, "clip.webm", with(with(picture(160, 120, 25, 6), tone(440, 6)), VP9_OPUS));
  ASSERT_FALSE(path.empty());
  std::mt19937 random(130);
  auto *p = media::open(path, 0);
  double floor = -1;  // no picture before this since the last precise seek
  double last = -1;
  int shown = 0;
  for (int i = 0; i < 1000; i++) {
    int op = int(random() % 20);
    if (op < 8) {
      double t = double(random() % 6000) / 1000;
      bool fast = op < 3;
      media::seek(p, t, fast);
      floor = fast ? -1 : t - 0.5 / 25;
      last = -1;
    } else if (op < 14) {
      const float rates[] = {0, 0.5f, 1, 2};
      media::set_rate(p, rates[random() % 4]);
    } else if (op == 14) {
      media::close(p);
      p = media::open(path, 0);
      floor = last = -1;
    }
    // Every hundredth request, a precise seek within the clip's pictures and frames until one is
    // shown, however slowly the thread decodes: the checks below meet pictures whatever the
    // machine's speed. Otherwise a few frames' time.
    const bool until_shown = i % 100 == 99;
    if (until_shown) {
      double t = double(random() % 5000) / 1000;
      media::seek(p, t, false);
      media::set_rate(p, 1);
      floor = t - 0.5 / 25;
      last = -1;
    }
    const int shown_before = shown;
    // (The suite's time-out for a wait, as in draw_until.)
    auto until = Steady::now() +
                 (until_shown ? std::chrono::microseconds(60'000'000) : std::chrono::microseconds(random() % 3000));
    do {
      std::lock_guard hold(p->lock);
      double before = p->shown;
      media::present(p);
      ASSERT_LE(p->count, media::RING_SIZE);
      if (p->shown != before) {
        shown++;
        ASSERT_GE(p->shown, floor) << "request " << i;
        ASSERT_GT(p->shown, last) << "request " << i;
        last = p->shown;
      }
    } while (Steady::now() < until && !(until_shown && shown > shown_before));
    if (until_shown) {
      ASSERT_GT(shown, shown_before) << "no picture after the precise seek of request " << i;
    }
  }
  media::close(p);
  EXPECT_GE(shown, 10);
}

}  // namespace
