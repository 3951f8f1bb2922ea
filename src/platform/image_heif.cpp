// HEIF through libheif and AVIF through libavif. These libraries decode a picture whole, so a file
// larger than MAX_CODED_PIXELS is refused before decoding, and one above the budget (but within
// that) is scaled once decoded. libheif applies a picture's rotation and mirror itself; libavif
// leaves them to us (they become an orientation).
#include "platform/image_codec.h"

#include <avif/avif.h>
#include <libheif/heif.h>

#include <cmath>
#include <cstring>

namespace platform::codec {

namespace {

// Opens the bytes and lists their pictures. A failure on the way leaves `ids` empty, which is the
// only sign callers look for. The context reads the caller's bytes in place, so they must outlive
// this object.
struct Heif_File {
  heif_context *context = nullptr;
  std::vector<heif_item_id> ids;
  explicit Heif_File(std::string_view bytes) {
    context = heif_context_alloc();
    if (!context)
      return;
    // The call takes the side of a square rather than a pixel count, hence the root; the cast
    // rounds it down.
    heif_context_set_maximum_image_size_limit(context, int(std::sqrt(double(MAX_CODED_PIXELS))));
    heif_error e = heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr);
    if (e.code != heif_error_Ok)
      return;
    const int n = heif_context_get_number_of_top_level_images(context);
    if (n <= 0)
      return;
    ids.resize(size_t(n));
    // The second resize keeps only the ids the library really wrote, should there be fewer than it
    // announced.
    ids.resize(size_t(heif_context_get_list_of_top_level_image_IDs(context, ids.data(), n)));
  }
  ~Heif_File() {
    if (context)
      heif_context_free(context);
  }
};

// Holds one picture's handle, null when the library refuses it. Declared after its Heif_File in
// both users, so it is released before the context is freed.
struct Heif_Handle {
  heif_image_handle *h = nullptr;
  Heif_Handle(heif_context *c, heif_item_id id) {
    if (heif_context_get_image_handle(c, id, &h).code != heif_error_Ok)
      h = nullptr;
  }
  ~Heif_Handle() {
    if (h)
      heif_image_handle_release(h);
  }
};

// A picture already of the asked size is handed on without passing through the scaler.
std::optional<Picture> fitted(Picture p, int width, int height) {
  if (p.width == width && p.height == height)
    return p;
  return scale_picture(p, width, height);
}

// Owns the decoder, which in turn owns the image its `image` field points to: that pointer is good
// only while this object lives.
struct Avif_Decoder {
  avifDecoder *d = avifDecoderCreate();
  ~Avif_Decoder() {
    if (d)
      avifDecoderDestroy(d);
  }
};

// The set-up both AVIF functions share. The limits must be in place before the parse, and the
// parse must succeed before the image count means anything. The decoder reads from `bytes` without
// copying them.
bool avif_start(Avif_Decoder &a, std::string_view bytes) {
  if (!a.d)
    return false;
  a.d->maxThreads = 1;
  a.d->imageSizeLimit = uint32_t(MAX_CODED_PIXELS);
  // With EXIF ignored, the orientation can come only from the container's own rotation and mirror.
  a.d->ignoreExif = AVIF_TRUE;
  a.d->ignoreXMP = AVIF_TRUE;
  return avifDecoderSetIOMemory(a.d, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()) == AVIF_RESULT_OK &&
         avifDecoderParse(a.d) == AVIF_RESULT_OK && a.d->imageCount > 0;
}

}  // namespace

bool heif_frames(std::string_view bytes, std::vector<Frame_Info> &frames) {
  Heif_File f(bytes);
  for (heif_item_id id : f.ids) {
    Heif_Handle h(f.context, id);
    Frame_Info info;
    if (h.h) {
      info.width = heif_image_handle_get_width(h.h);
      info.height = heif_image_handle_get_height(h.h);
    }
    // A picture whose handle fails is still listed, as 0 × 0, so that positions here keep matching
    // the index heif_decode uses.
    frames.push_back(info);
  }
  return !frames.empty();
}

