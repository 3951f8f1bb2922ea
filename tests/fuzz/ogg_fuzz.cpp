// libFuzzer harness for the Ogg demultiplexer: any bytes give packets of at most 16 streams and
// end; the last-granule search and seeks end too. Built only by `make fuzz` (clang).
#include <cstdio>
#include <cstdlib>
#include <set>

#include "media/decode.h"
#include "media_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = media_fuzz::as_file(data, size);
  media::Ogg_File *f = media::orvex_ogg_open(path.c_str());
  if (!f)
    std::abort();
  std::set<int> serials;
  int serial, bos;
  const uint8_t *packet;
  size_t bytes;
  int64_t granule;
  for (int pass = 0; pass < 2; pass++) {
    while (media::orvex_ogg_packet(f, &serial, &packet, &bytes, &granule, &bos) == 1) {
      serials.insert(serial);
      if (bytes > size) {
        std::fprintf(stderr, "a packet larger than the file\n");
        std::abort();
      }
      volatile uint8_t touch = bytes ? packet[bytes - 1] : 0;
      (void)touch;
    }
    if (serials.size() > 16) {
      std::fprintf(stderr, "more than 16 streams delivered\n");
      std::abort();
    }
    if (!serials.empty())
      media::orvex_ogg_last_granule(f, *serials.begin());
    media::orvex_ogg_seek(f, int64_t(size / 2));
  }
  media::orvex_ogg_close(f);
  return 0;
}
