// JPEG XL through libjxl. The decoder keeps a whole frame in floating point while it works, so a
// picture above MAX_CODED_PIXELS is refused before its pixels are asked for; one above the budget
// (within that) is scaled once decoded. Frames are the displayed ones (layers composed), with their
// durations; the orientation is left to the caller like every other format's.
#include "platform/image_codec.h"

#include <jxl/decode.h>

#include <cstring>

namespace platform::codec {

namespace {

struct Jxl_Decoder {
  JxlDecoder *d = JxlDecoderCreate(nullptr);
  ~Jxl_Decoder() {
    if (d)
      JxlDecoderDestroy(d);
  }
};

bool jxl_start(Jxl_Decoder &j, std::string_view bytes, int events) {
  return j.d && JxlDecoderSubscribeEvents(j.d, events) == JXL_DEC_SUCCESS &&
         JxlDecoderSetKeepOrientation(j.d, JXL_TRUE) == JXL_DEC_SUCCESS &&
         JxlDecoderSetInput(j.d, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()) == JXL_DEC_SUCCESS &&
         (JxlDecoderCloseInput(j.d), true);
}

}  // namespace

bool jxl_frames(std::string_view bytes, std::vector<Frame_Info> &frames) {
  Jxl_Decoder j;
  if (!jxl_start(j, bytes, JXL_DEC_BASIC_INFO | JXL_DEC_FRAME))
    return false;
  JxlBasicInfo info;
  bool have_info = false;
  for (;;) {
    const JxlDecoderStatus s = JxlDecoderProcessInput(j.d);
    if (s == JXL_DEC_BASIC_INFO) {
      if (JxlDecoderGetBasicInfo(j.d, &info) != JXL_DEC_SUCCESS || info.xsize > INT32_MAX || info.ysize > INT32_MAX)
        return false;
      have_info = true;
    } else if (s == JXL_DEC_FRAME && have_info) {
      JxlFrameHeader header;
      Frame_Info f{int(info.xsize), int(info.ysize), int(info.orientation), 0};
      if (f.orientation < 1 || f.orientation > 8)
        f.orientation = 1;
      if (info.have_animation && info.animation.tps_numerator &&
          JxlDecoderGetFrameHeader(j.d, &header) == JXL_DEC_SUCCESS)
        f.delay = float(double(header.duration) * info.animation.tps_denominator / info.animation.tps_numerator);
      frames.push_back(f);
    } else if (s == JXL_DEC_SUCCESS) {
      return !frames.empty();
    } else {
      // An error or a file that ends early: the frames listed so far stand.
      return !frames.empty();
    }
  }
}

std::optional<Picture> jxl_decode(std::string_view bytes, int index, int width, int height) {
  Jxl_Decoder j;
  if (index < 0 || !jxl_start(j, bytes, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE))
    return std::nullopt;
  JxlDecoderSkipFrames(j.d, size_t(index));
  const JxlPixelFormat format = {4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  Picture p;
  for (;;) {
    const JxlDecoderStatus s = JxlDecoderProcessInput(j.d);
    if (s == JXL_DEC_BASIC_INFO) {
      JxlBasicInfo info;
      if (JxlDecoderGetBasicInfo(j.d, &info) != JXL_DEC_SUCCESS || info.xsize == 0 || info.ysize == 0 ||
          int64_t(info.xsize) * int64_t(info.ysize) > MAX_CODED_PIXELS)
        return std::nullopt;
      p.width = int(info.xsize);
      p.height = int(info.ysize);
    } else if (s == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      size_t size = 0;
      if (JxlDecoderImageOutBufferSize(j.d, &format, &size) != JXL_DEC_SUCCESS ||
          size != size_t(p.width) * size_t(p.height) * 4)
        return std::nullopt;
      try {
        p.pixels.resize(size);
      } catch (const std::bad_alloc &) {
        return std::nullopt;
      }
      if (JxlDecoderSetImageOutBuffer(j.d, &format, p.pixels.data(), size) != JXL_DEC_SUCCESS)
        return std::nullopt;
    } else if (s == JXL_DEC_FULL_IMAGE) {
      if (p.pixels.empty())
        return std::nullopt;
      if (p.width == width && p.height == height)
        return p;
      return scale_picture(p, width, height);
    } else {
      return std::nullopt;
    }
  }
}

}
