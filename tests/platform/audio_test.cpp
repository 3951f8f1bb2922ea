// The sound output against ALSA's file device: what is queued is what the device gets, mixed to
// the output's channels, in order, at the tempo asked for with the pitch kept.
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "sound_fixture.h"
#include "support/eventually.h"

using namespace platform;
using sound_fixture::Recording;
using sound_fixture::Sound_Home;
using test_support::eventually;

namespace {

constexpr double PI = 3.14159265358979323846;

// `seconds` of interleaved sound: channel c is a sine of frequency freq[c] and amplitude amp[c].
std::vector<float> tones(int rate, double seconds, std::vector<double> freq, std::vector<double> amp) {
  int channels = int(freq.size());
  std::int64_t frames = std::int64_t(std::lround(seconds * rate));
  std::vector<float> s(std::size_t(frames * channels));
  for (std::int64_t f = 0; f < frames; f++)
    for (int c = 0; c < channels; c++)
      s[std::size_t(f * channels + c)] = float(amp[c] * std::sin(2 * PI * freq[c] * double(f) / rate));
  return s;
}

// Plays the sound to its end and closes the output.
void play_through(Audio_Out *out, double seconds) {
  audio_out_play(out);
  ASSERT_TRUE(eventually([&] { return audio_out_played(out) >= seconds - 1e-6; })) << audio_out_played(out);
  audio_out_close(out);
}

// Index of the first frame whose channel rises above the level: where the recorded sound starts.
std::int64_t onset(const Recording &r, int channel, float level = 1e-3f) {
  for (std::int64_t f = 0; f < r.frames(); f++)
    if (std::abs(r.at(f, channel)) > level)
      return f;
  return -1;
}

}  // namespace

TEST(Audio_Mix, ChannelsOfTheSourceGoToTheOutputs) {
  struct Case {
    const char *what;
    std::vector<float> source;  // one frame
    int out_channels;
    std::vector<float> expected;
  };
  std::vector<Case> cases = {
      {"mono to stereo: both sides", {0.5f}, 2, {0.5f, 0.5f}},
      {"stereo to stereo: as it is", {0.25f, -0.75f}, 2, {0.25f, -0.75f}},
      {"5.1 to stereo: the first two channels", {0.1f, 0.2f, 0.9f, 0.9f, 0.9f, 0.9f}, 2, {0.1f, 0.2f}},
      {"stereo to mono: the mean", {0.25f, -0.75f}, 1, {-0.25f}},
      {"three channels to mono: the mean of all", {0.3f, 0.6f, 0.9f}, 1, {0.6f}},
      {"mono to mono", {-0.5f}, 1, {-0.5f}},
  };
  for (const Case &c : cases) {
    std::vector<float> out(c.expected.size(), 99.0f);
    audio_mix(c.source.data(), int(c.source.size()), 1, c.out_channels, out.data());
    for (std::size_t i = 0; i < out.size(); i++) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << c.what << " [" << i << "]";
  }
}

TEST(Audio_Out, ChannelsAskedForBecomeOneOrTwo) {
  Sound_Home home;
  for (auto [asked, made] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 2}, {6, 2}}) {
    Audio_Out *out = audio_out_create(48000, asked);
    ASSERT_NE(out, nullptr) << asked;
    EXPECT_EQ(audio_out_channels(out), made) << asked;
    EXPECT_EQ(audio_out_rate(out), 48000);
    audio_out_close(out);
  }
}

