#include "base/read_file.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

template <class Bytes> static int read_into(std::string_view path, Bytes &out) {
  out.clear();
  std::string name(path);
  struct stat st;
  if (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return NOT_REGULAR_FILE;
  // Non-blocking, should the name become a FIFO in between; the open file is looked at again.
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return errno;
  if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    close(fd);
    return NOT_REGULAR_FILE;
  }
  if (st.st_size > 0)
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

std::string read_error_text(int error) {
  return error == NOT_REGULAR_FILE ? "not a regular file" : std::strerror(error);
}

}
