// The system player on clips that ffmpeg makes: it opens paused, gets ready (or fails on a damaged
// file), plays, pauses, changes its rate, seeks and steps, and its pictures are the frames ffmpeg
// decodes at the same times; its sound reaches ALSA's file device at the tempo of the rate with
// the pitch kept.
#include "platform/player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <vector>

#include "run_tool.h"
#include "sound_fixture.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

using namespace platform;
using sound_fixture::Fifo_Home;
using sound_fixture::Recording;
using sound_fixture::Sound_Home;
using test_support::eventually;
using test_support::Temp_Dir;

struct Kind {
  const char *name;
  std::vector<std::string> codecs;  // ffmpeg's options for the streams
  std::uint32_t code;
};

namespace {

constexpr int W = 160, H = 120;
constexpr double FPS = 25, SECONDS = 4;

constexpr std::uint32_t code(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

const Kind H264 = {"clip.mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}, code("avc1")};
// Opus starts before 0 (its pre-skip); the video keeps its times from 0 rather than all being moved.
const Kind VP9 = {"clip.webm",
                  {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus",
                   "-avoid_negative_ts", "disabled"},
                  code("vp09")};

std::vector<std::string> ffmpeg_args() { return {"-v", "error", "-nostdin", "-y"}; }

// A 4-second clip of 160 × 120 test pictures at 25 frames a second, a key frame every 2 seconds,
// with a 440 Hz tone.
std::string make_clip(const Temp_Dir &dir, const Kind &kind) {
  std::string path = dir / kind.name;
  std::vector<std::string> args = ffmpeg_args();
  for (const char *a : {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=4", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=48000:duration=4", "-pix_fmt", "yuv420p", "-g", "50",
                        "-keyint_min", "50", "-sc_threshold", "0"})
    args.push_back(a);
  args.insert(args.end(), kind.codecs.begin(), kind.codecs.end());
  bench::run_tool("ffmpeg", args, path);
  return std::filesystem::exists(path) && std::filesystem::file_size(path) > 0 ? path : "";
}

// Every frame of the clip as ffmpeg decodes it, in BGRA.
std::vector<std::string> reference_frames(const std::string &clip) {
  std::vector<std::string> args = ffmpeg_args();
  for (const char *a : {"-i", clip.c_str(), "-an", "-f", "rawvideo", "-pix_fmt", "bgra"}) args.push_back(a);
  std::string all = bench::run_tool("ffmpeg", args, "-");
  std::vector<std::string> frames;
  std::size_t size = std::size_t(W) * H * 4;
  for (std::size_t at = 0; at + size <= all.size(); at += size) frames.push_back(all.substr(at, size));
  return frames;
}

// Mean difference of the colour bytes between a picture and a reference frame.
double difference(const Pixel_Buffer *b, const std::string &ref) {
  if (!b || b->width != W || b->height != H)
    return 1e9;
  double sum = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++)
      for (int c = 0; c < 3; c++)
        sum += std::abs(int(b->pixels[y * b->stride + x * 4 + c]) - int(std::uint8_t(ref[(y * W + x) * 4 + c])));
  return sum / (W * H * 3);
}

// The reference frame the picture is closest to, or −1.
int closest_frame(const Pixel_Buffer *b, const std::vector<std::string> &refs) {
  int best = -1;
  double least = 1e9;
  for (int i = 0; i < int(refs.size()); i++) {
    double d = difference(b, refs[i]);
    if (d < least) {
      least = d;
      best = i;
    }
  }
  return least < 6 ? best : -1;
}

struct Opened {
  Video_Player *player = nullptr;
  Pixel_Buffer *shown = nullptr;  // the last picture taken
  explicit Opened(const std::string &path) : player(video_open(path)) {}
  ~Opened() {
    pixel_buffer_release(shown);
    video_close(player);
  }
  bool ready() {
    return eventually([&] { return video_state(player) != Video_State::Loading; }) &&
           video_state(player) == Video_State::Ready;
  }
  // Takes pictures until one shows the time (within half a frame).
  bool shows(double t) {
    return eventually([&] {
      if (Pixel_Buffer *b = video_take_frame(player)) {
        pixel_buffer_release(shown);
        shown = b;
      }
      return shown && std::abs(shown->pts - t) < 0.5 / FPS;
    });
  }
  bool ended() {
    return eventually([&] { return video_rate(player) == 0; });
  }
};

}  // namespace

class Player_Kinds : public ::testing::TestWithParam<Kind> {};

TEST_P(Player_Kinds, OpensPausedAndGetsReadyWithTheClipsFacts) {
  Temp_Dir dir;
  std::string clip = make_clip(dir, GetParam());
  ASSERT_FALSE(clip.empty());
  std::vector<std::string> refs = reference_frames(clip);
  ASSERT_EQ(refs.size(), std::size_t(FPS * SECONDS));
  Opened o(clip);
  EXPECT_NE(video_state(o.player), Video_State::Failed);
  ASSERT_TRUE(o.ready());
  Video_Info info = video_info(o.player);
  EXPECT_TRUE(info.has_video);
  EXPECT_EQ(info.codec, GetParam().code);
  EXPECT_FLOAT_EQ(info.fps, 25);
  EXPECT_EQ(info.width, W);
  EXPECT_EQ(info.height, H);
  EXPECT_NEAR(video_duration(o.player), SECONDS, 0.05);
  EXPECT_EQ(video_rate(o.player), 0);
  EXPECT_EQ(video_time(o.player), 0);
  // Paused at the start, it shows the first picture.
  ASSERT_TRUE(o.shows(0));
  EXPECT_EQ(closest_frame(o.shown, refs), 0);
  EXPECT_EQ(o.shown->width, W);
  EXPECT_GE(o.shown->stride, W * 4);
  EXPECT_EQ(video_take_frame(o.player), nullptr) << "no new picture while paused";
}

TEST_P(Player_Kinds, SeeksPreciselyAndStepsByFrames) {
  Temp_Dir dir;
  std::string clip = make_clip(dir, GetParam());
  ASSERT_FALSE(clip.empty());
  std::vector<std::string> refs = reference_frames(clip);
  ASSERT_EQ(refs.size(), std::size_t(FPS * SECONDS));
  Opened o(clip);
  ASSERT_TRUE(o.ready());
  struct Move {
    const char *what;
    double seek;   // ≥ 0: a precise seek there
    int step;      // else a step by this many frames
    int expected;  // the frame shown then
  };
  std::vector<Move> moves = {
      {"precise seek into a group of pictures", 2.2, 0, 55},
      {"one frame on", -1, 1, 56},
      {"two frames on", -1, 2, 58},
      {"one frame back", -1, -1, 57},
      {"nine frames back across a key frame", -1, -9, 48},
      {"back to the start", 0, 0, 0},
      {"a step back at the start stays there", -1, -1, 0},
  };
  for (const Move &m : moves) {
    if (m.seek >= 0)
      video_seek(o.player, m.seek, false);
    else
      video_step(o.player, m.step);
    ASSERT_TRUE(o.shows(m.expected / FPS)) << m.what << ": shows " << (o.shown ? o.shown->pts : -1);
    EXPECT_EQ(closest_frame(o.shown, refs), m.expected) << m.what;
    EXPECT_EQ(video_rate(o.player), 0) << m.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, Player_Kinds, ::testing::Values(H264, VP9), [](const auto &info) {
  return std::string(info.param.code == code("avc1") ? "H264" : "VP9");
});

TEST(Player, AFastSeekLandsOnTheKeyFrameBefore) {
  Temp_Dir dir;
  std::string clip = make_clip(dir, H264);
  ASSERT_FALSE(clip.empty());
  Opened o(clip);
  ASSERT_TRUE(o.ready());
  video_seek(o.player, 3.1, true);
  ASSERT_TRUE(o.shows(2.0)) << (o.shown ? o.shown->pts : -1);
  video_seek(o.player, 3.1, false);
  ASSERT_TRUE(o.shows(3.1)) << (o.shown ? o.shown->pts : -1);
}

TEST(Player, DamagedFilesFail) {
  Temp_Dir dir;
  std::string clip = make_clip(dir, H264);
  ASSERT_FALSE(clip.empty());
  std::string whole = test_support::read_all(clip);
  std::string noise(20000, '\0');
  for (std::size_t i = 0; i < noise.size(); i++) noise[i] = char((i * 7919 + 13) % 251);
  struct Case {
    const char *what;
    std::string path;
  };
  std::filesystem::create_directories(dir / "folder.mp4");
  std::vector<Case> cases = {
      {"noise under a video name", dir.write("noise.mp4", noise)},
      {"the first half of a clip, its index missing", dir.write("half.mp4", whole.substr(0, whole.size() / 2))},
      {"an empty file", dir.write("empty.mp4", "")},
      {"text named as a video", dir.write("text.webm", "not a video at all\n")},
      {"a file that is not there", dir / "missing.mp4"},
      {"a folder", dir / "folder.mp4"},
  };
  for (const Case &c : cases) {
    Opened o(c.path);
    ASSERT_TRUE(eventually([&] { return video_state(o.player) != Video_State::Loading; })) << c.what;
    // The reason is GStreamer's message, or none when it posted none (the view then says the file
    // may be damaged).
    EXPECT_EQ(video_state(o.player), Video_State::Failed) << c.what;
    // A failed player answers neutral values and ignores requests.
    video_set_rate(o.player, 1);
    video_seek(o.player, 1, false);
    EXPECT_EQ(video_rate(o.player), 0) << c.what;
    EXPECT_EQ(video_time(o.player), 0) << c.what;
    EXPECT_FALSE(video_info(o.player).has_video) << c.what;
  }
}

// A path is a path, not a URI: characters that mean something in a URI name the file as written.
TEST(Player, OpensFilesWhoseNamesLookLikeUris) {
  Temp_Dir dir;
  std::string clip = make_clip(dir, H264);
  ASSERT_FALSE(clip.empty());
  for (const char *name : {"a #1.mp4", "what?x=1.mp4", "100%20.mp4", "caf\xc3\xa9 \xe2\x99\xab.mp4", "file:x.mp4"}) {
    std::string path = dir / name;
    std::filesystem::copy_file(clip, path);
    Opened o(path);
    ASSERT_TRUE(o.ready()) << name;
    EXPECT_TRUE(video_info(o.player).has_video) << name;
    EXPECT_NEAR(video_duration(o.player), SECONDS, 0.05) << name;
  }
  // A relative path is taken from the working folder.
  std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  {
    Opened o("a #1.mp4");
    EXPECT_TRUE(o.ready());
  }
  std::filesystem::current_path(was);
}

TEST(Player, PlaysPausesAndGoesOnFromWhereItPaused) {
  Temp_Dir dir;
  std::string clip = make_clip(dir, H264);
  ASSERT_FALSE(clip.empty());
  std::vector<std::string> refs = reference_frames(clip);
  ASSERT_FALSE(refs.empty());
  Opened o(clip);
  ASSERT_TRUE(o.ready());
  video_set_rate(o.player, 1);
  EXPECT_EQ(video_rate(o.player), 1);
  // Pictures follow one another while it plays.
  double last_pts = -1;
  int pictures = 0;
  ASSERT_TRUE(eventually([&] {
    if (Pixel_Buffer *b = video_take_frame(o.player)) {
      EXPECT_GT(b->pts, last_pts);
      last_pts = b->pts;
      pictures++;
      pixel_buffer_release(b);
    }
    return video_time(o.player) >= 1.0 && pictures >= 3;
  }));
  video_set_rate(o.player, 0);
  EXPECT_EQ(video_rate(o.player), 0);
  double paused_at = video_time(o.player);
  EXPECT_GE(paused_at, 1.0);
  EXPECT_LT(paused_at, SECONDS);
  // The time stands while paused (here, across ffmpeg decoding the clip once more).
  ASSERT_FALSE(reference_frames(clip).empty());
  EXPECT_NEAR(video_time(o.player), paused_at, 1e-3);
  video_set_rate(o.player, 1);
  ASSERT_TRUE(eventually([&] { return video_time(o.player) >= paused_at + 0.2; }));
  EXPECT_LT(video_time(o.player), paused_at + 2.0);
}

TEST(Player, AtRateTwoTheClockRunsTwiceAsFast) {
  Temp_Dir dir;
  std::string clip = make_clip(dir, VP9);
  ASSERT_FALSE(clip.empty());
  Opened o(clip);
  ASSERT_TRUE(o.ready());
  video_set_rate(o.player, 2);
  EXPECT_EQ(video_rate(o.player), 2);
  using Clock = std::chrono::steady_clock;
  double t0 = 0, t1 = 0;
  Clock::time_point w0, w1;
  ASSERT_TRUE(eventually([&] { return (t0 = video_time(o.player)) >= 0.5; }));
  w0 = Clock::now();
  ASSERT_TRUE(eventually([&] { return (t1 = video_time(o.player)) >= 3.0; }));
  w1 = Clock::now();
  double wall = std::chrono::duration<double>(w1 - w0).count();
  EXPECT_NEAR((t1 - t0) / wall, 2.0, 0.3) << t1 - t0 << " s of the clip in " << wall << " s";
}

// The speed changed during playback: it goes on from where it was, at the new speed.
TEST(Player, ARateChangeWhilePlayingKeepsThePosition) {
  Temp_Dir dir;
  std::string clip = make_clip(dir, H264);
  ASSERT_FALSE(clip.empty());
  Opened o(clip);
  ASSERT_TRUE(o.ready());
  video_set_rate(o.player, 1);
  ASSERT_TRUE(eventually([&] { return video_time(o.player) >= 0.5; }));
  double before = video_time(o.player);
  video_set_rate(o.player, 2);
  EXPECT_EQ(video_rate(o.player), 2);
  double after = video_time(o.player);
  EXPECT_GE(after, before - 0.05);
  EXPECT_LT(after, before + 0.5);
  using Clock = std::chrono::steady_clock;
  double t0 = 0, t1 = 0;
  Clock::time_point w0, w1;
  ASSERT_TRUE(eventually([&] { return (t0 = video_time(o.player)) >= before + 0.3; }));
  w0 = Clock::now();
  ASSERT_TRUE(eventually([&] { return (t1 = video_time(o.player)) >= t0 + 1.5; }));
  w1 = Clock::now();
  double wall = std::chrono::duration<double>(w1 - w0).count();
  EXPECT_NEAR((t1 - t0) / wall, 2.0, 0.3) << t1 - t0 << " s of the clip in " << wall << " s";
  video_set_rate(o.player, 0.5f);
  EXPECT_EQ(video_rate(o.player), 0.5f);
}

TEST(Player, PausesByItselfAtTheEndAndPlaysAgainFromTheStart) {
  Temp_Dir dir;
  std::string clip = make_clip(dir, H264);
  ASSERT_FALSE(clip.empty());
  Opened o(clip);
  ASSERT_TRUE(o.ready());
  video_seek(o.player, 3.0, false);
  video_set_rate(o.player, 1);
  ASSERT_TRUE(o.ended());
  EXPECT_EQ(video_time(o.player), video_duration(o.player));
  video_seek(o.player, 0, false);
  EXPECT_LT(video_time(o.player), 0.5);
  video_set_rate(o.player, 1);
  ASSERT_TRUE(eventually([&] { return video_time(o.player) >= 0.3; }));
  EXPECT_LT(video_time(o.player), 3.0);
  EXPECT_EQ(video_rate(o.player), 1);
}

TEST(Player, ASoundOnlyFileIsReadyWithoutAPicture) {
  Temp_Dir dir;
  std::string path = dir / "tone.m4a";
  std::vector<std::string> args = ffmpeg_args();
  for (const char *a : {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac"}) args.push_back(a);
  bench::run_tool("ffmpeg", args, path);
  ASSERT_TRUE(std::filesystem::exists(path));
  Opened o(path);
  ASSERT_TRUE(o.ready());
  Video_Info info = video_info(o.player);
  EXPECT_FALSE(info.has_video);
  EXPECT_EQ(info.codec, 0u);
  EXPECT_EQ(info.width, 0);
  EXPECT_NEAR(video_duration(o.player), 1.0, 0.05);
  video_set_rate(o.player, 1);
  ASSERT_TRUE(o.ended());
  EXPECT_EQ(video_take_frame(o.player), nullptr);
}

// The sound of a whole clip, played at `rate`, as the device got it.
Recording play_sound(double rate, bool muted) {
  Sound_Home home;
  Temp_Dir dir;
  std::string clip = make_clip(dir, H264);
  EXPECT_FALSE(clip.empty());
  {
    Opened o(clip);
    EXPECT_TRUE(o.ready());
    video_set_muted(o.player, muted);
    EXPECT_EQ(video_muted(o.player), muted);
    video_set_rate(o.player, float(rate));
    EXPECT_TRUE(o.ended());
    EXPECT_FALSE(video_without_sound_device(o.player));
  }
  // ALSA's file device writes the last buffer it holds only when the output closes, which the
  // player's teardown thread does, and it can outlast the close's own wait.
  EXPECT_TRUE(video_wait_closed(30));
  return home.recorded();
}

TEST(Player, ItsSoundIsPlayedThroughTheOutput) {
  Recording r = play_sound(1, false);
  ASSERT_GT(r.channels, 0);
  double seconds = double(r.frames()) / r.rate;
  EXPECT_NEAR(seconds, SECONDS, 0.3);
  // All of the tone but at most the AAC encoder's last frame (1,024 samples): a period the device
  // lost (20 ms) or its last buffer (80 ms) falls short of it.
  EXPECT_GE(seconds, SECONDS - 1024.0 / 48000);
  std::int64_t mid = r.frames() / 2;
  EXPECT_NEAR(sound_fixture::frequency(r, 0, mid - r.rate / 2, mid + r.rate / 2), 440, 440 * 0.01);
  // ffmpeg's sine has an amplitude of 1/8.
  EXPECT_NEAR(sound_fixture::rms(r, 0, mid - r.rate / 2, mid + r.rate / 2), 0.125 / std::sqrt(2.0), 0.01);
}

TEST(Player, AtRateTwoItsSoundTakesHalfTheTimeAtTheSamePitch) {
  Recording r = play_sound(2, false);
  ASSERT_GT(r.channels, 0);
  double seconds = double(r.frames()) / r.rate;
  EXPECT_NEAR(seconds, SECONDS / 2, 0.3);
  // All of the tone but the encoder's last frame, the stretcher's last part included.
  EXPECT_GE(seconds, (SECONDS - 1024.0 / 48000) / 2);
  std::int64_t mid = r.frames() / 2;
  EXPECT_NEAR(sound_fixture::frequency(r, 0, mid - r.rate / 4, mid + r.rate / 4), 440, 440 * 0.02);
}

TEST(Player, MutedItPlaysSilence) {
  Recording r = play_sound(1, true);
  ASSERT_GT(r.frames(), 0);
  EXPECT_LT(sound_fixture::rms(r, 0, 0, r.frames()), 1e-4);
}

TEST(Player, WithoutASoundDeviceTheClipPlaysSilently) {
  Sound_Home home(false);
  Temp_Dir dir;
  std::string clip = make_clip(dir, H264);
  ASSERT_FALSE(clip.empty());
  Opened o(clip);
  ASSERT_TRUE(o.ready());
  EXPECT_FALSE(video_without_sound_device(o.player)) << "not known before the sound flows";
  video_seek(o.player, 2.5, false);
  video_set_rate(o.player, 1);
  ASSERT_TRUE(o.ended());
  EXPECT_EQ(video_time(o.player), video_duration(o.player));
  EXPECT_TRUE(video_without_sound_device(o.player)) << "the view says there is no sound output";
}

TEST(Player, ClosesWhileLoadingAndWhilePlaying) {
  Temp_Dir dir;
  std::string clip = make_clip(dir, VP9);
  ASSERT_FALSE(clip.empty());
  for (int i = 0; i < 5; i++) video_close(video_open(clip));
  Video_Player *p = video_open(clip);
  video_set_rate(p, 1);  // asked while loading: it plays once ready
  ASSERT_TRUE(eventually([&] { return video_time(p) >= 0.2; }));
  EXPECT_EQ(video_rate(p), 1);
  video_close(p);
  video_close(nullptr);
}

// A sound device that never opens: the FIFO nobody reads, so that the sound's streaming thread
// stays in its open() and the pipeline cannot stop.
struct Stuck_Sound : Fifo_Home {
  // Whether a thread of this process waits in the FIFO's open.
  static bool waiting_in_open() {
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::string wchan = test_support::read_all((task.path() / "wchan").string());
      if (wchan.find("wait_for_partner") != std::string::npos || wchan.find("fifo_open") != std::string::npos)
        return true;
    }
    return false;
  }
  // Opens the FIFO for reading (and reads it away), so that the open returns and the device plays.
  void release() {
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
      return;
    drain = std::thread([fd] {
      char buffer[4096];
      fcntl(fd, F_SETFL, 0);
      while (read(fd, buffer, sizeof buffer) > 0) {}
      close(fd);
    });
  }
  std::thread drain;
  ~Stuck_Sound() {
    if (drain.joinable())
      drain.join();
  }
};

// A pipeline held by its sound device cannot stop: the close comes back within its bound all the
// same, and the player is freed once the device lets go.
TEST(Player, CloseReturnsWhileThePipelineCannotStop) {
  Temp_Dir dir;
  std::string clip = make_clip(dir, H264);
  ASSERT_FALSE(clip.empty());
  ASSERT_TRUE(video_wait_closed(30));
  Stuck_Sound sound;
  Video_Player *p = video_open(clip);
  ASSERT_TRUE(eventually([&] { return video_state(p) != Video_State::Loading; }));
  ASSERT_EQ(video_state(p), Video_State::Ready);
  video_set_rate(p, 1);
  ASSERT_TRUE(eventually([] { return Stuck_Sound::waiting_in_open(); })) << "the sound never tried its device";
  std::atomic<bool> returned{false};
  const auto start = std::chrono::steady_clock::now();
  std::thread closer([&] {
    video_close(p);
    returned = true;
  });
  const bool in_time = eventually([&] { return returned.load(); }, 3);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(in_time) << "the close waited for the pipeline";
  EXPECT_LT(waited, 2.0);
  EXPECT_EQ(video_closing(), 1) << "the pipeline is still stopping";
  EXPECT_FALSE(video_wait_closed(0.2));
  sound.release();
  closer.join();
  EXPECT_TRUE(video_wait_closed(30)) << "the player is freed once its device lets go";
  EXPECT_EQ(video_closing(), 0);
}

// The held FIFO device of the sound tests, for a player: a player closed while the reader was
// held (a failed check) lets go of the device before the FIFO's ends close under its writer.
struct Held_Sound : sound_fixture::Held_Fifo {
  ~Held_Sound() {
    go_on();
    video_wait_closed(30);
  }
};

// The device falls behind while the clip plays to its end: the sound it still holds then is
// played all the same, and the clip ends only after it.
TEST(Player, ASoundDeviceThatFellBehindPlaysTheClipsSoundToItsEnd) {
  Temp_Dir dir;
  std::string clip = make_clip(dir, H264);
  ASSERT_FALSE(clip.empty());
  Held_Sound sound;
  double at_end = 0;
  {
    Opened o(clip);
    ASSERT_TRUE(o.ready());
    video_set_rate(o.player, 1);
    ASSERT_TRUE(eventually([&] { return sound.seconds() >= 1.0; })) << sound.seconds();
    sound.hold();
    const double held_at = sound.seconds();
    // The pipeline plays on by its own clock to its end, where its position stands at the
    // duration (or, ended at once, the player is paused there).
    ASSERT_TRUE(eventually([&] { return video_time(o.player) >= video_duration(o.player); }));
    ASSERT_LT(sound.seconds(), held_at + 0.2) << "the device did not fall behind";
    sound.go_on();
    ASSERT_TRUE(o.ended());
    at_end = sound.seconds();
    EXPECT_EQ(video_time(o.player), video_duration(o.player));
  }
  // The device's last buffer is written out when the output closes.
  ASSERT_TRUE(video_wait_closed(30));
  EXPECT_GE(at_end, SECONDS - 0.25) << "the clip ended before its sound was played";
  EXPECT_NEAR(sound.seconds(), SECONDS, 0.05);
}

TEST(Player, CodecCodesOfCaps) {
  struct Case {
    const char *caps;
    std::uint32_t expected;
  };
  std::vector<Case> cases = {
      {"video/x-h264, stream-format=(string)avc", code("avc1")},
      {"video/x-h264, stream-format=(string)avc3", code("avc3")},
      {"video/x-h264, stream-format=(string)byte-stream", code("avc1")},
      {"video/x-h265, stream-format=(string)hvc1", code("hvc1")},
      {"video/x-h265, stream-format=(string)hev1", code("hev1")},
      {"video/x-av1", code("av01")},
      {"video/x-vp9", code("vp09")},
      {"video/x-prores, variant=(string)4444", code("ap4h")},
      {"video/x-prores, variant=(string)hq", code("apch")},
      {"video/x-prores, variant=(string)standard", code("apcn")},
      {"video/mpeg, mpegversion=(int)4", code("mp4v")},
      {"video/mpeg, mpegversion=(int)2", 0},
      {"image/jpeg", code("jpeg")},
      {"video/x-gst-fourcc-abcd", code("abcd")},
      {"video/x-raw, format=(string)I420", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(video_codec_of_caps(c.caps), c.expected) << c.caps;
}
