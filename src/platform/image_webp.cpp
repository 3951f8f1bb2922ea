// WebP through libwebp: its demultiplexer lists an animation's frames (the canvas as each leaves
// it, composed by the library's animation decoder), and a still picture above the budget is scaled
// by the decoder itself while it decodes. The orientation comes from the EXIF chunk.
#include "platform/image_codec.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

namespace platform::codec {

namespace {

// Lists the frames of a WebP file and decodes one of them to RGBA at the requested size. The
// listing goes through this owner of a demuxer, which releases it on every return path. Decoding
// starts afresh from the same bytes and splits in two: an animation is replayed up to the wanted
// frame and then scaled if needed, while a still is decoded straight into the result's pixels. The
// demuxer refers to the caller's bytes, so they must outlive it.
struct Demux {
  WebPDemuxer *d = nullptr;
  explicit Demux(const WebPData &data) : d(WebPDemux(&data)) {}
  ~Demux() { WebPDemuxDelete(d); }
};

WebPData webp_data(std::string_view bytes) { return {reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()}; }

}  // namespace

bool webp_frames(std::string_view bytes, std::vector<Frame_Info> &frames) {
  Demux demux(webp_data(bytes));
  if (!demux.d)
    return false;
  int orientation = 1;
  WebPChunkIterator chunk;
  // Chunks count from 1. Without an EXIF chunk the orientation stays 1, and the iterator is
  // released only after a successful get, once its bytes have been read.
  if (WebPDemuxGetChunk(demux.d, "EXIF", 1, &chunk)) {
    orientation =
        exif_orientation(std::string_view(reinterpret_cast<const char *>(chunk.chunk.bytes), chunk.chunk.size));
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  const int width = int(WebPDemuxGetI(demux.d, WEBP_FF_CANVAS_WIDTH));
  const int height = int(WebPDemuxGetI(demux.d, WEBP_FF_CANVAS_HEIGHT));
  const bool animated = WebPDemuxGetI(demux.d, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG;
  const int count = int(WebPDemuxGetI(demux.d, WEBP_FF_FRAME_COUNT));
  WebPIterator it;
  // The library numbers frames from 1, where 0 would mean the last one. A frame that cannot be
  // fetched still gets an entry, so list positions keep matching the index that webp_decode takes.
  for (int n = 1; n <= count; n++) {
    Frame_Info f{width, height, orientation, 0};
    if (WebPDemuxGetFrame(demux.d, n, &it)) {
      // Durations are in milliseconds, so 100 becomes 0.1 seconds; a still keeps 0.
      if (animated)
        f.delay = float(it.duration) / 1000.0f;
      WebPDemuxReleaseIterator(&it);
    }
    frames.push_back(f);
  }
  return width > 0 && height > 0 && !frames.empty();
}

std::optional<Picture> webp_decode(std::string_view bytes, int index, int width, int height) {
  const WebPData data = webp_data(bytes);
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data.bytes, data.size, &features) != VP8_STATUS_OK)
    return std::nullopt;
  if (features.has_animation) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
      return std::nullopt;
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    Demux probe(data);
    // Checked before the decoder is made, because that allocates whole canvases. The product is
    // taken in 64 bits, as two large sides could overflow 32.
    if (!probe.d ||
        int64_t(WebPDemuxGetI(probe.d, WEBP_FF_CANVAS_WIDTH)) * WebPDemuxGetI(probe.d, WEBP_FF_CANVAS_HEIGHT) >
            PIXEL_BUDGET)
      return std::nullopt;
    WebPAnimDecoder *dec = WebPAnimDecoderNew(&data, &options);
    if (!dec)
      return std::nullopt;
    WebPAnimInfo info;
    std::optional<Picture> out;
    if (WebPAnimDecoderGetInfo(dec, &info) && index >= 0 && uint32_t(index) < info.frame_count) {
      uint8_t *canvas = nullptr;
      int timestamp = 0;
      bool ok = true;
      // Each frame may build on the one before, so all are decoded from the start: index 3 takes
      // four calls.
      for (int n = 0; n <= index && ok; n++) ok = WebPAnimDecoderGetNext(dec, &canvas, &timestamp);
      if (ok && canvas) {
        Picture p;
        p.width = int(info.canvas_width);
        p.height = int(info.canvas_height);
        // The canvas belongs to the decoder, so it is copied before the decoder is deleted.
        p.pixels.assign(canvas, canvas + size_t(p.width) * size_t(p.height) * 4);
        out = p.width == width && p.height == height ? std::optional<Picture>(std::move(p))
                                                     : scale_picture(p, width, height);
      }
    }
    WebPAnimDecoderDelete(dec);
    return out;
  }
  if (index != 0)
    return std::nullopt;
  std::optional<Picture> p = make_picture(width, height);
  if (!p)
    return std::nullopt;
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config))
    return std::nullopt;
  config.input = features;
  config.output.colorspace = MODE_RGBA;
  if (width != features.width || height != features.height) {
    config.options.use_scaling = 1;
    config.options.scaled_width = width;
    config.options.scaled_height = height;
  }
  // The decoder writes into the picture's own buffer, so WebPFreeDecBuffer leaves those pixels
  // alone. The stride is in bytes, four for each pixel of the requested width.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = p->pixels.data();
  config.output.u.RGBA.stride = width * 4;
  config.output.u.RGBA.size = p->pixels.size();
  const VP8StatusCode status = WebPDecode(data.bytes, data.size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK)
    return std::nullopt;
  return p;
}

}
