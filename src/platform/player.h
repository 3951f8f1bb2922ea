// The system video player: a GStreamer `playbin` that decodes a file with whatever plug-ins the
// system has, hands its pictures over as BGRA pixel buffers and plays its sound through the
// platform's sound output (platform/audio.h), whose tempo follows the playback rate with the pitch
// kept. Without a sound device the file plays silently.
//
// A player opens paused and loads on GStreamer's threads: `video_state` is `Loading` until the
// first picture (or the sound) is ready, then `Ready`, or `Failed` with GStreamer's message. At the
// end of the file it pauses by itself and its time stays at the duration.
//
// Every call is made on the main thread. GStreamer's threads only publish the newest picture, the
// state and the sound under the player's lock, and wake the main loop when a paused player has a new
// picture or its state changes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pixel_buffer.h"

namespace platform {

enum class Video_State : std::uint8_t { Loading = 0, Ready = 1, Failed = 2 };

struct Video_Player;

// What is known of a clip once it is `Ready`.
struct Video_Info {
  bool has_video = false;
  // Four-character code of the video codec, its first character in the highest byte ('avc1' for
  // H.264, 'vp09' for VP9, ...); 0 when there is no picture or the codec has no code.
  std::uint32_t codec = 0;
  float fps = 0;  // nominal frame rate, 0 when unknown
  int width = 0;  // presentation size: the picture's size with its pixel aspect ratio applied
  int height = 0;
};

// Starts loading the file, paused. There is no failure result: a file that cannot be played shows
// as `Failed`.
Video_Player *video_open(std::string_view path);
// Stops the player, its threads and its sound, and frees it, on a thread of its own; none is
// ignored. The caller waits at most VIDEO_CLOSE_WAIT_MS for that thread, however long the pipeline
// takes to stop (a streaming thread held by a decoder or a sound device can hold it for good).
constexpr int VIDEO_CLOSE_WAIT_MS = 50;
void video_close(Video_Player *player);
// Players closed and not yet freed.
std::int64_t video_closing();
// Waits at most `seconds` for every closed player to be freed; false when some still are not.
bool video_wait_closed(double seconds);

// The player's state; for `Failed`, the reason in `reason` when given.
Video_State video_state(Video_Player *player, std::string *reason = nullptr);
Video_Info video_info(Video_Player *player);

// Seconds: the playback position, and the clip's length (0 while unknown).
double video_time(Video_Player *player);
double video_duration(Video_Player *player);
// Plays at `rate` times the normal speed; 0 pauses.
void video_set_rate(Video_Player *player, float rate);
// The rate it plays at, 0 while paused (also after it paused by itself at the end).
float video_rate(Video_Player *player);
// Seeks to `time` (not below 0, not past the duration); a fast seek may land on the nearest
// earlier key frame, a precise one shows the picture at that time.
void video_seek(Video_Player *player, double time, bool fast);
// Moves by whole frames while paused (negative steps go back, not before the start).
void video_step(Video_Player *player, std::int64_t frames);
bool video_muted(Video_Player *player);
// The clip's sound found no output device (none could be opened) and plays silently.
bool video_without_sound_device(Video_Player *player);
void video_set_muted(Video_Player *player, bool muted);

// The newest picture decoded since the last call, for the caller to show and release; none when
// no new picture came.
Pixel_Buffer *video_take_frame(Video_Player *player);

// Four-character codes of the usual GStreamer caps names ("video/x-h264" → 'avc1', ...), with the
// caps' fields that tell variants apart; 0 for caps without a code.
std::uint32_t video_codec_of_caps(std::string_view caps);

}