TEST(Audio_Out, NoDeviceGivesNoOutputAndItsCallsDoNothing) {
  Sound_Home home(false);
  EXPECT_EQ(audio_out_create(44100, 2), nullptr);
  float s[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  audio_out_queue(nullptr, s, 2, 2);
  audio_out_play(nullptr);
  audio_out_set_rate(nullptr, 2);
  audio_out_stop(nullptr);
  EXPECT_EQ(audio_out_played(nullptr), 0);
  audio_out_close(nullptr);
}

TEST(Audio_Out, MonoSoundIsPlayedOnBothSidesOfAStereoOutput) {
  Sound_Home home;
  Audio_Out *out = audio_out_create(44100, 2);
  ASSERT_NE(out, nullptr);
  std::vector<float> mono = tones(44100, 0.5, {441}, {0.5});
  audio_out_queue(out, mono.data(), 1, std::int64_t(mono.size()));
  play_through(out, 0.5);
  Recording r = home.recorded();
  ASSERT_EQ(r.channels, 2);
  ASSERT_EQ(r.rate, 44100);
  ASSERT_EQ(r.frames(), std::int64_t(mono.size()));
  for (std::int64_t f = 0; f < r.frames(); f++) {
    ASSERT_NEAR(r.at(f, 0), mono[f], 1.0 / 32768 + 1e-6) << f;
    ASSERT_EQ(r.at(f, 0), r.at(f, 1)) << f;
  }
}

TEST(Audio_Out, AStereoOutputTakesTheFirstTwoOfSixChannels) {
  Sound_Home home;
  Audio_Out *out = audio_out_create(48000, 2);
  ASSERT_NE(out, nullptr);
  std::vector<float> six = tones(48000, 0.25, {300, 500, 700, 900, 1100, 1300}, {0.4, 0.3, 0.9, 0.9, 0.9, 0.9});
  audio_out_queue(out, six.data(), 6, std::int64_t(six.size() / 6));
  play_through(out, 0.25);
  Recording r = home.recorded();
  ASSERT_EQ(r.channels, 2);
  ASSERT_EQ(r.frames(), std::int64_t(six.size() / 6));
  for (std::int64_t f = 0; f < r.frames(); f++) {
    ASSERT_NEAR(r.at(f, 0), six[std::size_t(f * 6)], 1.0 / 32768 + 1e-6) << f;
    ASSERT_NEAR(r.at(f, 1), six[std::size_t(f * 6 + 1)], 1.0 / 32768 + 1e-6) << f;
  }
}

TEST(Audio_Out, AMonoOutputTakesTheMeanOfTheChannels) {
  Sound_Home home;
  Audio_Out *out = audio_out_create(48000, 1);
  ASSERT_NE(out, nullptr);
  // The two sides cancel where they are opposite: a sine against its negation plus an offset tone.
  std::vector<float> stereo = tones(48000, 0.25, {400, 600}, {0.6, 0.2});
  audio_out_queue(out, stereo.data(), 2, std::int64_t(stereo.size() / 2));
  play_through(out, 0.25);
  Recording r = home.recorded();
  ASSERT_EQ(r.channels, 1);
  ASSERT_EQ(r.frames(), std::int64_t(stereo.size() / 2));
  for (std::int64_t f = 0; f < r.frames(); f++)
    ASSERT_NEAR(r.at(f, 0), (stereo[std::size_t(2 * f)] + stereo[std::size_t(2 * f + 1)]) / 2, 1.0 / 32768 + 1e-6) << f;
}

TEST(Audio_Out, QueuedBuffersPlayInOrderAfterEachOther) {
  Sound_Home home;
  Audio_Out *out = audio_out_create(44100, 1);
  ASSERT_NE(out, nullptr);
  // Three buffers of odd lengths, so that they do not line up with the device's periods.
  std::vector<float> all;
  for (int i = 0; i < 3; i++) {
    std::vector<float> part(std::size_t(1000 + 777 * i), 0.1f * float(i + 1));
    audio_out_queue(out, part.data(), 1, std::int64_t(part.size()));
    all.insert(all.end(), part.begin(), part.end());
  }
  play_through(out, double(all.size()) / 44100);
  Recording r = home.recorded();
  ASSERT_EQ(r.frames(), std::int64_t(all.size()));
  for (std::size_t i = 0; i < all.size(); i++) ASSERT_NEAR(r.samples[i], all[i], 1.0 / 32768 + 1e-6) << i;
}

TEST(Audio_Out, NothingPlaysBeforePlayAndPausingKeepsTheQueue) {
  Sound_Home home;
  Audio_Out *out = audio_out_create(44100, 1);
  ASSERT_NE(out, nullptr);
  std::vector<float> ramp(44100);
  for (std::size_t i = 0; i < ramp.size(); i++) ramp[i] = -0.5f + float(i) / float(ramp.size());
  audio_out_queue(out, ramp.data(), 1, std::int64_t(ramp.size()));
  EXPECT_EQ(audio_out_played(out), 0);
  audio_out_play(out);
  ASSERT_TRUE(eventually([&] { return audio_out_played(out) >= 0.2; }));
  audio_out_pause(out);
  double at_pause = audio_out_played(out);
  // Paused, more sound joins the queue; nothing of the first is lost or repeated.
  std::vector<float> tail(4410, 0.75f);
  audio_out_queue(out, tail.data(), 1, std::int64_t(tail.size()));
  EXPECT_GE(audio_out_played(out), at_pause);
  EXPECT_LT(audio_out_played(out), 0.95);
  audio_out_play(out);
  play_through(out, 1.1);
  Recording r = home.recorded();
  ASSERT_EQ(r.frames(), std::int64_t(ramp.size() + tail.size()));
  for (std::size_t i = 0; i < ramp.size(); i++) ASSERT_NEAR(r.samples[i], ramp[i], 1.0 / 32768 + 1e-6) << i;
  for (std::size_t i = 0; i < tail.size(); i++) ASSERT_NEAR(r.samples[ramp.size() + i], 0.75f, 1.0 / 32768 + 1e-6) << i;
}

TEST(Audio_Out, StopDropsTheQueueAndStartsTheClockAgain) {
  Sound_Home home;
  Audio_Out *out = audio_out_create(44100, 1);
  ASSERT_NE(out, nullptr);
  std::vector<float> long_sound(44100 * 3, -0.25f);
  audio_out_queue(out, long_sound.data(), 1, std::int64_t(long_sound.size()));
  audio_out_play(out);
  ASSERT_TRUE(eventually([&] { return audio_out_played(out) >= 0.1; }));
  audio_out_stop(out);
  EXPECT_EQ(audio_out_played(out), 0);
  std::vector<float> after(4410, 0.5f);
  audio_out_queue(out, after.data(), 1, std::int64_t(after.size()));
  // A stop leaves the output stopped until it is told to play.
  EXPECT_EQ(audio_out_played(out), 0);
  play_through(out, 0.1);
  Recording r = home.recorded();
  // What was heard of the long sound, then the new one: far less than the three seconds queued.
  ASSERT_GE(r.frames(), std::int64_t(after.size()));
  EXPECT_LT(r.frames(), 44100 * 2);
  for (std::size_t i = 0; i < after.size(); i++)
    ASSERT_NEAR(r.samples[r.samples.size() - after.size() + i], 0.5f, 1.0 / 32768 + 1e-6) << i;
  for (std::size_t i = 0; i + after.size() < r.samples.size(); i++)
    ASSERT_NEAR(r.samples[i], -0.25f, 1.0 / 32768 + 1e-6) << i;
}

TEST(Audio_Out, VolumeZeroPlaysSilence) {
  Sound_Home home;
  Audio_Out *out = audio_out_create(44100, 2);
  ASSERT_NE(out, nullptr);
  audio_out_set_volume(out, 0);
  std::vector<float> s = tones(44100, 0.2, {440, 660}, {0.8, 0.8});
  audio_out_queue(out, s.data(), 2, std::int64_t(s.size() / 2));
  play_through(out, 0.2);
  Recording r = home.recorded();
  ASSERT_EQ(r.frames(), std::int64_t(s.size() / 2));
  EXPECT_EQ(sound_fixture::rms(r, 0, 0, r.frames()), 0);
  EXPECT_EQ(sound_fixture::rms(r, 1, 0, r.frames()), 0);
}

// The device here takes sound at once; the output still plays it at the pace of the clock.
TEST(Audio_Out, PlaysInRealTimeOnADeviceThatDoesNotWait) {
  Sound_Home home;
  Audio_Out *out = audio_out_create(48000, 2);
  ASSERT_NE(out, nullptr);
  std::vector<float> s(48000 * 2 * 2, 0.1f);
  audio_out_queue(out, s.data(), 2, 48000 * 2);
  auto start = std::chrono::steady_clock::now();
  audio_out_play(out);
  ASSERT_TRUE(eventually([&] { return audio_out_played(out) >= 1.0; }));
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Ahead of the clock by the device's buffer at most.
  EXPECT_GE(elapsed, 1.0 - 0.25);
  audio_out_close(out);
}

// Twice the speed: half the length, the same pitch; half the speed: twice the length.
TEST(Audio_Out, TempoChangesTheLengthAndKeepsThePitch) {
  for (float tempo : {2.0f, 0.5f}) {
    Sound_Home home;
    Audio_Out *out = audio_out_create(44100, 2);
    ASSERT_NE(out, nullptr);
    audio_out_set_rate(out, tempo);
    std::vector<float> s = tones(44100, 1.0, {441, 882}, {0.5, 0.5});
    audio_out_queue(out, s.data(), 2, 44100);
    play_through(out, 1.0);
    Recording r = home.recorded();
    double seconds = double(r.frames()) / 44100;
    EXPECT_NEAR(seconds, 1.0 / tempo, 0.1 / tempo) << "tempo " << tempo;
    std::int64_t from = onset(r, 0);
    ASSERT_GE(from, 0);
    std::int64_t to = from + std::int64_t(0.4 / tempo * 44100);
    ASSERT_LE(to, r.frames());
    EXPECT_NEAR(sound_fixture::frequency(r, 0, from, to), 441, 441 * 0.02) << "tempo " << tempo;
    EXPECT_NEAR(sound_fixture::frequency(r, 1, from, to), 882, 882 * 0.02) << "tempo " << tempo;
  }
}

// A decoder feeds its sound in small buffers as it is played; the stretcher must carry its state
// from one buffer to the next, not restart at each.
TEST(Audio_Out, SoundFedWhilePlayingKeepsItsPitchAtAnotherTempo) {
  for (float tempo : {2.0f, 0.5f}) {
    Sound_Home home;
    Audio_Out *out = audio_out_create(48000, 1);
    ASSERT_NE(out, nullptr);
    audio_out_set_rate(out, tempo);
    std::vector<float> s = tones(48000, 1.0, {440}, {0.5});
    std::int64_t fed = 0;
    audio_out_play(out);
    ASSERT_TRUE(eventually([&] {
      // Keep about 50 ms queued ahead of what was heard, in buffers of 1024 frames.
      while (fed < 48000 && double(fed) / 48000 - audio_out_played(out) < 0.05) {
        std::int64_t n = std::min<std::int64_t>(1024, 48000 - fed);
        audio_out_queue(out, s.data() + fed, 1, n);
        fed += n;
      }
      return audio_out_played(out) >= 1.0 - 1e-6;
    }));
    audio_out_close(out);
    Recording r = home.recorded();
    EXPECT_NEAR(double(r.frames()) / 48000, 1.0 / tempo, 0.1 / tempo) << "tempo " << tempo;
    std::int64_t from = onset(r, 0), to = from + std::int64_t(0.4 / tempo * 48000);
    ASSERT_GE(from, 0);
    ASSERT_LE(to, r.frames());
    EXPECT_NEAR(sound_fixture::frequency(r, 0, from, to), 440, 440 * 0.01) << "tempo " << tempo;
  }
}

// A player ends its clip once the output says it is drained, then pauses and closes it: by then
// the device has been given all of the sound, at any tempo (the stretcher holds back its last tens
// of milliseconds until no more sound comes).
TEST(Audio_Out, DrainedOnlyOnceTheDeviceWasGivenAllOfTheSound) {
  for (float tempo : {1.0f, 2.0f, 0.5f}) {
    Sound_Home home;
    Audio_Out *out = audio_out_create(48000, 1);
    ASSERT_NE(out, nullptr);
    audio_out_set_rate(out, tempo);
    std::vector<float> s = tones(48000, 1.0, {440}, {0.5});
    audio_out_queue(out, s.data(), 1, 48000);
    audio_out_play(out);
    ASSERT_TRUE(eventually([&] { return audio_out_drained(out); })) << "tempo " << tempo;
    EXPECT_GE(audio_out_played(out), 1.0 - 1e-6) << "tempo " << tempo;
    audio_out_pause(out);
    audio_out_close(out);
    Recording r = home.recorded();
    EXPECT_NEAR(double(r.frames()) / 48000, 1.0 / tempo, 0.005) << "tempo " << tempo;
  }
}

// A device that takes the sound only as its reader lets it: the clock counts a frame as heard only
// once the device has it, so that a player ending its clip when the output says it is drained
// does not cut off its last period.
TEST(Audio_Out, SoundTheDeviceHasNotTakenIsNeitherHeardNorDrained) {
  sound_fixture::Held_Fifo device(false);
  Audio_Out *out = audio_out_create(device.RATE, 1);
  ASSERT_NE(out, nullptr);
  struct Closing {
    sound_fixture::Held_Fifo &device;
    Audio_Out *out;
    ~Closing() {
      device.go_on();
      audio_out_close(out);
    }
  } closing{device, out};
  auto heard = [&] { return audio_out_played(out) * device.RATE; };  // in frames
  std::vector<float> first(std::size_t(device.RATE / 10), 0.25f);    // 100 ms: more than the device holds
  audio_out_queue(out, first.data(), 1, std::int64_t(first.size()));
  audio_out_play(out);
  ASSERT_TRUE(eventually([&] { return heard() >= double(first.size()) - 0.5; })) << heard();
  // The file device keeps its last buffer and writes the rest into the FIFO.
  ASSERT_FALSE(device.a_write_waits()) << "the device could not take the first sound";
  const std::int64_t written = device.in_fifo();
  ASSERT_GT(written, 0) << "the device held all of the first sound";
  const std::int64_t kept = std::int64_t(first.size()) - written;
  // Then exactly enough to fill the FIFO: all of it is taken, the device full.
  std::vector<float> fill(std::size_t(device.fifo_capacity() - written), 0.5f);
  audio_out_queue(out, fill.data(), 1, std::int64_t(fill.size()));
  const double given = double(first.size() + fill.size());
  ASSERT_TRUE(eventually([&] { return heard() >= given - 0.5; })) << heard() << " of " << given;
  ASSERT_EQ(device.in_fifo(), device.fifo_capacity());
  ASSERT_FALSE(device.a_write_waits());
  // The last of the sound: the device cannot take it while the reader is held.
  std::vector<float> last(480, -0.5f);
  audio_out_queue(out, last.data(), 1, std::int64_t(last.size()));
  ASSERT_TRUE(eventually([&] { return device.a_write_waits(); })) << "the output never wrote the last sound";
  const double device_took = double(device.in_fifo() + kept);
  EXPECT_LE(heard(), device_took + 0.5) << "counted as heard before the device took it";
  EXPECT_FALSE(audio_out_drained(out)) << "drained before the device took the last sound";
  // Let go, it all reaches the reader.
  device.go_on();
  ASSERT_TRUE(eventually([&] { return audio_out_drained(out); }));
  EXPECT_GE(heard(), given + double(last.size()) - 0.5);
  audio_out_close(out);
  closing.out = nullptr;
  const std::int64_t all = 2 * std::int64_t(first.size() + fill.size() + last.size());
  EXPECT_TRUE(eventually([&] { return device.bytes.load() >= all; })) << device.bytes.load() << " of " << all;
  EXPECT_EQ(device.bytes.load(), all);
}
