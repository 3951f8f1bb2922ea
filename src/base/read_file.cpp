#include "base/read_file.h"

#include <algorithm>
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

int read_regular_file(std::string_view path, size_t max_bytes, bool follow_links, std::string &out) {
  out.clear();
  std::string name(path);
  struct stat st;
  // Some devices act on being opened: anything but a regular file is refused unopened, and the
  // open file is looked at again should the name have changed in between.
  if ((follow_links ? stat(name.c_str(), &st) : lstat(name.c_str(), &st)) == 0) {
    if (!follow_links && S_ISLNK(st.st_mode))
      return ELOOP;
    if (!S_ISREG(st.st_mode))
      return NOT_REGULAR_FILE;
  }
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW);
  int fd = open(name.c_str(), flags);
  if (fd < 0)
    return errno;
  int result = 0;
  if (fstat(fd, &st) != 0)
    result = errno;
  else if (!S_ISREG(st.st_mode))
    result = NOT_REGULAR_FILE;
  // Sized from the fstat, grown if the file grew since, never past the bound.
  size_t want = result ? 0 : std::min(size_t(st.st_size), max_bytes) + 1;
  out.resize(want);
  size_t done = 0;
  while (!result && done < out.size()) {
    ssize_t got = ::read(fd, out.data() + done, out.size() - done);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      result = errno;
    if (got <= 0)
      break;
    done += size_t(got);
    if (done == out.size() && out.size() <= max_bytes)
      out.resize(std::min(out.size() * 2, max_bytes + 1));
  }
  out.resize(result ? 0 : done);
  close(fd);
  return result;
}

std::string read_error_text(int error) {
  return error == NOT_REGULAR_FILE ? "not a regular file" : std::strerror(error);
}

}
