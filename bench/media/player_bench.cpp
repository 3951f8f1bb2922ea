// The built-in player: the time from opening, and from a precise seek in a one-hour clip with a key
// frame every 10 s, to the first picture, beside `ffmpeg -ss T -i clip -frames:v 1 -f null -` on
// the same clip in the same run; and 60 s of 1080p30 VP9 and AV1 played in real time, drawn at 60
// frames a second into the frame textures of a hidden window: the pictures shown late (dropped)
// and the main thread's processor time per presented picture, the upload included. The clips are
// made with ffmpeg once and kept in /tmp/orvex-player-bench. Needs a display: without one the
// benchmark runs itself again on a private virtual screen.
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../virtual_screen.h"
#include "media/player.h"
#include "run_tool.h"
#include "thread_cpu.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

struct Clip {
  const char *file;
  const char *source;  // lavfi's test picture
  std::vector<std::string> encode;
};

const Clip HOUR = {"hour.webm",
                   "testsrc2=size=320x180:rate=25:duration=3600",
                   {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-g", "250", "-keyint_min", "250",
                    "-row-mt", "1", "-threads", "8"}};
const Clip VP9_1080 = {"vp9_1080.webm",
                       "testsrc2=size=1920x1080:rate=30:duration=60",
                       {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "4M", "-row-mt", "1",
                        "-tile-columns", "2", "-threads", "8"}};
const Clip AV1_1080 = {"av1_1080.webm",
                       "testsrc2=size=1920x1080:rate=30:duration=60",
                       {"-c:v", "libsvtav1", "-preset", "12", "-b:v", "3M"}};

std::string clip(const Clip &c) {
  fs::path dir = fs::temp_directory_path() / "orvex-player-bench";
  fs::create_directories(dir);
  fs::path path = dir / c.file;
  if (!fs::exists(path)) {
    std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", c.source};
    args.insert(args.end(), c.encode.begin(), c.encode.end());
    fs::path partial = dir / (std::string("partial-") + c.file);
    bench::run_tool("ffmpeg", args, partial.string());
    fs::rename(partial, path);
  }
  return path.string();
}

// Draws as the video view does until `done` holds (or 120 s pass): present under the lock.
template <class Done> bool draw_until(media::Player *p, Done done, std::chrono::microseconds every) {
  auto end = Steady::now() + std::chrono::seconds(120);
  auto next = Steady::now();
  while (Steady::now() < end) {
    {
      std::lock_guard hold(p->lock);
      media::present(p);
      if (done())
        return true;
    }
    next += every;
    std::this_thread::sleep_until(next);
  }
  return false;
}

constexpr std::chrono::microseconds POLL(500);

void Player_open_to_first_picture(benchmark::State &state) {
  std::string path = clip(HOUR);
  for (auto _ : state) {
    media::Player *p = media::open(path, 0);
    bool shown = draw_until(
        p, [&] { return p->current != nullptr; }, POLL);
    state.PauseTiming();
    media::close(p);
    if (!shown)
      state.SkipWithError("no picture");
    state.ResumeTiming();
  }
}

void Ffmpeg_first_picture(benchmark::State &state) {
  std::string path = clip(HOUR);
  for (auto _ : state) bench::run_tool("ffmpeg", {"-v", "error", "-i", path, "-frames:v", "1", "-f", "null"}, "-");
}

// Seek targets between key frames (the farthest is 9.96 s after one), in turn.
const double TARGETS[] = {1805.5, 612.3, 3001.96, 47.2, 2399.9};

void Player_precise_seek_to_first_picture(benchmark::State &state) {
  std::string path = clip(HOUR);
  media::Player *p = media::open(path, 0);
  draw_until(
      p, [&] { return p->current != nullptr; }, POLL);
  int i = 0;
  for (auto _ : state) {
    double t = TARGETS[i++ % std::size(TARGETS)];
    media::seek(p, t, false);
    if (!draw_until(
            p, [&] { return p->shown >= t - 0.02; }, POLL))
      state.SkipWithError("no picture");
  }
  media::close(p);
}

void Ffmpeg_seek_first_picture(benchmark::State &state) {
  std::string path = clip(HOUR);
  int i = 0;
  for (auto _ : state) {
    double t = TARGETS[i++ % std::size(TARGETS)];
    bench::run_tool("ffmpeg", {"-v", "error", "-ss", std::to_string(t), "-i", path, "-frames:v", "1", "-f", "null"},
                    "-");
  }
}

// 60 s played in real time and drawn at 60 frames a second.
void Player_play_1080p(benchmark::State &state, const Clip &c) {
  std::string path = clip(c);
  for (auto _ : state) {
    media::Player *p = media::open(path, 0);
    draw_until(
        p, [&] { return p->state != platform::Video_State::Loading && !p->seeking; }, POLL);
    media::set_rate(p, 1);
    std::int64_t presented = 0, cpu = 0;
    double last = -1;
    auto end = Steady::now() + std::chrono::seconds(120);
    auto next = Steady::now();
    for (bool playing = true; playing && Steady::now() < end;) {
      std::lock_guard hold(p->lock);
      std::int64_t before = bench::thread_cpu_ns();
      media::present(p);
      std::int64_t spent = bench::thread_cpu_ns() - before;
      if (p->shown != last) {
        presented++;
        cpu += spent;
        last = p->shown;
      }
      playing = p->playing;
      next += std::chrono::microseconds(16667);
      p->lock.unlock();
      std::this_thread::sleep_until(next);
      p->lock.lock();
    }
    media::close(p);
    state.counters["presented"] = double(presented);
    state.counters["late"] = double(60 * 30 - presented);
    state.counters["main_us_per_picture"] = presented ? double(cpu) / double(presented) / 1000 : 0;
  }
}

}  // namespace

BENCHMARK(Player_open_to_first_picture)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(Ffmpeg_first_picture)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(Player_precise_seek_to_first_picture)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(Ffmpeg_seek_first_picture)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK_CAPTURE(Player_play_1080p, vp9, VP9_1080)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(Player_play_1080p, av1, AV1_1080)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  // A hidden window's context: presented pictures are uploaded into real textures.
  if (!glfwInit())
    return 1;
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  GLFWwindow *window = glfwCreateWindow(16, 16, "player bench", nullptr, nullptr);
  if (!window)
    return 1;
  glfwMakeContextCurrent(window);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
