/*
 * Passes each operation on to the engine that the tag names. system_of and builtin_of give a
 * pointer only for their own tag, so at most one branch of an operation acts, and a Media without
 * a player falls through to the neutral answer at the end. For the built-in player, the state, the
 * clock and the presented picture are used under its lock, while the duration, frame rate and
 * codecs are read without it once builtin_ready has answered true. Seeking, setting the rate and
 * closing are called without the lock held.
 */
#include "app/viewers/media_ops.h"

#include <array>
#include <atomic>
#include <cmath>

#include "media/player.h"
#include "platform/pixel_buffer.h"

namespace app {

namespace {

// Packs four characters with the first in the highest byte, so "avc1" becomes 0x61766331. The
// array of 5 admits only literals of four characters and their terminator, and the casts to
// uint8_t keep a negative char from spreading its sign over the higher bytes.
constexpr std::uint32_t code(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

struct Codec_Name {
  std::uint32_t code;
  const char *name;
};

// VP8 and Theora come from the built-in engine's formats, which the system player stands in for
// until that engine is in the program; they carry the names it gives them.
constexpr std::array<Codec_Name, 18> CODEC_NAMES = {{{code("hvc1"), "HEVC"},
                                                     {code("hev1"), "HEVC"},
                                                     {code("av01"), "AV1"},
                                                     {code("avc1"), "H.264"},
                                                     {code("avc3"), "H.264"},
                                                     {code("apch"), "ProRes"},
                                                     {code("apcn"), "ProRes"},
                                                     {code("apcs"), "ProRes"},
                                                     {code("apco"), "ProRes"},
                                                     {code("ap4h"), "ProRes"},
                                                     {code("ap4x"), "ProRes"},
                                                     {code("vp09"), "VP9"},
                                                     {code("mp4v"), "MPEG-4"},
                                                     {code("jpeg"), "Motion JPEG"},
                                                     {code("mjpa"), "Motion JPEG"},
                                                     {code("mjpb"), "Motion JPEG"},
                                                     {code("vp08"), "VP8"},
                                                     {code("theo"), "Theora"}}};

platform::Video_Player *system_of(const Media &m) { return m.tag == Media::Tag::System ? m.system : nullptr; }

media::Player *builtin_of(const Media &m) { return m.tag == Media::Tag::Builtin ? m.builtin : nullptr; }

// The built-in player's facts written before it was ready are read once it has been seen ready.
bool builtin_ready(media::Player *p) {
  std::lock_guard l(p->lock);
  return p->state == platform::Video_State::Ready;
}

}

std::string codec_display_name(std::uint32_t c) {
  if (c == 0)
    return {};
  for (const Codec_Name &n : CODEC_NAMES)
    if (n.code == c)
      return n.name;
  // An unlisted code is unpacked again in the order `code` packs it, by shifts of 24, 16, 8 and 0.
  // The bytes are copied as they are, printable or not.
  std::string s(4, ' ');
  for (int i = 0; i < 4; i++) s[size_t(i)] = char((c >> (24 - 8 * i)) & 0xff);
  return s;
}

Media mp_open_system(std::string_view path) {
  Media m;
  m.tag = Media::Tag::System;
  // The operations test this pointer and not the tag alone, so a null here would make them answer
  // as for no media.
  m.system = platform::video_open(path);
  return m;
}

Media mp_open_builtin(std::string_view path) {
  Media m;
  m.tag = Media::Tag::Builtin;
  m.builtin = media::open(path);
  return m;
}

platform::Video_State mp_state(const Media &m, std::string *reason) {
  if (platform::Video_Player *p = system_of(m))
    return platform::video_state(p, reason);
  if (media::Player *p = builtin_of(m)) {
    std::lock_guard l(p->lock);
    // The reason is copied while the lock is held. In any other state the caller's string keeps
    // what it had.
    if (p->state == platform::Video_State::Failed && reason)
      *reason = p->reason;
    return p->state;
  }
  return platform::Video_State::Loading;
}

bool mp_for_system_player(const Media &m) {
  media::Player *p = builtin_of(m);
  // The system player itself answers false, so acting on this answer cannot hand the same file
  // over twice.
  if (!p)
    return false;
  std::lock_guard l(p->lock);
  return p->state == platform::Video_State::Failed && p->system_codec;
}

double mp_time(const Media &m) {
  if (platform::Video_Player *p = system_of(m))
    return platform::video_time(p);
  if (media::Player *p = builtin_of(m)) {
    std::lock_guard l(p->lock);
    return media::clock(p);
  }
  return 0;
}

double mp_duration(const Media &m) {
  if (platform::Video_Player *p = system_of(m)) {
    const double d = platform::video_duration(p);
    // NaN, infinite and negative lengths all become 0, so callers need only test for more than 0.
    return std::isfinite(d) && d > 0 ? d : 0;
  }
  if (media::Player *p = builtin_of(m))
    return builtin_ready(p) && std::isfinite(p->duration) && p->duration > 0 ? p->duration : 0;
  return 0;
}

bool mp_playing(const Media &m) {
  if (platform::Video_Player *p = system_of(m))
    return platform::video_rate(p) != 0;
  if (media::Player *p = builtin_of(m)) {
    std::lock_guard l(p->lock);
    return p->playing;
  }
  return false;
}

void mp_seek(const Media &m, bool fast, double time) {
  // This has to come before the limits below: std::max(NaN, 0.0) would pass the NaN on to the
  // player.
  if (!std::isfinite(time))
    return;
  if (platform::Video_Player *p = system_of(m))
    platform::video_seek(p, std::max(time, 0.0), fast);
  if (media::Player *p = builtin_of(m)) {
    const double d = mp_duration(m);
    time = std::max(time, 0.0);
    // An unknown length is 0, and limiting to it would send every seek to the start, so only a
    // known length caps the time.
    media::seek(p, d > 0 ? std::min(time, d) : time, fast);
  }
}

void mp_step(const Media &m, std::int64_t frames) {
  if (platform::Video_Player *p = system_of(m))
    platform::video_step(p, frames);
  if (media::Player *p = builtin_of(m)) {
    // The helpers used from here on (builtin_ready, mp_playing, mp_time, mp_seek) take the
    // player's lock themselves, so this function does not hold it around them.
    if (frames == 0 || !builtin_ready(p))
      return;
    if (mp_playing(m))
      media::set_rate(p, 0);
    // From the picture on screen, a quarter of a frame into the one `frames` away.
    const double frame = p->fps > 0 ? 1 / p->fps : 1.0 / 30;
    const double from = p->shown >= 0 ? p->shown : mp_time(m);
    // At 25 frames a second with 2.00 s shown, one step forward seeks to 2.00 + 0.04 + 0.01 =
    // 2.05, inside the picture that runs from 2.04 to 2.08, and one step back to 1.97. The quarter
    // frame keeps a slightly rounded time from falling into the neighbouring picture. The seek
    // must be precise, as a fast one could land on a key frame instead.
    mp_seek(m, false, from + double(frames) * frame + 0.25 * frame);
  }
}

void mp_set_rate(const Media &m, float rate) {
  if (platform::Video_Player *p = system_of(m))
    platform::video_set_rate(p, rate);
  if (media::Player *p = builtin_of(m))
    media::set_rate(p, rate);
}

bool mp_without_sound_device(const Media &m) {
  if (platform::Video_Player *p = system_of(m))
    return platform::video_without_sound_device(p);
  if (media::Player *p = builtin_of(m)) {
    std::lock_guard l(p->lock);
    return p->no_device;
  }
  return false;
}

bool mp_muted(const Media &m) {
  if (platform::Video_Player *p = system_of(m))
    return platform::video_muted(p);
  if (media::Player *p = builtin_of(m))
    return p->muted;
  return false;
}

void mp_set_muted(const Media &m, bool muted) {
  if (platform::Video_Player *p = system_of(m))
    platform::video_set_muted(p, muted);
  if (media::Player *p = builtin_of(m))
    media::set_muted(p, muted);
}

Media_Info mp_info(const Media &m) {
  Media_Info i;
  if (platform::Video_Player *p = system_of(m)) {
    const platform::Video_Info v = platform::video_info(p);
    i.has_video = v.has_video;
    if (v.has_video) {
      i.codec = codec_display_name(v.codec);
      i.fps = v.fps > 0 && std::isfinite(v.fps) ? v.fps : 0;
      i.width = v.width;
      i.height = v.height;
    }
  }
  // Until the built-in player is ready the defaults stand: no picture, an empty name and sizes of
  // 0.
  if (media::Player *p = builtin_of(m); p && builtin_ready(p)) {
    if (p->video != media::Codec::None) {
      i.has_video = true;
      // This is the engine's own table, indexed by its codec enum, and not the table of
      // four-character codes above.
      i.codec = media::CODEC_NAMES[size_t(p->video)];
      i.fps = p->fps > 0 && std::isfinite(p->fps) ? float(p->fps) : 0;
      std::lock_guard l(p->lock);
      i.width = int(p->width);
      i.height = int(p->height);
    } else {
      // Without a picture the built-in player's audio codec is named, whereas the system branch
      // leaves the name empty.
      i.codec = media::CODEC_NAMES[size_t(p->audio)];
    }
  }
  return i;
}

const platform::Frame_Textures *mp_present(const Media &m, platform::Frame_Textures &textures, double &shown) {
  if (platform::Video_Player *p = system_of(m)) {
    if (platform::Pixel_Buffer *b = platform::video_take_frame(p)) {
      // `shown` moves only when the new picture has reached the textures. Its time must be read
      // before the release below, which is due whether or not the wrapping worked.
      if (platform::frame_textures_wrap(textures, b))
        shown = b->pts;
      platform::pixel_buffer_release(b);
    }
    // With no new picture this time, the one wrapped earlier stays on screen.
    return textures.texture ? &textures : nullptr;
  }
  if (media::Player *p = builtin_of(m)) {
    std::lock_guard l(p->lock);
    const unsigned texture = media::present(p);
    shown = p->shown;
    // The answer points into the player itself, so it must not be used after mp_close.
    return texture ? &p->textures : nullptr;
  }
  return nullptr;
}

void mp_close(Media &m) {
  // The system player stops on a thread of its own and waits for it only a moment.
  if (platform::Video_Player *p = system_of(m))
    platform::video_close(p);
  // The built-in player's thread ends within one packet's read; its textures go with it, here
  // where their context is.
  if (media::Player *p = builtin_of(m))
    media::close(p);
  // Clearing the handle makes a second close do nothing and puts the other operations back to
  // their neutral answers.
  m = Media{};
}

int64_t mp_closing() { return platform::video_closing(); }

}
