// The media decoding layer: a flat interface of handles, integers and byte buffers over the codec
// and container libraries the built-in player reads (libvpx, dav1d, libtheora, libvorbis, libopus,
// libogg and libwebm's Matroska parser), one picture record filled by every video decoder, and the
// conversion of that picture to 8-bit BGRA.
//
// Every handle is made by an `_open` function, owned by its caller and released by the matching
// `_close`, which takes a null handle and then does nothing. A handle is used by one thread at a
// time; nothing here locks or keeps global state. Integer results use -1 for failure.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace media {

// The largest picture a video decoder takes, in pixels (an 8192 × 8192 one): a frame whose header
// asks for more is refused before anything is made for it.
constexpr unsigned MAX_FRAME_PIXELS = 8192u * 8192u;

// One decoded picture as planar Y'CbCr. The planes belong to the decoder and stay valid until the
// next call on it.
struct Picture {
  const uint8_t *y = nullptr;
  const uint8_t *u = nullptr;  // null for a monochrome picture
  const uint8_t *v = nullptr;  // null for a monochrome picture
  int32_t y_stride = 0;
  int32_t u_stride = 0;
  int32_t v_stride = 0;
  int32_t width = 0;  // visible size in pixels
  int32_t height = 0;
  int32_t shift_x = 0;  // chroma subsampling as shifts: 1/1 for 4:2:0, 1/0 for 4:2:2, 0/0 for 4:4:4
  int32_t shift_y = 0;
  int32_t depth = 8;       // bits per sample; above 8 every sample takes 16 bits
  int32_t full_range = 0;  // 1 full range, 0 limited (studio) range
  int32_t matrix = 2;      // ITU-T H.273 matrix coefficients: 1 BT.709, 2 unspecified, 6 BT.601, 9/10 BT.2020
};

// One Matroska track. Fields the track's type does not set are zero.
struct Track_Info {
  int32_t number = 0;  // the number its blocks carry
  int32_t type = 0;    // 1 video, 2 audio, anything else other
  const char *codec_id = "";
  const uint8_t *codec_private = nullptr;
  uint64_t codec_private_size = 0;
  int32_t width = 0;
  int32_t height = 0;
  double sample_rate = 0;
  int32_t channels = 0;
  uint64_t default_duration = 0;  // nanoseconds per frame, 0 when not given
};

struct Vpx_Decoder;
struct Dav1d_Decoder;
struct Theora_Decoder;
struct Vorbis_Decoder;
struct Opus_Decoder;
struct Ogg_File;
struct Mkv_File;

// Pictures. Writes width x height pixels (blue, green, red, 255) with row r at dst + r * stride.
void orvex_picture_to_bgra(const Picture *picture, uint8_t *dst, int stride);

// VP8 and VP9.
Vpx_Decoder *orvex_vpx_open(int vp9, int threads);
// 0, -1 for a packet that does not decode, -2 for a key or intra-only frame of more than
// MAX_FRAME_PIXELS (nothing is decoded).
int orvex_vpx_decode(Vpx_Decoder *d, const uint8_t *data, size_t size);
int orvex_vpx_picture(Vpx_Decoder *d, Picture *out);
void orvex_vpx_close(Vpx_Decoder *d);

// AV1. Finished pictures wait in a ring of 8; take every one after each packet.
Dav1d_Decoder *orvex_dav1d_open(int threads);
int orvex_dav1d_decode(Dav1d_Decoder *d, const uint8_t *data, size_t size);
int orvex_dav1d_picture(Dav1d_Decoder *d, Picture *out);
void orvex_dav1d_flush(Dav1d_Decoder *d);
void orvex_dav1d_close(Dav1d_Decoder *d);

// Theora.
Theora_Decoder *orvex_theora_open();
int orvex_theora_header(Theora_Decoder *d, const uint8_t *packet, size_t size);
int orvex_theora_decode(Theora_Decoder *d, const uint8_t *packet, size_t size, Picture *out);
double orvex_theora_fps(const Theora_Decoder *d);
double orvex_theora_time(const Theora_Decoder *d, int64_t granule);
int64_t orvex_theora_keyframe(const Theora_Decoder *d, int64_t granule);
void orvex_theora_close(Theora_Decoder *d);

// Vorbis. Samples are interleaved 32-bit floats.
Vorbis_Decoder *orvex_vorbis_open();
int orvex_vorbis_header(Vorbis_Decoder *d, const uint8_t *packet, size_t size);
void orvex_vorbis_info(const Vorbis_Decoder *d, int *sample_rate, int *channels);
int orvex_vorbis_decode(Vorbis_Decoder *d, const uint8_t *packet, size_t size, float *samples, int max_frames);
void orvex_vorbis_reset(Vorbis_Decoder *d);
void orvex_vorbis_close(Vorbis_Decoder *d);
// Splits a Matroska codec-private block in Xiph lacing into its three header packets.
int orvex_xiph_headers(const uint8_t *data, size_t size, const uint8_t *packets[3], size_t sizes[3]);

// Opus (48 kHz). Samples are interleaved 32-bit floats.
Opus_Decoder *orvex_opus_open(const uint8_t *head, size_t size, int *channels, int *pre_skip);
int orvex_opus_decode(Opus_Decoder *d, const uint8_t *packet, size_t size, float *samples, int frame_size);
void orvex_opus_reset(Opus_Decoder *d);
void orvex_opus_close(Opus_Decoder *d);

// Ogg files: packets of up to 16 logical streams, in file order.
Ogg_File *orvex_ogg_open(const char *path);
int orvex_ogg_packet(Ogg_File *f, int *serial, const uint8_t **data, size_t *size, int64_t *granule, int *bos);
int orvex_ogg_seek(Ogg_File *f, int64_t offset);
int64_t orvex_ogg_size(const Ogg_File *f);
int64_t orvex_ogg_last_granule(Ogg_File *f, int serial);
// Once `flag` is set, reading stops as at the end of the file (before the next 64 KiB is read), so
// that another thread can end a long read. The flag outlives the handle.
void orvex_ogg_stop_when(Ogg_File *f, const std::atomic<bool> *flag);
void orvex_ogg_close(Ogg_File *f);

// Matroska and WebM files: frames of every track, one at a time, in file order.
Mkv_File *orvex_mkv_open(const char *path);
double orvex_mkv_duration(const Mkv_File *f);
int orvex_mkv_tracks(const Mkv_File *f);
int orvex_mkv_track_info(const Mkv_File *f, int index, Track_Info *out);
int orvex_mkv_read(Mkv_File *f, int *track, int64_t *time_ns, int *key, const uint8_t **data, size_t *size);
int orvex_mkv_seek(Mkv_File *f, int64_t time_ns);
void orvex_mkv_close(Mkv_File *f);

}  // namespace media
