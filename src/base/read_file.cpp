#include "base/read_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

template <class Bytes> static int read_into(std::string_view path, Bytes &out) {
  out.clear();
  int fd = open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0)
    out.reserve(size_t(st.st_size));
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      int e = errno;
      close(fd);
      out.clear();
      return e;
    }
    if (n == 0)
      break;
    out.insert(out.end(), chunk, chunk + n);
  }
  close(fd);
  return 0;
}

int read_file(std::string_view path, std::string &out) { return read_into(path, out); }
int read_file(std::string_view path, std::vector<char> &out) { return read_into(path, out); }

}