std::optional<Picture> heif_decode(std::string_view bytes, int index, int width, int height) {
  Heif_File f(bytes);
  if (index < 0 || size_t(index) >= f.ids.size())
    return std::nullopt;
  Heif_Handle h(f.context, f.ids[size_t(index)]);
  if (!h.h)
    return std::nullopt;
  const int w = heif_image_handle_get_width(h.h), hh = heif_image_handle_get_height(h.h);
  // The product is taken in 64 bits, and the test comes before decoding because the library would
  // hold the whole picture at once.
  if (w <= 0 || hh <= 0 || int64_t(w) * hh > MAX_CODED_PIXELS)
    return std::nullopt;
  heif_decoding_options *options = heif_decoding_options_alloc();
  if (!options)
    return std::nullopt;
  // A Picture has eight bits a channel, so deeper sources are brought down by the library.
  options->convert_hdr_to_8bit = 1;
  heif_image *image = nullptr;
  const heif_error e = heif_decode_image(h.h, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options);
  heif_decoding_options_free(options);
  if (e.code != heif_error_Ok || !image)
    return std::nullopt;
  std::optional<Picture> out;
  int stride = 0;
  const uint8_t *plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  // The copy goes by the decoded image's own size, not the handle's; `fitted` then brings it to
  // the size asked for.
  const int iw = heif_image_get_width(image, heif_channel_interleaved);
  const int ih = heif_image_get_height(image, heif_channel_interleaved);
  // A stride of at least four bytes a pixel keeps the row copies below within the plane.
  if (plane && iw > 0 && ih > 0 && stride >= iw * 4) {
    Picture p;
    p.width = iw;
    p.height = ih;
    p.pixels.resize(size_t(iw) * size_t(ih) * 4);
    // Rows are copied one by one because the library may pad them: its stride can exceed `iw * 4`,
    // while a Picture's rows are packed.
    for (int y = 0; y < ih; y++)
      std::memcpy(p.pixels.data() + size_t(y) * size_t(iw) * 4, plane + size_t(y) * size_t(stride), size_t(iw) * 4);
    out = fitted(std::move(p), width, height);
  }
  // The plane belongs to the image, so this has to wait until the rows are copied.
  heif_image_release(image);
  return out;
}

bool avif_frames(std::string_view bytes, std::vector<Frame_Info> &frames) {
  Avif_Decoder a;
  if (!avif_start(a, bytes))
    return false;
  const avifImage *image = a.d->image;
  int orientation = 1;
  // Either transform may be absent: no rotation counts as 0 turns, no mirror as axis -1. The
  // mirror's numbering is the reverse of orientation_of_transform's, so mode 0 goes in as axis 1
  // and mode 1 as axis 0.
  if (image->transformFlags & (AVIF_TRANSFORM_IROT | AVIF_TRANSFORM_IMIR))
    orientation =
        orientation_of_transform(image->transformFlags & AVIF_TRANSFORM_IROT ? image->irot.angle : 0,
                                 image->transformFlags & AVIF_TRANSFORM_IMIR ? (image->imir.mode == 0 ? 1 : 0) : -1);
  for (int n = 0; n < a.d->imageCount; n++) {
    Frame_Info f{int(image->width), int(image->height), orientation, 0};
    avifImageTiming timing;
    // Only a sequence has timings; a single picture keeps a delay of 0, and so does a frame whose
    // timing cannot be read.
    if (a.d->imageCount > 1 && avifDecoderNthImageTiming(a.d, uint32_t(n), &timing) == AVIF_RESULT_OK)
      f.delay = float(timing.duration);
    frames.push_back(f);
  }
  return true;
}

std::optional<Picture> avif_decode(std::string_view bytes, int index, int width, int height) {
  Avif_Decoder a;
  // The start must come first in this test, since `imageCount` is read from a decoder that parsed.
  if (!avif_start(a, bytes) || index < 0 || index >= a.d->imageCount)
    return std::nullopt;
  if (avifDecoderNthImage(a.d, uint32_t(index)) != AVIF_RESULT_OK)
    return std::nullopt;
  const avifImage *image = a.d->image;
  std::optional<Picture> p = make_picture(int(image->width), int(image->height));
  // make_picture refuses what is above the budget, so pictures between the budget and
  // MAX_CODED_PIXELS get their memory here and are scaled at the end.
  if (!p && int64_t(image->width) * image->height <= MAX_CODED_PIXELS) {
    p.emplace();
    try {
      p->pixels.resize(size_t(image->width) * image->height * 4);
      p->width = int(image->width);
      p->height = int(image->height);
    } catch (const std::bad_alloc &) {
      return std::nullopt;
    }
  }
  if (!p)
    return std::nullopt;
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image);
  rgb.format = AVIF_RGB_FORMAT_RGBA;
  rgb.depth = 8;
  // Asks for straight alpha, as Picture holds it, even where the file stores premultiplied
  // colours.
  rgb.alphaPremultiplied = AVIF_FALSE;
  // The conversion writes directly into the picture's packed rows, so `p` must not be resized
  // before it is done.
  rgb.pixels = p->pixels.data();
  rgb.rowBytes = uint32_t(p->width) * 4;
  if (avifImageYUVToRGB(image, &rgb) != AVIF_RESULT_OK)
    return std::nullopt;
  return fitted(std::move(*p), width, height);
}

}
