// Decoding 10 s 1080p clips (VP9, AV1, VP8, Theora) through the media layer with 4 threads, with and
// without the conversion to BGRA, beside ffmpeg with 4 threads and the same decoder library to
// `-f null`, and with `-pix_fmt bgra`; the conversion alone in megapixels a second. The clips are
// made with ffmpeg once and kept in /tmp/orvex-media-bench.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/decode.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

struct Codec {
  const char *file;
  std::vector<std::string> encode;
  std::vector<std::string> decoder;  // ffmpeg's decoder over the same library
};

const Codec VP9 = {"vp9.webm",
                   {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "4M", "-row-mt", "1",
                    "-tile-columns", "2"},
                   {"-c:v", "libvpx-vp9"}};
const Codec AV1 = {"av1.webm", {"-c:v", "libsvtav1", "-preset", "12", "-b:v", "3M"}, {"-c:v", "libdav1d"}};
const Codec VP8 = {"vp8.webm",
                   {"-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "6M", "-threads", "8"},
                   {"-c:v", "libvpx"}};
// ffmpeg has no decoder over libtheora: its own Theora decoder stands beside it.
const Codec THEORA = {"theora.ogv", {"-c:v", "libtheora", "-q:v", "6"}, {"-c:v", "theora"}};

// The same clips for ffmpeg as the layer decodes them: dav1d holding at most one frame (the layer's
// setting, for pictures as soon as they are decoded; ffmpeg's default lets it decode frames in
// parallel), and Theora on one thread (libtheora has none).
const Codec AV1_LOW_DELAY = {AV1.file, AV1.encode, {"-c:v", "libdav1d", "-flags", "low_delay"}};
const Codec THEORA_ONE_THREAD = {THEORA.file, THEORA.encode, {"-c:v", "theora", "-threads", "1"}};

std::string clip(const Codec &c) {
  fs::path dir = fs::temp_directory_path() / "orvex-media-bench";
  fs::create_directories(dir);
  fs::path path = dir / c.file;
  if (!fs::exists(path)) {
    std::vector<std::string> args = {"-nostdin", "-v",    "error", "-y",
                                     "-f",       "lavfi", "-i",    "testsrc2=size=1920x1080:rate=30:duration=10"};
    args.insert(args.end(), c.encode.begin(), c.encode.end());
    fs::path partial = dir / (std::string("partial-") + c.file);
    bench::run_tool("ffmpeg", args, partial.string());
    fs::rename(partial, path);
  }
  return path.string();
}

// Decodes the whole clip, converting each picture into `bgra` when it is given; the pictures.
int decode(const std::string &path, std::vector<uint8_t> *bgra) {
  int pictures = 0;
  auto take = [&](const media::Picture &p) {
    pictures++;
    if (bgra) {
      bgra->resize(size_t(p.width) * size_t(p.height) * 4);
      media::orvex_picture_to_bgra(&p, bgra->data(), p.width * 4);
    }
  };
  if (path.ends_with(".ogv")) {
    media::Ogg_File *f = media::orvex_ogg_open(path.c_str());
    media::Theora_Decoder *d = media::orvex_theora_open();
    int serial, bos;
    const uint8_t *data;
    size_t size;
    int64_t granule;
    media::Picture p;
    while (media::orvex_ogg_packet(f, &serial, &data, &size, &granule, &bos) == 1) {
      if (size == 0)
        continue;
      if (data[0] & 0x80)
        media::orvex_theora_header(d, data, size);
      else if (media::orvex_theora_decode(d, data, size, &p) == 1)
        take(p);
    }
    media::orvex_theora_close(d);
    media::orvex_ogg_close(f);
    return pictures;
  }
  media::Mkv_File *f = media::orvex_mkv_open(path.c_str());
  media::Track_Info info;
  media::orvex_mkv_track_info(f, 0, &info);
  std::string codec = info.codec_id;
  media::Vpx_Decoder *vpx = codec == "V_AV1" ? nullptr : media::orvex_vpx_open(codec == "V_VP9", 4);
  media::Dav1d_Decoder *av1 = codec == "V_AV1" ? media::orvex_dav1d_open(4) : nullptr;
  int track, key;
  int64_t time;
  const uint8_t *data;
  size_t size;
  media::Picture p;
  while (media::orvex_mkv_read(f, &track, &time, &key, &data, &size) == 1) {
    if (vpx && media::orvex_vpx_decode(vpx, data, size) == 0)
      while (media::orvex_vpx_picture(vpx, &p) == 1) take(p);
    if (av1 && media::orvex_dav1d_decode(av1, data, size) == 0)
      while (media::orvex_dav1d_picture(av1, &p) == 1) take(p);
  }
  media::orvex_vpx_close(vpx);
  media::orvex_dav1d_close(av1);
  media::orvex_mkv_close(f);
  return pictures;
}

void report(benchmark::State &state, int frames) {
  state.counters["frames"] = frames;
  state.counters["fps"] = benchmark::Counter(double(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void Layer(benchmark::State &state, const Codec &c, bool convert) {
  std::string path = clip(c);
  std::vector<uint8_t> bgra;
  int frames = 0;
  for (auto _ : state) frames = decode(path, convert ? &bgra : nullptr);
  report(state, frames);
}

void Ffmpeg(benchmark::State &state, const Codec &c, bool convert) {
  std::string path = clip(c);
  std::vector<std::string> args = {"-nostdin", "-v", "error", "-threads", "4"};
  args.insert(args.end(), c.decoder.begin(), c.decoder.end());
  args.insert(args.end(), {"-i", path});
  if (convert)
    args.insert(args.end(), {"-pix_fmt", "bgra"});
  args.insert(args.end(), {"-f", "null"});
  for (auto _ : state) bench::run_tool("ffmpeg", args, "-");
  report(state, 300);
}

// The conversion alone: one 1080p 4:2:0 picture of varied samples (range(0): 0 colour, 1 grey).
void Convert_1080p(benchmark::State &state) {
  const int w = 1920, h = 1080;
  std::vector<uint8_t> y(size_t(w * h)), u(size_t(w * h / 4)), v(size_t(w * h / 4)), out(size_t(w * h * 4));
  for (size_t i = 0; i < y.size(); i++) y[i] = uint8_t(16 + (i * 7) % 220);
  for (size_t i = 0; i < u.size(); i++) {
    u[i] = uint8_t(16 + (i * 3) % 224);
    v[i] = uint8_t(240 - (i * 5) % 224);
  }
  media::Picture p;
  p.y = y.data(), p.u = state.range(0) ? nullptr : u.data(), p.v = state.range(0) ? nullptr : v.data();
  p.y_stride = w, p.u_stride = p.v_stride = w / 2;
  p.width = w, p.height = h, p.shift_x = p.shift_y = 1, p.matrix = 1;
  for (auto _ : state) {
    media::orvex_picture_to_bgra(&p, out.data(), w * 4);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["megapixels_per_second"] =
      benchmark::Counter(double(w) * h / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

#define MEDIA_BENCH(name, codec)                                                                                       \
  BENCHMARK_CAPTURE(Layer, name##_decode, codec, false)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();  \
  BENCHMARK_CAPTURE(Ffmpeg, name##_decode, codec, false)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime(); \
  BENCHMARK_CAPTURE(Layer, name##_bgra, codec, true)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();     \
  BENCHMARK_CAPTURE(Ffmpeg, name##_bgra, codec, true)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

MEDIA_BENCH(vp9, VP9)
MEDIA_BENCH(av1, AV1)
MEDIA_BENCH(vp8, VP8)
MEDIA_BENCH(theora, THEORA)
BENCHMARK_CAPTURE(Ffmpeg, av1_low_delay_decode, AV1_LOW_DELAY, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(Ffmpeg, av1_low_delay_bgra, AV1_LOW_DELAY, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(Ffmpeg, theora_one_thread_decode, THEORA_ONE_THREAD, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(Convert_1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
