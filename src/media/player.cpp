// The built-in player's thread: opening (the container, the streams, their decoders, the sound
// output), then a loop that carries out seeks, decodes one picture packet and one sound packet a
// turn, keeps pictures in the ring and sound about a second ahead of the clock.
#include "media/player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "media/decode.h"
#include "media/reader.h"

namespace media {

using Steady = std::chrono::steady_clock;

constexpr int MAX_DECODE_FRAMES = 16384;
constexpr int MAX_CHANNELS = 8;
constexpr int OPEN_PACKETS = 64;    // Ogg packets read to find the streams and their headers
constexpr int TIME_PACKETS = 4096;  // packets read to find a time in an Ogg file
constexpr int DECODER_THREADS = 4;
// The texture side assumed when no window's context tells the GPU's.
constexpr int DEFAULT_MAX_SIDE = 16384;

constexpr const char *DAMAGED = "The file is damaged, or not WebM, Matroska or Ogg.";
constexpr const char *NOTHING = "There is no picture or sound Orvex can play in this file.";

// An Ogg serial number as a track value: every 32-bit value is one, negative ones too.
static std::int64_t track_of(int serial) { return std::int64_t(std::uint32_t(serial)); }

static bool quitting(const Reader &r) { return r.player->quit.load(std::memory_order_relaxed); }

static double frame_length(const Player *p) { return 1 / std::max(p->fps, 1.0); }

// The time of an Ogg granule position of one of the chosen streams.
static double ogg_time(const Reader &r, std::int64_t serial, std::int64_t granule) {
  const Player *p = r.player;
  if (p->video == Codec::Theora && serial == r.video_track)
    return orvex_theora_time(r.theora, granule);
  if (serial == r.audio_track && p->audio == Codec::Opus)
    return double(granule - r.pre_skip) / 48000;
  if (serial == r.audio_track && p->audio == Codec::Vorbis && r.sample_rate > 0)
    return double(granule) / r.sample_rate;
  return -1;
}

// Opening.

static std::string mkv_open(Reader &r) {
  Player *p = r.player;
  p->duration = orvex_mkv_duration(r.mkv);
  std::string unsupported;
  const int tracks = orvex_mkv_tracks(r.mkv);
  for (int i = 0; i < tracks; i++) {
    Track_Info t;
    if (orvex_mkv_track_info(r.mkv, i, &t) != 0)
      continue;
    const std::string_view id = t.codec_id ? t.codec_id : "";
    if (t.type == 2 && p->audio == Codec::None) {
      if (id == "A_VORBIS") {
        const std::uint8_t *packets[3];
        std::size_t sizes[3];
        if (orvex_xiph_headers(t.codec_private, std::size_t(t.codec_private_size), packets, sizes) != 0)
          continue;
        r.vorbis = orvex_vorbis_open();
        if (!r.vorbis)
          continue;
        for (int h = 0; h < 3; h++) orvex_vorbis_header(r.vorbis, packets[h], sizes[h]);
        int rate = 0, channels = 0;
        orvex_vorbis_info(r.vorbis, &rate, &channels);
        r.sample_rate = rate;
        r.channels = channels;
        p->audio = Codec::Vorbis;
        r.audio_track = t.number;
      } else if (id == "A_OPUS") {
        int channels = 0, pre_skip = 0;
        r.opus = orvex_opus_open(t.codec_private, std::size_t(t.codec_private_size), &channels, &pre_skip);
        if (r.opus) {
          p->audio = Codec::Opus;
          r.sample_rate = 48000;
          r.channels = channels;
          r.pre_skip = pre_skip;
          r.audio_track = t.number;
        }
      }
    } else if (t.type == 1 && p->video == Codec::None) {
      Codec chosen = Codec::None;
      if (id == "V_VP8" || id == "V_VP9") {
        r.vpx = orvex_vpx_open(id == "V_VP9", DECODER_THREADS);
        chosen = !r.vpx ? Codec::None : id == "V_VP9" ? Codec::VP9 : Codec::VP8;
      } else if (id == "V_AV1") {
        r.dav1d = orvex_dav1d_open(DECODER_THREADS);
        chosen = r.dav1d ? Codec::AV1 : Codec::None;
      } else {
        unsupported = id;
      }
      if (chosen != Codec::None) {
        p->video = chosen;
        r.video_track = t.number;
        std::lock_guard hold(p->lock);
        p->width = t.width;
        p->height = t.height;
        if (t.default_duration > 0)
          p->fps = 1e9 / double(t.default_duration);
      }
    }
  }
  if (p->video == Codec::None && !unsupported.empty()) {
    std::string_view u = unsupported;
    std::string name = u.starts_with("V_MPEG4/ISO/AVC")                       ? "H.264"
                       : u.starts_with("V_MPEGH/ISO/HEVC")                    ? "HEVC"
                       : u.starts_with("V_MPEG4")                             ? "MPEG-4"
                       : u.starts_with("V_MPEG1") || u.starts_with("V_MPEG2") ? "MPEG"
                                                                              : unsupported;
    r.system_codec = name != unsupported;
    return "Orvex can't play " + name + " video in this file yet.";
  }
  return "";
}

// The end time of a chosen Ogg stream, −1 when unknown.
static double ogg_end(Reader &r, std::int64_t serial) {
  if (serial < 0)
    return -1;
  std::int64_t granule = orvex_ogg_last_granule(r.ogg, int(serial));
  return granule < 0 ? -1 : ogg_time(r, serial, granule);
}

static std::string ogg_open(Reader &r) {
  Player *p = r.player;
  int read = 0;
  for (; read < OPEN_PACKETS && !quitting(r); read++) {
    int serial = 0, bos = 0;
    const std::uint8_t *data = nullptr;
    std::size_t size = 0;
    std::int64_t granule = -1;
    if (orvex_ogg_packet(r.ogg, &serial, &data, &size, &granule, &bos) != 1)
      break;
    if (bos && size > 6 && std::memcmp(data + 1, "theora", 6) == 0) {
      if (p->video == Codec::None && (r.theora = orvex_theora_open())) {
        orvex_theora_header(r.theora, data, size);
        p->video = Codec::Theora;
        r.video_track = track_of(serial);
      }
    } else if (bos && size > 6 && std::memcmp(data + 1, "vorbis", 6) == 0) {
      if (p->audio == Codec::None && (r.vorbis = orvex_vorbis_open())) {
        orvex_vorbis_header(r.vorbis, data, size);
        p->audio = Codec::Vorbis;
        r.audio_track = track_of(serial);
      }
    } else if (bos && size >= 8 && std::memcmp(data, "OpusHead", 8) == 0) {
      if (p->audio == Codec::None) {
        int channels = 0, pre_skip = 0;
        if ((r.opus = orvex_opus_open(data, size, &channels, &pre_skip))) {
          p->audio = Codec::Opus;
          r.sample_rate = 48000;
          r.channels = channels;
          r.pre_skip = pre_skip;
          r.audio_track = track_of(serial);
        }
      }
    } else if (p->video == Codec::Theora && track_of(serial) == r.video_track) {
      if (size == 0 || data[0] & 0x80)
        orvex_theora_header(r.theora, data, size);
    } else if (p->audio == Codec::Vorbis && track_of(serial) == r.audio_track) {
      if (size == 0 || data[0] & 1)
        orvex_vorbis_header(r.vorbis, data, size);
    }
  }
  // A file without a single Ogg page is no Ogg file.
  if (read == 0 && !quitting(r))
    return DAMAGED;
  if (p->audio == Codec::Vorbis) {
    int rate = 0, channels = 0;
    orvex_vorbis_info(r.vorbis, &rate, &channels);
    r.sample_rate = rate;
    r.channels = channels;
  }
  if (p->video == Codec::Theora)
    p->fps = orvex_theora_fps(r.theora);
  double end = std::max(ogg_end(r, r.video_track), ogg_end(r, r.audio_track));
  p->duration = std::max(end, 0.0);
  orvex_ogg_seek(r.ogg, 0);
  return "";
}

std::string reader_open(Reader &r) {
  const char *path = r.player->path.c_str();
  if ((r.mkv = orvex_mkv_open(path))) {
    std::string reason = mkv_open(r);
    if (!reason.empty())
      return reason;
  } else if ((r.ogg = orvex_ogg_open(path))) {
    orvex_ogg_stop_when(r.ogg, &r.player->quit);
    std::string reason = ogg_open(r);
    if (!reason.empty())
      return reason;
  } else {
    return DAMAGED;
  }
  if (r.player->video == Codec::None && r.player->audio == Codec::None)
    return NOTHING;
  return "";
}

// Drops the chosen sound: its packets are no longer read ahead.
static void drop_sound(Reader &r) {
  orvex_vorbis_close(r.vorbis);
  orvex_opus_close(r.opus);
  r.vorbis = nullptr;
  r.opus = nullptr;
  r.audio_track = -1;
  r.player->audio = Codec::None;
}

// Starts the sound output. Sound of more than 8 channels (or none) is not played: the picture
// plays on the wall clock.
void open_sound(Reader &r) {
  Player *p = r.player;
  if (p->audio == Codec::None)
    return;
  if (r.channels < 1 || r.channels > MAX_CHANNELS || r.sample_rate <= 0) {
    drop_sound(r);
    return;
  }
  platform::Audio_Out *out = platform::audio_out_create(r.sample_rate, r.channels == 1 ? 1 : 2);
  if (!out) {
    drop_sound(r);
    std::lock_guard hold(p->lock);
    p->no_device = true;
    return;
  }
  // The main thread may look at the clock before the player is ready.
  std::lock_guard hold(p->lock);
  p->out = out;
}

void reader_close(Reader &r) {
  orvex_mkv_close(r.mkv);
  orvex_ogg_close(r.ogg);
  orvex_vpx_close(r.vpx);
  orvex_dav1d_close(r.dav1d);
  orvex_theora_close(r.theora);
  orvex_vorbis_close(r.vorbis);
  orvex_opus_close(r.opus);
  platform::pixel_pool_release(r.pool);
  r.pool = nullptr;
  r.mkv = nullptr;
  r.ogg = nullptr;
  r.vpx = nullptr;
  r.dav1d = nullptr;
  r.theora = nullptr;
  r.vorbis = nullptr;
  r.opus = nullptr;
}

// Reading ahead.

// The next packet of the picture or the sound stream; none at the end, or while the other
// stream's queue holds READ_AHEAD packets.
std::optional<Packet> next_packet(Reader &r, bool video) {
  std::deque<Packet> &wanted = video ? r.video_queue : r.audio_queue;
  const std::deque<Packet> &other = video ? r.audio_queue : r.video_queue;
  const Player *p = r.player;
  while (wanted.empty()) {
    if (r.eof || other.size() >= READ_AHEAD || quitting(r))
      return std::nullopt;
    const std::uint8_t *data = nullptr;
    std::size_t size = 0;
    if (r.mkv) {
      int track = 0, key = 0;
      std::int64_t time_ns = 0;
      if (orvex_mkv_read(r.mkv, &track, &time_ns, &key, &data, &size) != 1) {
        r.eof = true;
        return std::nullopt;
      }
      if (track != r.video_track && track != r.audio_track)
        continue;
      Packet packet{double(time_ns) / 1e9, -1, key != 0, std::vector<std::uint8_t>(data, data + size)};
      (track == r.video_track ? r.video_queue : r.audio_queue).push_back(std::move(packet));
    } else {
      int serial = 0, bos = 0;
      std::int64_t granule = -1;
      if (orvex_ogg_packet(r.ogg, &serial, &data, &size, &granule, &bos) != 1) {
        r.eof = true;
        return std::nullopt;
      }
      if (size == 0)
        continue;
      if (track_of(serial) == r.video_track && p->video != Codec::None) {
        if (data[0] & 0x80)
          continue;
        r.video_queue.push_back({-1, granule, !(data[0] & 0x40), std::vector<std::uint8_t>(data, data + size)});
      } else if (track_of(serial) == r.audio_track && p->audio != Codec::None) {
        bool header = p->audio == Codec::Vorbis ? (data[0] & 1) != 0
                                                : size >= 8 && (std::memcmp(data, "OpusHead", 8) == 0 ||
                                                                std::memcmp(data, "OpusTags", 8) == 0);
        if (header)
          continue;
        r.audio_queue.push_back({-1, granule, false, std::vector<std::uint8_t>(data, data + size)});
      }
    }
  }
  Packet packet = std::move(wanted.front());
  wanted.pop_front();
  return packet;
}

// The time and granule position of the first packet of a stream with one, from `offset` when it
// is not negative; (−1, −1) when there is none in TIME_PACKETS packets.
static std::pair<double, std::int64_t> ogg_time_at(Reader &r, std::int64_t serial, std::int64_t offset) {
  if (offset >= 0)
    orvex_ogg_seek(r.ogg, offset);
  for (int i = 0; i < TIME_PACKETS && !quitting(r); i++) {
    int s = 0, bos = 0;
    const std::uint8_t *data = nullptr;
    std::size_t size = 0;
    std::int64_t granule = -1;
    if (orvex_ogg_packet(r.ogg, &s, &data, &size, &granule, &bos) != 1)
      break;
    if (track_of(s) == serial && granule >= 0)
      return {ogg_time(r, serial, granule), granule};
  }
  return {-1, -1};
}

// The offset of a page before time `s` of a stream, found by halving the file.
static std::int64_t ogg_bisect(Reader &r, std::int64_t serial, double s) {
  std::int64_t lo = 0, hi = orvex_ogg_size(r.ogg);
  for (int step = 0; hi - lo > 8192 && step < 48 && !quitting(r); step++) {
    std::int64_t mid = lo + (hi - lo) / 2;
    double m = ogg_time_at(r, serial, mid).first;
    if (m >= 0 && s > m)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

// Pictures and sound.

static void release_ring(Player *p) {
  for (std::int64_t i = 0; i < p->count; i++) {
    Frame &f = p->frames[(p->first + i) % RING_SIZE];
    platform::pixel_buffer_release(f.buffer);
    f.buffer = nullptr;
  }
  p->first = p->count = 0;
}

static void push_picture(Reader &r, const Picture &picture, double pts) {
  Player *p = r.player;
  if (r.skip_before >= 0 && pts < r.skip_before - 0.5 * frame_length(p))
    return;
  // A picture the GPU cannot show takes no memory.
  if (picture.width <= 0 || picture.height <= 0 || picture.width > p->max_side || picture.height > p->max_side)
    return;
  if (picture.width != r.pool_width || picture.height != r.pool_height || !r.pool) {
    platform::pixel_pool_release(r.pool);
    r.pool = platform::pixel_pool_create(picture.width, picture.height);
    r.pool_width = r.pool ? picture.width : 0;
    r.pool_height = r.pool ? picture.height : 0;
    if (!r.pool)
      return;
    std::lock_guard hold(p->lock);
    p->width = picture.width;
    p->height = picture.height;
  }
  platform::Pixel_Buffer *buffer = platform::pixel_pool_take(r.pool);
  if (!buffer)
    return;
  orvex_picture_to_bgra(&picture, buffer->pixels, buffer->stride);
  buffer->pts = pts;
  r.last_picture = std::max(r.last_picture, pts);
  {
    std::lock_guard hold(p->lock);
    if (p->count < RING_SIZE) {
      p->frames[(p->first + p->count) % RING_SIZE] = {pts, buffer};
      p->count++;
      buffer = nullptr;
    }
  }
  platform::pixel_buffer_release(buffer);  // a full ring drops the new picture
}

static void decode_video(Reader &r, const Packet &packet) {
  Player *p = r.player;
  if (r.need_key && !packet.key)
    return;
  const std::uint8_t *data = packet.data.data();
  const std::size_t size = packet.data.size();
  Picture picture;
  switch (p->video) {
  case Codec::VP8:
  case Codec::VP9:
    if (orvex_vpx_decode(r.vpx, data, size) == 0) {
      r.need_key = false;
      while (orvex_vpx_picture(r.vpx, &picture) == 1) push_picture(r, picture, packet.pts);
    }
    break;
  case Codec::AV1:
    if (orvex_dav1d_decode(r.dav1d, data, size) == 0) {
      r.need_key = false;
      while (orvex_dav1d_picture(r.dav1d, &picture) == 1) push_picture(r, picture, packet.pts);
    }
    break;
  case Codec::Theora: {
    double pts = packet.granule >= 0 ? orvex_theora_time(r.theora, packet.granule) : r.theora_next;
    if (pts >= 0)
      r.theora_next = pts + frame_length(p);
    bool decoded = orvex_theora_decode(r.theora, data, size, &picture) == 1;
    r.need_key = false;
    if (decoded && pts >= 0)
      push_picture(r, picture, pts);
    break;
  }
  default: break;
  }
}

// Queues decoded sound that starts at media time `start`, less what lies before the seek's target.
static void queue_sound(Reader &r, const float *samples, std::int64_t frames, double start) {
  double end = start + double(frames) / r.sample_rate;
  r.audio_base = end;
  if (r.target >= end)
    return;
  std::int64_t skip = 0;
  if (r.target > start)
    skip = std::min(frames, std::int64_t(std::ceil((r.target - start) * r.sample_rate)));
  if (frames > skip && r.player->out)
    platform::audio_out_queue(r.player->out, samples + skip * r.channels, int(r.channels), frames - skip);
  r.queued_until = end;
}

void decode_sound(Reader &r, const Packet &packet) {
  Player *p = r.player;
  if (r.sound.empty() || r.channels < 1 || r.channels > MAX_CHANNELS)
    return;
  // Never more frames than the buffer holds at the stream's channel count.
  int max_frames = int(std::min<std::size_t>(MAX_DECODE_FRAMES, r.sound.size() / std::size_t(r.channels)));
  int frames = p->audio == Codec::Vorbis
                   ? orvex_vorbis_decode(r.vorbis, packet.data.data(), packet.data.size(), r.sound.data(), max_frames)
                   : orvex_opus_decode(r.opus, packet.data.data(), packet.data.size(), r.sound.data(), max_frames);
  if (frames <= 0)
    return;
  if (r.mkv) {
    bool anchor = packet.pts >= 0 && (r.audio_base < 0 || std::abs(packet.pts - r.audio_base) > 0.2);
    queue_sound(r, r.sound.data(), frames, anchor ? packet.pts : r.audio_base);
  } else if (r.audio_base >= 0) {
    queue_sound(r, r.sound.data(), frames, r.audio_base);
  } else if (packet.granule < 0) {
    const std::size_t channels = std::size_t(r.channels), samples = std::size_t(frames) * channels;
    if (r.pending.size() + samples > MAX_PENDING_SAMPLES) {
      // The oldest sound goes, down to half the bound: what stays still ends where the next
      // granule position says, so its time is found as before.
      const std::size_t keep = std::min(std::size_t(r.pending_frames), MAX_PENDING_SAMPLES / 2 / channels);
      r.pending.erase(r.pending.begin(), r.pending.end() - std::ptrdiff_t(keep * channels));
      r.pending_frames = std::int64_t(keep);
    }
    // Grown by hand: the vector's own doubling could take more than the bound.
    if (r.pending.size() + samples > r.pending.capacity())
      r.pending.reserve(std::min(MAX_PENDING_SAMPLES, std::max(2 * r.pending.capacity(), r.pending.size() + samples)));
    r.pending.insert(r.pending.end(), r.sound.begin(), r.sound.begin() + std::ptrdiff_t(samples));
    r.pending_frames += frames;
  } else {
    double start = ogg_time(r, r.audio_track, packet.granule) - double(r.pending_frames + frames) / r.sample_rate;
    if (r.pending_frames > 0) {
      queue_sound(r, r.pending.data(), r.pending_frames, start);
      start += double(r.pending_frames) / r.sample_rate;
    }
    r.pending.clear();
    r.pending_frames = 0;
    queue_sound(r, r.sound.data(), frames, start);
  }
}

static void do_seek(Reader &r, double t, bool fast) {
  Player *p = r.player;
  r.video_queue.clear();
  r.audio_queue.clear();
  if (r.dav1d)
    orvex_dav1d_flush(r.dav1d);
  if (r.vorbis)
    orvex_vorbis_reset(r.vorbis);
  if (r.opus)
    orvex_opus_reset(r.opus);
  if (p->out)
    platform::audio_out_stop(p->out);
  r.eof = false;
  r.need_key = true;
  r.audio_base = -1;
  r.target = t;
  r.skip_before = fast ? -1 : t;
  r.queued_until = t;
  r.theora_next = -1;
  r.last_picture = -1;
  r.pending.clear();
  r.pending_frames = 0;
  if (r.mkv) {
    orvex_mkv_seek(r.mkv, std::int64_t(t * 1e9));
    return;
  }
  if (t <= 0) {
    r.audio_base = p->audio == Codec::Opus ? -double(r.pre_skip) / r.sample_rate : 0;
    orvex_ogg_seek(r.ogg, 0);
    if (p->video == Codec::Theora)
      r.theora_next = 0;
    return;
  }
  std::int64_t serial = p->video != Codec::None ? r.video_track : r.audio_track;
  if (p->video == Codec::Theora) {
    orvex_ogg_seek(r.ogg, ogg_bisect(r, serial, t));
    std::int64_t granule = ogg_time_at(r, serial, -1).second;
    if (granule >= 0) {
      double key = orvex_theora_time(r.theora, orvex_theora_keyframe(r.theora, granule));
      if (key >= 0 && key < t)
        t = key;
    }
    r.theora_next = t;
  }
  orvex_ogg_seek(r.ogg, ogg_bisect(r, serial, t - 0.05));
}

static void loop(Reader &r) {
  Player *p = r.player;
  for (;;) {
    bool worked = false;
    std::optional<double> seek;
    bool fast = false;
    std::int64_t count = 0;
    double now = 0;
    {
      std::lock_guard hold(p->lock);
      if (p->quit)
        return;
      seek = p->seek_to;
      p->seek_to.reset();
      fast = p->seek_fast;
      // The ring's pictures are from before the seek: gone before anyone can present them.
      if (seek) {
        release_ring(p);
        p->show_next = true;
      }
      count = p->count;
      now = clock(p);
    }
    if (seek) {
      do_seek(r, *seek, fast);
      worked = true;
    }
    if (p->video != Codec::None && count <= RING_SIZE - 1)
      if (std::optional<Packet> packet = next_packet(r, true)) {
        decode_video(r, *packet);
        worked = true;
      }
    if (p->audio != Codec::None && r.queued_until - now < 1)
      if (std::optional<Packet> packet = next_packet(r, false)) {
        decode_sound(r, *packet);
        worked = true;
      }
    {
      std::lock_guard hold(p->lock);
      if (p->seeking && !p->seek_to) {
        bool picture = p->video == Codec::None || p->count > 0 || r.eof;
        bool sound = p->audio == Codec::None || r.queued_until > r.target + 0.25 || r.eof;
        if (picture && sound) {
          p->seeking = false;
          p->base = p->paused_at = r.target;
          if (!p->out)
            p->wall = Steady::now();
          else if (p->playing)
            platform::audio_out_play(p->out);
        }
      }
      p->ended = r.eof && r.video_queue.empty() && r.audio_queue.empty();
      if (p->ended)
        p->end_at = std::max(r.queued_until, r.last_picture >= 0 ? r.last_picture + frame_length(p) : 0.0);
    }
    if (!worked)
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
}

Player *open(std::string_view path, int max_side) {
  auto *p = new Player;
  p->path = std::string(path);
  if (max_side <= 0)
    max_side = platform::texture_max_size();
  p->max_side = max_side > 0 ? max_side : DEFAULT_MAX_SIDE;
  p->thread = std::thread(run, p);
  return p;
}

void close(Player *p) {
  if (!p)
    return;
  {
    std::lock_guard hold(p->lock);
    p->quit = true;
  }
  if (p->thread.joinable())
    p->thread.join();
  release_ring(p);
  platform::pixel_buffer_release(p->current);
  p->current = nullptr;
  platform::frame_textures_release(p->textures);
  platform::audio_out_close(p->out);
  delete p;
}

double clock(Player *p) {
  if (p->seeking)
    return p->base;
  // Paused, also with sound: the output's count may still take in what the device held.
  if (!p->playing)
    return p->paused_at;
  if (p->out)
    return p->base + std::max(0.0, platform::audio_out_played(p->out));
  return p->base + std::chrono::duration<double>(Steady::now() - p->wall).count() * p->speed;
}

void set_rate(Player *p, float rate) {
  std::lock_guard hold(p->lock);
  double now = clock(p);
  if (rate != 0) {
    p->speed = rate;
    if (p->out) {
      platform::audio_out_set_rate(p->out, rate);
      if (!p->playing && !p->seeking)
        platform::audio_out_play(p->out);
    } else {
      p->base = now;
      p->wall = Steady::now();
    }
    p->playing = true;
  } else if (p->playing) {
    p->playing = false;
    p->paused_at = now;
    if (p->out)
      platform::audio_out_pause(p->out);
  }
}

void seek(Player *p, double time, bool fast) {
  std::lock_guard hold(p->lock);
  double t = std::max(time, 0.0);
  // The duration is the thread's until it has published the state.
  if (p->state == platform::Video_State::Ready && p->duration > 0)
    t = std::min(t, p->duration);
  p->seek_fast = fast;
  p->seek_to = t;
  p->seeking = true;
  p->base = p->paused_at = t;
}

unsigned present(Player *p) {
  double now = clock(p);
  // While a seek waits for the thread the ring still holds pictures from before it.
  if (!p->seek_to && p->count > 0 && (p->frames[p->first].pts <= now + 0.002 || p->show_next)) {
    std::int64_t take = 1;
    while (take < p->count && p->frames[(p->first + take) % RING_SIZE].pts <= now + 0.002) take++;
    for (std::int64_t i = 0; i < take; i++) {
      Frame &f = p->frames[(p->first + i) % RING_SIZE];
      if (i + 1 < take) {
        platform::pixel_buffer_release(f.buffer);  // late: dropped unseen
      } else {
        platform::pixel_buffer_release(p->current);
        p->current = f.buffer;
        p->shown = f.pts;
        platform::frame_textures_wrap(p->textures, p->current);
      }
      f.buffer = nullptr;
    }
    p->first = (p->first + take) % RING_SIZE;
    p->count -= take;
    p->show_next = false;
  }
  // Without a duration from the file, playback ends where what was read ends. (The duration is
  // the thread's until it has read the file to its end.) The sound's end is heard before the output
  // pauses: the device still holds the last of it when the clock nears the end.
  if (p->ended && p->count == 0 && p->playing && now >= (p->duration > 0 ? p->duration : p->end_at) - 0.05 &&
      platform::audio_out_drained(p->out)) {
    p->playing = false;
    p->paused_at = now;
    if (p->out)
      platform::audio_out_pause(p->out);
  }
  return p->textures.texture;
}

void set_muted(Player *p, bool muted) {
  p->muted = muted;
  std::lock_guard hold(p->lock);
  if (p->state == platform::Video_State::Ready && p->out)
    platform::audio_out_set_volume(p->out, muted ? 0 : 1);
}

void run(Player *p) {
  Reader r;
  r.player = p;
  try {
    r.sound.resize(SOUND_FLOATS);
  } catch (const std::bad_alloc &) {
    r.sound.clear();  // no sound is decoded
  }
  std::string reason = reader_open(r);
  if (reason.empty())
    open_sound(r);
  bool opened = reason.empty();
  {
    std::lock_guard hold(p->lock);
    if (!opened) {
      p->state = platform::Video_State::Failed;
      p->reason = reason;
      p->system_codec = r.system_codec;
    } else {
      // A seek asked for while the file was opening is kept; otherwise playing starts at 0.
      if (!p->seek_to) {
        p->seek_to = 0;
        p->base = p->paused_at = 0;
      }
      p->seeking = true;
      p->state = platform::Video_State::Ready;
    }
  }
  if (opened)
    loop(r);
  reader_close(r);
}

}  // namespace media
