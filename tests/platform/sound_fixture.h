// Sound tests without a sound card: a temporary HOME whose ALSA configuration makes the default
// device ALSA's "file" plugin in front of its "null" device, so that everything played is
// recorded as a 16-bit WAV file or written into a FIFO that the test reads; or one whose default
// device does not exist.
#pragma once
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace sound_fixture {

struct Recording {
  int rate = 0;
  int channels = 0;
  std::vector<float> samples;  // interleaved, −1 to 1
  std::int64_t frames() const { return channels ? std::int64_t(samples.size()) / channels : 0; }
  float at(std::int64_t frame, int channel) const { return samples[std::size_t(frame * channels + channel)]; }
};

// HOME is changed for the life of the fixture to a temporary one; ALSA reads its configuration
// (the `.asoundrc` given to `configure`) again at the next open.
struct Alsa_Home {
  test_support::Temp_Dir home;
  std::string old_home;

  void configure(const std::string &asoundrc) {
    home.write(".asoundrc", asoundrc);
    const char *h = std::getenv("HOME");
    old_home = h ? h : "";
    setenv("HOME", home.path.c_str(), 1);
    snd_config_update_free_global();
  }
  ~Alsa_Home() {
    setenv("HOME", old_home.c_str(), 1);
    snd_config_update_free_global();
  }
};

struct Sound_Home : Alsa_Home {
  std::string wav;

  // `recording`: the default device records into `wav`; otherwise it names a card that is not there.
  explicit Sound_Home(bool recording = true) {
    wav = home / "played.wav";
    configure(recording ? "pcm.!default { type plug; slave { pcm \"orvex_rec\"; format S16_LE } }\n"
                          "pcm.orvex_rec { type file; slave.pcm \"null\"; file \"" +
                              wav + "\"; format \"wav\" }\n"
                        : "pcm.!default { type hw; card 31 }\nctl.!default { type hw; card 31 }\n");
  }

  // What was played, once the output is closed (the plugin writes the header's sizes then).
  Recording recorded() const {
    Recording r;
    std::string bytes = test_support::read_all(wav);
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
      std::uint32_t size;
      std::memcpy(&size, bytes.data() + at + 4, 4);
      std::string id = bytes.substr(at, 4);
      if (id == "fmt " && at + 8 + 16 <= bytes.size()) {
        std::uint16_t channels;
        std::uint32_t rate;
        std::memcpy(&channels, bytes.data() + at + 10, 2);
        std::memcpy(&rate, bytes.data() + at + 12, 4);
        r.channels = channels;
        r.rate = int(rate);
      } else if (id == "data") {
        // The size may be left at 0 or too large by a plugin that was not closed: take what is there.
        std::size_t n = std::min<std::size_t>(size ? size : bytes.size(), bytes.size() - at - 8) / 2;
        r.samples.resize(n);
        for (std::size_t i = 0; i < n; i++) {
          std::int16_t s;
          std::memcpy(&s, bytes.data() + at + 8 + 2 * i, 2);
          r.samples[i] = float(s) / 32768.0f;
        }
        break;
      }
      at += 8 + size + (size & 1);
    }
    return r;
  }
};

// For the life of the value, a temporary HOME whose ALSA default device is the file plugin writing
// raw 16-bit sound into a FIFO; `slave` adds to the plug's slave (a channel count, a rate).
struct Fifo_Home : Alsa_Home {
  std::string fifo;
  explicit Fifo_Home(const std::string &slave = "") {
    fifo = home / "device.fifo";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    configure("pcm.!default { type plug; slave { pcm \"orvex_fifo\"; format S16_LE" + slave +
              " } }\n"
              "pcm.orvex_fifo { type file; slave.pcm \"null\"; file \"" +
              fifo + "\"; format \"raw\" }\n");
  }
};

