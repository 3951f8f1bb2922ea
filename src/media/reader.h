// The player thread's own state and its reading procedures, for the player and its tests.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "media/decode.h"
#include "media/player.h"

namespace media {

// Packets of a stream that is not being consumed that stop further reading.
constexpr std::size_t READ_AHEAD = 513;
// Decoded Ogg sound whose time is not known yet (no granule position since the seek) holds at most
// as many samples as the largest picture has pixels, and takes no more memory than it: a file
// whose sound goes on longer without one keeps the newest of it.
constexpr std::size_t MAX_PENDING_SAMPLES = MAX_FRAME_PIXELS;
// The decoded sound of one packet, in `sound` (SOUND_FLOATS of it) on the player's thread.
constexpr std::size_t SOUND_FLOATS = 131072;

// One compressed frame read ahead.
struct Packet {
  double pts = -1;            // seconds, −1 when the container gives none
  std::int64_t granule = -1;  // Ogg granule position, −1 for Matroska
  bool key = false;
  std::vector<std::uint8_t> data;
};

// The thread's own state.
struct Reader {
  Player *player = nullptr;
  Mkv_File *mkv = nullptr;
  Ogg_File *ogg = nullptr;
  // The Matroska track number or Ogg serial number of the chosen streams, −1 when none (an Ogg
  // serial number may be 0).
  std::int64_t video_track = -1, audio_track = -1;
  Vpx_Decoder *vpx = nullptr;
  Dav1d_Decoder *dav1d = nullptr;
  Theora_Decoder *theora = nullptr;
  Vorbis_Decoder *vorbis = nullptr;
  Opus_Decoder *opus = nullptr;
  double sample_rate = 0;
  std::int64_t channels = 0;
  std::int64_t pre_skip = 0;
  std::deque<Packet> video_queue, audio_queue;
  bool eof = false;
  // Opening failed on pictures that the system's player decodes (H.264, HEVC, MPEG-4, MPEG).
  bool system_codec = false;
  platform::Pixel_Pool *pool = nullptr;
  int pool_width = 0, pool_height = 0;
  double target = 0;        // media time of the last seek
  double skip_before = -1;  // pictures earlier than this are not shown; −1 none
  bool need_key = true;
  double audio_base = -1;      // media time at which the next decoded sound starts; −1 unknown
  double queued_until = 0;     // media time at which the sound queued so far ends
  double theora_next = -1;     // time of the next Theora frame, −1 unknown
  double last_picture = -1;    // time of the last picture pushed since the seek, −1 none
  std::vector<float> sound;    // one decoded packet
  std::vector<float> pending;  // decoded Ogg sound whose time is not known yet
  std::int64_t pending_frames = 0;
};

// Opens the player's path as Matroska or WebM, else as Ogg, and chooses the streams and their
// decoders; the reason the file cannot play, or "" (also when the player was told to quit).
std::string reader_open(Reader &reader);
// Starts the sound output for the chosen sound, or drops the sound.
void open_sound(Reader &reader);
// The next packet of the picture (`video`) or the sound stream; none at the end, or while the other
// stream's queue holds READ_AHEAD packets.
std::optional<Packet> next_packet(Reader &reader, bool video);
// Decodes one sound packet and queues it at its time; Ogg sound before the first granule position
// waits in `pending` (at most MAX_PENDING_SAMPLES of it) until a packet tells its time.
void decode_sound(Reader &reader, const Packet &packet);
// Closes the container and every decoder and releases the picture pool.
void reader_close(Reader &reader);

}  // namespace media
