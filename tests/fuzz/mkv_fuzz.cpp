// libFuzzer harness for the Matroska reader: any bytes give no handle, or tracks and frames that
// end in the end of the segment or -1; seeks restart reading. Built only by `make fuzz` (clang).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/decode.h"
#include "media_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = media_fuzz::as_file(data, size);
  media::Mkv_File *f = media::orvex_mkv_open(path.c_str());
  if (!f)
    return 0;
  media::orvex_mkv_duration(f);
  for (int i = 0; i < media::orvex_mkv_tracks(f); i++) {
    media::Track_Info info;
    if (media::orvex_mkv_track_info(f, i, &info) != 0)
      std::abort();
    volatile size_t n = std::strlen(info.codec_id);
    (void)n;
    if (info.codec_private_size)
      (void)*(volatile const uint8_t *)(info.codec_private + info.codec_private_size - 1);
  }
  for (int64_t seek : {int64_t(-1), int64_t(0), int64_t(1) << 40}) {
    int track, key, r;
    int64_t time;
    const uint8_t *frame;
    size_t bytes;
    for (int n = 0; (r = media::orvex_mkv_read(f, &track, &time, &key, &frame, &bytes)) == 1; n++) {
      if (bytes > size) {
        std::fprintf(stderr, "a frame larger than the file\n");
        std::abort();
      }
      if (bytes)
        (void)*(volatile const uint8_t *)(frame + bytes - 1);
    }
    if (r != 0 && r != -1)
      std::abort();
    media::orvex_mkv_seek(f, seek);
  }
  media::orvex_mkv_close(f);
  return 0;
}
