// The operations a video tab drives its player with. A tab plays its file through one of two
// engines, the system's GStreamer player or the built-in one; `Media` hides which, and every
// operation here does the same on either, so that the view, its commands, its status and the UI
// scripts never look at the engine. All of them run on the main thread and never wait on the
// player: what is not known yet answers a neutral value, and a player is stopped and freed by a
// thread of its own.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gui.h"
#include "platform/player.h"

namespace media {
struct Player;
}

namespace app {

// No media (tag None) answers neutral values: `Loading`, time 0, no picture, an empty name.
struct Media {
  enum class Tag : std::uint8_t { None = 0, System = 1, Builtin = 2 };
  Tag tag = Tag::None;
  platform::Video_Player *system = nullptr;
  media::Player *builtin = nullptr;
};

// The system player or the built-in one on the file, loading.
Media mp_open_system(std::string_view path);
Media mp_open_builtin(std::string_view path);

// `Loading`, `Ready` or `Failed`; for `Failed`, the engine's reason (empty when it gave none).
platform::Video_State mp_state(const Media &media, std::string *reason = nullptr);
// The built-in player failed on pictures that the system's player decodes (H.264 in Matroska):
// the file is for the system's player.
bool mp_for_system_player(const Media &media);
// Seconds: the playback position, and the length (0 while unknown).
double mp_time(const Media &media);
double mp_duration(const Media &media);
// Whether it plays (its rate is not 0).
bool mp_playing(const Media &media);
// A fast seek may land on the nearest earlier key frame; a precise one shows the picture at `time`.
void mp_seek(const Media &media, bool fast, double time);
// Steps by whole frames, pausing first; negative steps go back, never before 0.
void mp_step(const Media &media, std::int64_t frames);
// Plays at `rate` times the normal speed; 0 pauses.
void mp_set_rate(const Media &media, float rate);
bool mp_muted(const Media &media);
// The sound found no output device and plays silently.
bool mp_without_sound_device(const Media &media);
void mp_set_muted(const Media &media, bool muted);

struct Media_Info {
  bool has_video = false;
  std::string codec;          // the codec's display name ("H.264", "VP9"...); empty when unknown
  float fps = 0;              // 0 when unknown or without a picture
  int width = 0, height = 0;  // the picture's presentation size
};
// Whether the media has a picture, with its codec, frame rate and size.
Media_Info mp_info(const Media &media);
// The picture to show now, once per drawn frame: the system player's newest picture goes into
// `textures`, the built-in player presents from its own ring. Answers the ring of the picture on
// screen (none before the first) and sets `shown` to its time.
const platform::Frame_Textures *mp_present(const Media &media, platform::Frame_Textures &textures, double &shown);
// Closes the player and frees it (the system one on a thread of its own, waited for only a
// moment); the media is none at once.
void mp_close(Media &media);
// Players still being closed.
int64_t mp_closing();

// The display name of a four-character video codec code (first character in the highest byte):
// "HEVC", "AV1", "H.264", "ProRes", "VP9", "MPEG-4", "Motion JPEG", else the code's own four
// characters; empty for 0.
std::string codec_display_name(std::uint32_t code);

}
