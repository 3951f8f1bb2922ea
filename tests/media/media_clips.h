// Clips made with ffmpeg and mkvmerge for the media tests, the reference decodes those programs
// give, and the same decodes through the media layer.
#pragma once
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "media/decode.h"
#include "project/run_program.h"
#include "support/temp_dir.h"

namespace media_test {

// Runs a program in the folder with a private HOME; its standard output, or "" after a failure.
inline project_test::Program_Run run(const test_support::Temp_Dir &dir, const std::vector<std::string> &args) {
  return project_test::run_program(args, dir.path.string(), project_test::reference_env(dir.path, dir.path));
}

// Makes `name` in the folder with ffmpeg: the inputs and options, then the file. Its path, or "".
// The encoders run one thread each: libvpx's VP8 encoder waits for its threads by spinning, which
// took twenty times the processor time of one thread for a small clip (and more where the tests
// share few cores).
inline std::string make_clip(const test_support::Temp_Dir &dir, const std::string &name,
                             const std::vector<std::string> &options) {
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-threads", "1", dir / name});
  return run(dir, args).status == 0 ? dir / name : std::string();
}

inline std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::string md5_hex(const std::string &bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  char buf[3];
  for (unsigned i = 0; i < length; i++) {
    std::snprintf(buf, sizeof buf, "%02x", digest[i]);
    hex += buf;
  }
  return hex;
}

// The visible planes of a picture packed one after another, as ffmpeg's raw video has them.
inline std::string packed_planes(const media::Picture &p) {
  int bytes = p.depth > 8 ? 2 : 1;
  std::string out;
  auto plane = [&](const uint8_t *base, int stride, int w, int h) {
    for (int r = 0; r < h; r++)
      out.append(reinterpret_cast<const char *>(base + ptrdiff_t(r) * stride), size_t(w * bytes));
  };
  plane(p.y, p.y_stride, p.width, p.height);
  if (p.u) {
    int cw = (p.width + (1 << p.shift_x) - 1) >> p.shift_x, ch = (p.height + (1 << p.shift_y) - 1) >> p.shift_y;
    plane(p.u, p.u_stride, cw, ch);
    plane(p.v, p.v_stride, cw, ch);
  }
  return out;
}

struct Video_Frame {
  double time = 0;
  std::string md5;
  media::Picture picture;  // valid only inside the visitor
};

// Decodes the first video stream of a WebM, Matroska or Ogg file through the layer and calls
// `visit` with each picture and its time, the way the player takes them. False when the file has
// no stream the layer decodes.
template <class Visit> bool decode_video(const std::string &path, Visit &&visit) {
  Video_Frame frame;
  auto take = [&](double time, const media::Picture &p) {
    frame.time = time;
    frame.picture = p;
    frame.md5 = md5_hex(packed_planes(p));
    visit(frame);
  };
  if (path.ends_with(".ogv") || path.ends_with(".ogg")) {
    media::Ogg_File *f = media::orvex_ogg_open(path.c_str());
    if (!f)
      return false;
    media::Theora_Decoder *d = media::orvex_theora_open();
    int serial, bos, wanted = 0;
    bool found = false;  // serial numbers take every 32-bit value
    const uint8_t *data;
    size_t size;
    int64_t granule;
    double next = 0;
    while (media::orvex_ogg_packet(f, &serial, &data, &size, &granule, &bos) == 1) {
      if (bos && size >= 7 && std::memcmp(data, "\x80theora", 7) == 0 && !found) {
        wanted = serial;
        found = true;
      }
      if (!found || serial != wanted || size == 0)
        continue;
      if (data[0] & 0x80) {
        media::orvex_theora_header(d, data, size);
        continue;
      }
      double pts = granule >= 0 ? media::orvex_theora_time(d, granule) : next;
      if (pts >= 0) {
        double fps = media::orvex_theora_fps(d);
        next = pts + 1 / (fps > 1 ? fps : 1);
      }
      media::Picture p;
      if (media::orvex_theora_decode(d, data, size, &p) == 1 && pts >= 0)
        take(pts, p);
    }
    media::orvex_theora_close(d);
    media::orvex_ogg_close(f);
    return found;
  }
  media::Mkv_File *f = media::orvex_mkv_open(path.c_str());
  if (!f)
    return false;
  int track = -1;
  std::string codec;
  for (int i = 0; i < media::orvex_mkv_tracks(f); i++) {
    media::Track_Info info;
    media::orvex_mkv_track_info(f, i, &info);
    if (info.type == 1 && track < 0) {
      track = info.number;
      codec = info.codec_id;
    }
  }
  media::Vpx_Decoder *vpx = nullptr;
  media::Dav1d_Decoder *av1 = nullptr;
  if (codec == "V_VP8" || codec == "V_VP9")
    vpx = media::orvex_vpx_open(codec == "V_VP9", 4);
  else if (codec == "V_AV1")
    av1 = media::orvex_dav1d_open(4);
  int number, key;
  int64_t time_ns;
  const uint8_t *data;
  size_t size;
  while ((vpx || av1) && media::orvex_mkv_read(f, &number, &time_ns, &key, &data, &size) == 1) {
    if (number != track)
      continue;
    media::Picture p;
    if (vpx && media::orvex_vpx_decode(vpx, data, size) == 0)
      while (media::orvex_vpx_picture(vpx, &p) == 1) take(double(time_ns) / 1e9, p);
    if (av1 && media::orvex_dav1d_decode(av1, data, size) == 0)
      while (media::orvex_dav1d_picture(av1, &p) == 1) take(double(time_ns) / 1e9, p);
  }
  bool decoded = vpx || av1;
  media::orvex_vpx_close(vpx);
  media::orvex_dav1d_close(av1);
  media::orvex_mkv_close(f);
  return decoded;
}

// The last field of each frame line of `ffmpeg -f framemd5`.
inline std::vector<std::string> framemd5_hashes(const std::string &out) {
  std::vector<std::string> hashes;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#')
      continue;
    size_t comma = line.rfind(',');
    std::string h = line.substr(comma + 1);
    h.erase(0, h.find_first_not_of(' '));
    hashes.push_back(h);
  }
  return hashes;
}

// The lines of a program's output as numbers (ffprobe's csv of one field).
inline std::vector<double> numbers(const std::string &out) {
  std::vector<double> values;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty())
      values.push_back(std::strtod(line.c_str(), nullptr));
  return values;
}

}  // namespace media_test
