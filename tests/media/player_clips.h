// The built-in player on clips made by ffmpeg and mkvmerge: opening it, drawing frames as a view
// does (each turn presents under the lock) and reading its fields under the lock.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "media/player.h"
#include "media_clips.h"
#include "support/eventually.h"

namespace player_test {

// A player closed at the end of the scope.
struct Open_Player {
  media::Player *p;
  explicit Open_Player(const std::string &path, int max_side = 0) : p(media::open(path, max_side)) {}
  ~Open_Player() { media::close(p); }
  Open_Player(const Open_Player &) = delete;
  Open_Player &operator=(const Open_Player &) = delete;
  media::Player *operator->() const { return p; }

  platform::Video_State state() const {
    std::lock_guard hold(p->lock);
    return p->state;
  }
  std::string reason() const {
    std::lock_guard hold(p->lock);
    return p->reason;
  }
  // Waits until the thread has opened the file: its state.
  platform::Video_State opened() const {
    test_support::eventually([&] { return state() != platform::Video_State::Loading; });
    return state();
  }
  double clock() const {
    std::lock_guard hold(p->lock);
    return media::clock(p);
  }
  // One drawn frame: the picture due now is taken from the ring.
  void present() const {
    std::lock_guard hold(p->lock);
    media::present(p);
  }
  double shown() const {
    std::lock_guard hold(p->lock);
    return p->shown;
  }
  bool playing() const {
    std::lock_guard hold(p->lock);
    return p->playing;
  }
  bool seeking() const {
    std::lock_guard hold(p->lock);
    return p->seeking;
  }
  // Draws frames until `done` holds; false when it never does.
  bool draw_until(const std::function<bool()> &done, int seconds = 60) const {
    return test_support::eventually(
        [&] {
          present();
          return done();
        },
        seconds);
  }
};

// Runs ffmpeg with the options, then the file; the file's path, or "".
inline std::string clip(const test_support::Temp_Dir &dir, const std::string &name,
                        const std::vector<std::string> &options) {
  return media_test::make_clip(dir, name, options);
}

// ffmpeg's options for a test picture of w × h at `rate` frames a second lasting `seconds`.
inline std::vector<std::string> picture(int w, int h, double rate, double seconds) {
  return {"-f", "lavfi", "-i",
          "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=" + std::to_string(rate) +
              ":duration=" + std::to_string(seconds)};
}

// ffmpeg's options for a tone of `hz` over `seconds` at 48 kHz.
inline std::vector<std::string> tone(double hz, double seconds, int rate = 48000) {
  return {"-f", "lavfi", "-i",
          "sine=frequency=" + std::to_string(hz) + ":sample_rate=" + std::to_string(rate) +
              ":duration=" + std::to_string(seconds)};
}

// ffmpeg's options for `channels` tones (220 Hz and up) over `seconds` at 48 kHz.
inline std::vector<std::string> tones(int channels, double seconds) {
  std::string exprs;
  for (int c = 0; c < channels; c++) exprs += (c ? "|" : "") + ("0.3*sin(" + std::to_string(220 + 20 * c) + "*2*PI*t)");
  return {"-f", "lavfi", "-i", "aevalsrc=exprs=" + exprs + ":s=48000:d=" + std::to_string(seconds)};
}

using media_test::with;

}  // namespace player_test
