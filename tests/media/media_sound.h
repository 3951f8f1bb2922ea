// Sound decoding through the layer, the way the player takes a file's first sound stream.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "media/decode.h"

namespace media_test {

// Decodes one sound stream of an Ogg or Matroska file into a single interleaved float buffer,
// along with the frame count of each packet. decode_sound picks the container by the file's
// extension, opens a decoder from the stream's headers and passes the remaining packets to
// Sound_Decoder::decode, which appends to the Sound. The channel count has to be known before
// that, because it sizes the output. Sound_Decoder owns the codec handles and closes them on every
// return, while decode_sound closes the file itself. ok says that a decoder was opened, not that
// samples came out.
struct Sound {
  bool ok = false;
  int channels = 0;
  int rate = 0;
  int pre_skip = 0;            // frames the stream asks to drop at its start
  int64_t end = -1;            // frames in the stream by its last granule position (Ogg), else -1
  std::vector<float> samples;  // interleaved, as decoded, pre-skip included
  std::vector<int> packet_frames;
};

struct Sound_Decoder {
  media::Opus_Decoder *opus = nullptr;
  media::Vorbis_Decoder *vorbis = nullptr;
  // Scratch space for one packet: 131072 floats, which is 16384 frames at eight channels and more
  // with fewer.
  std::vector<float> room = std::vector<float>(16384 * 8);
  ~Sound_Decoder() {
    media::orvex_opus_close(opus);
    media::orvex_vorbis_close(vorbis);
  }
  // The channel count stays 0 until the headers are read, so the check also keeps the division
  // below from dividing by zero.
  void decode(Sound &s, const uint8_t *data, size_t size) {
    if (s.channels < 1 || s.channels > 8)
      return;
    int max = int(room.size()) / s.channels;
    // An Opus packet lasts at most 120 ms, which is 5760 frames at 48 kHz.
    int n = opus ? media::orvex_opus_decode(opus, data, size, room.data(), max > 5760 ? 5760 : max)
                 : media::orvex_vorbis_decode(vorbis, data, size, room.data(), max);
    s.samples.insert(s.samples.end(), room.begin(), room.begin() + ptrdiff_t(n) * s.channels);
    s.packet_frames.push_back(n);
  }
};

inline Sound decode_sound(const std::string &path) {
  Sound s;
  Sound_Decoder dec;
  if (path.ends_with(".ogg") || path.ends_with(".opus") || path.ends_with(".oga")) {
    media::Ogg_File *f = media::orvex_ogg_open(path.c_str());
    if (!f)
      return s;
    int serial, bos, wanted = 0;
    bool found = false;  // serial numbers take every 32-bit value
    const uint8_t *data;
    size_t size;
    int64_t granule;
    while (media::orvex_ogg_packet(f, &serial, &data, &size, &granule, &bos) == 1) {
      if (!found && bos && size >= 8 && std::memcmp(data, "OpusHead", 8) == 0) {
        wanted = serial;
        found = true;
        dec.opus = media::orvex_opus_open(data, size, &s.channels, &s.pre_skip);
        s.rate = 48000;
        continue;
      }
      // Unlike the Opus branch this one doesn't continue: the packet is itself the first Vorbis
      // header and must reach the header call below.
      if (!found && bos && size >= 7 && std::memcmp(data, "\x01vorbis", 7) == 0) {
        wanted = serial;
        found = true;
        dec.vorbis = media::orvex_vorbis_open();
      }
      if (!found || serial != wanted)
        continue;
      if (dec.opus) {
        if (size >= 8 && std::memcmp(data, "OpusTags", 8) == 0)
          continue;
        dec.decode(s, data, size);
      } else if (dec.vorbis) {
        // Vorbis header packets have an odd first byte (1, 3, 5), sound packets an even one.
        if (size > 0 && (data[0] & 1)) {
          if (media::orvex_vorbis_header(dec.vorbis, data, size) == 0)
            media::orvex_vorbis_info(dec.vorbis, &s.rate, &s.channels);
          continue;
        }
        dec.decode(s, data, size);
      }
    }
    // Opus granule positions count the pre-skip: with 312 frames to skip, a last granule of 48312
    // means 48000 frames.
    if (found)
      s.end = media::orvex_ogg_last_granule(f, wanted) - (dec.opus ? s.pre_skip : 0);
    media::orvex_ogg_close(f);
    s.ok = dec.opus || dec.vorbis;
    return s;
  }
  media::Mkv_File *f = media::orvex_mkv_open(path.c_str());
  if (!f)
    return s;
  int track = -1;
  for (int i = 0; i < media::orvex_mkv_tracks(f) && track < 0; i++) {
    media::Track_Info info;
    media::orvex_mkv_track_info(f, i, &info);
    if (info.type != 2)
      continue;
    std::string codec = info.codec_id;
    if (codec == "A_OPUS") {
      dec.opus = media::orvex_opus_open(info.codec_private, info.codec_private_size, &s.channels, &s.pre_skip);
      s.rate = 48000;
    } else if (codec == "A_VORBIS") {
      const uint8_t *packets[3];
      size_t sizes[3];
      if (media::orvex_xiph_headers(info.codec_private, info.codec_private_size, packets, sizes) == 0) {
        dec.vorbis = media::orvex_vorbis_open();
        int r = 1;
        for (int h = 0; h < 3 && r == 1; h++) r = media::orvex_vorbis_header(dec.vorbis, packets[h], sizes[h]);
        // Nulled so that the track is passed over and the destructor doesn't close the decoder
        // twice.
        if (r != 0) {
          media::orvex_vorbis_close(dec.vorbis);
          dec.vorbis = nullptr;
        } else {
          media::orvex_vorbis_info(dec.vorbis, &s.rate, &s.channels);
        }
      }
    }
    if (dec.opus || dec.vorbis)
      track = info.number;
  }
  int number, key;
  int64_t time;
  const uint8_t *data;
  size_t size;
  while (track >= 0 && media::orvex_mkv_read(f, &number, &time, &key, &data, &size) == 1)
    if (number == track)
      dec.decode(s, data, size);
  media::orvex_mkv_close(f);
  s.ok = track >= 0;
  return s;
}

}  // namespace media_test
