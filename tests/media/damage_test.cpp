// Damaged files: every truncation of small clips (a sample of them under a sanitizer) ends in the end of the stream, a null handle or
// -1 (never a crash, under AddressSanitizer too), and a frame longer than the rest of the file is
// refused before any buffer grows to hold it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "media_clips.h"
#include "media_sound.h"

// The largest single allocation the program has made since `largest` was last cleared: every
// ordinary form of new and delete goes through here.
static std::atomic<size_t> largest{0};
static void *counted(size_t n) noexcept {
  size_t seen = largest.load(std::memory_order_relaxed);
  while (n > seen && !largest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {}
  return std::malloc(n ? n : 1);
}
void *operator new(size_t n) {
  if (void *p = counted(n))
    return p;
  throw std::bad_alloc();
}
void *operator new[](size_t n) { return operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return counted(n); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return counted(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

using media_test::make_clip;
using media_test::with;

// Reads and decodes everything the layer gives of the file; how many pictures came out.
int play_everything(const std::string &path) {
  int pictures = 0;
  media_test::decode_video(path, [&](const media_test::Video_Frame &) { pictures++; });
  media_test::decode_sound(path);
  return pictures;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool INSTRUMENTED = true;
#else
constexpr bool INSTRUMENTED = false;
#endif

// The lengths to cut a file of `size` bytes to: every one from none to all but its last byte. An
// instrumented build decodes about twenty times slower: there every cut through the first 2 KiB
// (headers and the first frames) and the last 256 bytes, and an eighth of those between, drawn
// from a seed that is printed (ORVEX_TEST_SEED repeats a run), so that the runs reach every cut
// over time.
std::vector<size_t> cut_points(size_t size) {
  std::vector<size_t> cuts;
  if (!INSTRUMENTED) {
    for (size_t n = 0; n < size; n++) cuts.push_back(n);
    return cuts;
  }
  const char *given = std::getenv("ORVEX_TEST_SEED");
  const uint32_t seed = given && *given ? uint32_t(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  std::printf("cut points of %zu bytes drawn with ORVEX_TEST_SEED=%u\n", size, seed);
  std::mt19937 rng(seed);
  for (size_t n = 0; n < size; n++)
    if (n < 2048 || n + 256 >= size || rng() % 8 == 0)
      cuts.push_back(n);
  return cuts;
}

// The file cut to each of `cut_points`' lengths.
void every_truncation(const test_support::Temp_Dir &dir, const std::string &path) {
  std::string bytes = test_support::read_all(path);
  ASSERT_GT(bytes.size(), 1000u);
  int whole = play_everything(path);
  EXPECT_GT(whole, 0);
  std::string cut = dir / ("cut-" + std::filesystem::path(path).filename().string());
  for (size_t n : cut_points(bytes.size())) {
    dir.write(std::filesystem::path(cut).filename().string(), bytes.substr(0, n));
    EXPECT_LE(play_everything(cut), whole) << n << " bytes";
  }
}

const std::vector<std::string> SMALL_VIDEO = {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=0.4",
                                              "-f", "lavfi", "-i", "sine=duration=0.4"};

TEST(Damage, EveryTruncationOfAWebmClip) {
  test_support::Temp_Dir dir;
  std::string path = make_clip(dir, "small.webm", with(SMALL_VIDEO, {"-c:v", "libvpx-vp9", "-c:a", "libopus"}));
  ASSERT_FALSE(path.empty());
  every_truncation(dir, path);
}

TEST(Damage, EveryTruncationOfAnAv1MatroskaClip) {
  test_support::Temp_Dir dir;
  std::string path =
      make_clip(dir, "small.mkv", with(SMALL_VIDEO, {"-c:v", "libaom-av1", "-cpu-used", "8", "-c:a", "libvorbis"}));
  ASSERT_FALSE(path.empty());
  every_truncation(dir, path);
}

TEST(Damage, EveryTruncationOfALacedMkvmergeClip) {
  test_support::Temp_Dir dir;
  std::string src = make_clip(dir, "src.webm", with(SMALL_VIDEO, {"-c:v", "libvpx", "-c:a", "libvorbis"}));
  ASSERT_FALSE(src.empty());
  std::string path = dir / "laced.mkv";
  ASSERT_EQ(media_test::run(dir, {"mkvmerge", "-q", "-o", path, src}).status, 0);
  every_truncation(dir, path);
}

TEST(Damage, EveryTruncationOfAnOggClip) {
  test_support::Temp_Dir dir;
  std::string path = make_clip(dir, "small.ogv", with(SMALL_VIDEO, {"-c:v", "libtheora", "-c:a", "libvorbis"}));
  ASSERT_FALSE(path.empty());
  every_truncation(dir, path);
  std::string opus = make_clip(dir, "small.opus", {"-f", "lavfi", "-i", "sine=duration=0.5", "-c:a", "libopus"});
  ASSERT_FALSE(opus.empty());
  std::string bytes = test_support::read_all(opus);
  for (size_t n : cut_points(bytes.size())) {
    dir.write("cut.opus", bytes.substr(0, n));
    media_test::decode_sound(dir / "cut.opus");
  }
}

TEST(Damage, AFrameLongerThanTheFileIsRefusedBeforeTheBufferGrows) {
  test_support::Temp_Dir dir;
  // One large key frame: almost lossless noise.
  std::string path = make_clip(dir, "big.webm",
                               {"-f", "lavfi", "-i", "nullsrc=size=640x480:rate=1,geq=random(1)*255:128:128",
                                "-frames:v", "1", "-c:v", "libvpx-vp9", "-crf", "0", "-b:v", "0"});
  ASSERT_FALSE(path.empty());
  media::Mkv_File *f = media::orvex_mkv_open(path.c_str());
  ASSERT_NE(f, nullptr);
  int track, key;
  int64_t time;
  const uint8_t *data;
  size_t size = 0;
  ASSERT_EQ(media::orvex_mkv_read(f, &track, &time, &key, &data, &size), 1);
  media::orvex_mkv_close(f);
  ASSERT_GT(size, 100000u);

  // The same file cut in the middle of that frame.
  std::string bytes = test_support::read_all(path);
  std::string cut = dir.write("cut.webm", bytes.substr(0, bytes.size() - size / 2));
  f = media::orvex_mkv_open(cut.c_str());
  ASSERT_NE(f, nullptr);
  largest = 0;
  EXPECT_EQ(media::orvex_mkv_read(f, &track, &time, &key, &data, &size), -1);
  EXPECT_LT(largest.load(), size_t(65536)) << "no buffer was made for the frame";
  media::orvex_mkv_close(f);
}

// Found by mkv_fuzz: a cluster time that overflows when scaled to nanoseconds (undefined in the
// AddressSanitizer build's checks); such times stop at the end of the range.
TEST(Damage, TimesPastTheRangeOfNanoseconds) {
  std::string path = std::string(ORVEX_TEST_DATA) + "/huge-timecode.mkv";
  media::Mkv_File *f = media::orvex_mkv_open(path.c_str());
  ASSERT_NE(f, nullptr);
  int track, key, r, frames = 0;
  int64_t time;
  const uint8_t *data;
  size_t size;
  while ((r = media::orvex_mkv_read(f, &track, &time, &key, &data, &size)) == 1) frames++;
  EXPECT_TRUE(r == 0 || r == -1);
  media::orvex_mkv_seek(f, INT64_MAX);
  media::orvex_mkv_seek(f, INT64_MIN);
  media::orvex_mkv_close(f);
}

}  // namespace