// A sound device whose reader the test holds back: ALSA's file plugin writing raw 16-bit mono
// sound at 48 kHz into a FIFO (its buffer made as small as the kernel allows) that a thread of the
// test reads while it is let.
struct Held_Fifo : Fifo_Home {
  static constexpr int RATE = 48000;
  int fd = -1;
  std::mutex lock;
  std::condition_variable wake;
  bool reading = true, quit = false;
  std::atomic<std::int64_t> bytes{0};
  std::thread reader;
  // `reading_at_once`: whether the reader reads from the start, or waits for `go_on`.
  explicit Held_Fifo(bool reading_at_once = true)
      : Fifo_Home("; channels 1; rate " + std::to_string(RATE)), reading(reading_at_once) {
    // Read and write ends both: the device's open does not wait for a reader, and a read never
    // sees the end of the file between two opens of the device.
    fd = open(fifo.c_str(), O_RDWR);
    EXPECT_GE(fd, 0);
    fcntl(fd, F_SETPIPE_SZ, 4096);
    reader = std::thread([this] {
      char buffer[4096];
      for (;;) {
        {
          std::unique_lock l(lock);
          wake.wait(l, [&] { return quit || reading; });
          if (quit)
            return;
        }
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, 20) > 0) {
          ssize_t n = read(fd, buffer, sizeof buffer);
          if (n > 0)
            bytes += n;
        }
      }
    });
  }
  void hold() {
    std::lock_guard l(lock);
    reading = false;
  }
  void go_on() {
    {
      std::lock_guard l(lock);
      reading = true;
    }
    wake.notify_all();
  }
  double seconds() const { return double(bytes.load()) / (2.0 * RATE); }
  // Frames the FIFO holds, written by the device and not read yet; and the most it can hold.
  std::int64_t in_fifo() const {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n / 2 : -1;
  }
  std::int64_t fifo_capacity() const { return fcntl(fd, F_GETPIPE_SZ) / 2; }
  // Whether a thread of this process waits in a write to the FIFO (the device's, not the test's
  // end): the kernel tells for each thread the call it is blocked in and its arguments.
  bool a_write_waits() const {
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", error)) {
      std::ifstream in(task.path() / "syscall");
      long number = -1;
      std::string to;
      if (!(in >> number >> to) || number != SYS_write)
        continue;
      long written = std::stol(to, nullptr, 16);
      std::error_code missing;
      if (written != fd && std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(written), missing) == fifo)
        return true;
    }
    return false;
  }
  ~Held_Fifo() {
    {
      std::lock_guard l(lock);
      quit = true;
    }
    wake.notify_all();
    reader.join();
    close(fd);
  }
};

// The strongest frequency of one channel over frames [from, to), between `low` and `high` Hz, to
// the nearest `step` Hz (by the power of each frequency in turn, with a Hann window: splices of a
// time stretch add zero crossings, but move no peak).
inline double frequency(const Recording &r, int channel, std::int64_t from, std::int64_t to, double low = 100,
                        double high = 1500, double step = 1) {
  double best = 0, best_power = -1;
  std::int64_t n = to - from;
  if (n < 2)
    return 0;
  std::vector<double> windowed(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; i++)
    windowed[i] =
        r.at(from + i, channel) * (0.5 - 0.5 * std::cos(2 * 3.14159265358979323846 * double(i) / double(n - 1)));
  for (double f = low; f <= high; f += step) {
    double w = 2 * 3.14159265358979323846 * f / r.rate;
    double coeff = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (std::int64_t i = 0; i < n; i++) {
      double s0 = windowed[i] + coeff * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    if (power > best_power) {
      best_power = power;
      best = f;
    }
  }
  return best;
}

inline double rms(const Recording &r, int channel, std::int64_t from, std::int64_t to) {
  double sum = 0;
  for (std::int64_t f = from; f < to; f++) sum += double(r.at(f, channel)) * r.at(f, channel);
  return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

}  // namespace sound_fixture
