// The built-in player: WebM, Matroska and Ogg files with VP8, VP9, AV1 or Theora pictures and
// Vorbis or Opus sound, decoded through the media layer (media/decode.h) on a thread of the
// player's own.
//
// A `Player` is shared by the main thread, which shows its pictures and sends it requests, and its
// thread (`run`), which opens the file, decodes, keeps up to 6 pictures in a ring, queues sound on
// the platform's sound output and carries out seeks. With sound, the sound drives the clock and the
// pictures follow it; without, a monotonic wall clock scaled by the playback speed does.
//
// The fields marked "locked" are read and written only under `lock`. The main thread reads the
// clock (`clock`), picks the picture to show (`present`) and reads `state`, `reason`, `width` and
// `height` under it; the thread publishes pictures, the state, the size and the end under it, and
// never holds it while it reads the file, decodes or converts. `video`, `audio`, `fps` and
// `duration` are written by the thread before it sets `state`, and read by others only once they
// have seen `Ready` under the lock.
//
// Pictures are converted on the thread straight into reference-counted BGRA buffers from a pool of
// the picture's size; the main thread uploads the picture it presents into the frame textures, one
// upload per shown picture (the only copy it makes).
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/audio.h"
#include "platform/gui.h"
#include "platform/pixel_buffer.h"
#include "platform/player.h"

namespace media {

enum class Codec : std::uint8_t { None = 0, VP8 = 1, VP9 = 2, AV1 = 3, Theora = 4, Vorbis = 5, Opus = 6 };
// Display names by value.
inline constexpr const char *CODEC_NAMES[] = {"", "VP8", "VP9", "AV1", "Theora", "Vorbis", "Opus"};

// Pictures held at once in the ring.
constexpr int RING_SIZE = 6;

// One decoded picture waiting in the ring.
struct Frame {
  double pts = 0;                            // presentation time in seconds
  platform::Pixel_Buffer *buffer = nullptr;  // one reference, held by the ring
};

struct Player {
  std::string path;
  // The largest picture side the window's GPU takes as a texture; larger pictures are dropped
  // before any memory is taken for them.
  int max_side = 0;
  Codec video = Codec::None;           // None when the file plays no picture
  Codec audio = Codec::None;           // None without sound, also when the sound output could not start
  double fps = 0;                      // 0 when unknown
  double duration = 0;                 // seconds, 0 when unknown
  platform::Audio_Out *out = nullptr;  // the sound output, none without sound (set under the lock)

  std::mutex lock;
  platform::Video_State state = platform::Video_State::Loading;  // locked
  std::string reason;                                            // why opening failed (locked)
  bool no_device = false;              // the sound found no output device and plays silently (locked)
  bool system_codec = false;           // it failed on pictures the system's player decodes (locked)
  std::int64_t width = 0, height = 0;  // picture size (locked)
  Frame frames[RING_SIZE];             // locked
  std::int64_t first = 0;              // ring index of the oldest (locked)
  std::int64_t count = 0;              // pictures in the ring (locked)
  std::optional<double> seek_to;       // a seek not yet taken by the thread (locked)
  bool seek_fast = false;              // it may land on the key frame before its time (locked)
  bool seeking = false;                // a seek is in progress: the clock stands at `base` (locked)
  bool show_next = false;              // show the next picture even if not due yet (locked)
  bool ended = false;                  // read to the end and both packet queues empty (locked)
  // Once `ended`: the media time at which the last picture and the sound read end, where playback
  // stops when the file gives no duration (locked).
  double end_at = 0;
  // The thread is asked to stop (set under the lock; atomic so that the thread's reads of the file
  // can look at it between two reads without the lock).
  std::atomic<bool> quit{false};
  double base = 0;                               // media time at which the clock was last set (locked)
  bool playing = false;                          // locked
  float speed = 1;                               // locked
  std::chrono::steady_clock::time_point wall{};  // when `base` was set, for the wall clock (locked)
  double paused_at = 0;                          // media time shown while paused (locked)

  std::thread thread;
  // Main thread only: the textures of shown pictures, the picture on screen (changed under the
  // lock) and its time (−1 before the first), and whether the sound is muted.
  platform::Frame_Textures textures;
  platform::Pixel_Buffer *current = nullptr;
  double shown = -1;
  bool muted = false;
};

// Makes the player and starts its thread, which opens the file; answers at once with the player
// `Loading`. Pictures wider or taller than `max_side` are dropped; 0 takes the largest texture side
// of the current window context's GPU (16384 without a context).
Player *open(std::string_view path, int max_side = 0);
// Stops the thread (within one packet's read, also while it is still opening), releases every
// picture, the textures and the sound output, and frees the player. None is ignored.
void close(Player *player);

// Plays at `rate` times the normal speed; 0 pauses. Takes the lock.
void set_rate(Player *player, float rate);
// Asks for a seek to `time` (not below 0, not past the duration when that is known): the clock
// shows the time at once. A fast seek may show the key frame before it; a precise one shows the
// first picture due at it. Takes the lock.
void seek(Player *player, double time, bool fast);
// The playback position in seconds. The caller holds the lock.
double clock(Player *player);
// Picks the picture to show now, once per drawn frame, and stops playback at the end. Answers the
// texture of the picture on screen (0 before the first). Main thread, the lock held.
unsigned present(Player *player);
// Mutes or unmutes the sound. Main thread.
void set_muted(Player *player, bool muted);

// The thread's procedure (started by `open`).
void run(Player *player);

}  // namespace media
