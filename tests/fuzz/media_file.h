// The fuzzers of the media readers take paths: each input is written to one file in memory
// (memfd), named through /proc/self/fd, and read back through the layer.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace media_fuzz {

inline std::string as_file(const uint8_t *data, size_t size) {
  static int fd = memfd_create("orvex-media-fuzz", 0);
  if (fd < 0)
    std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
    std::abort();
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace media_fuzz
