#include "base/read_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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

namespace {

// Opens a regular file without blocking: anything but a regular file is refused unopened (some
// devices act on being opened), and the open file is looked at again should the name have
// changed in between. Answers 0 with `fd` open and `st` its status, or the error.
int open_regular(const std::string &name, bool follow_links, struct stat &st, int &fd) {
  fd = -1;
  if ((follow_links ? stat(name.c_str(), &st) : lstat(name.c_str(), &st)) == 0) {
    if (!follow_links && S_ISLNK(st.st_mode))
      return ELOOP;
    if (!S_ISREG(st.st_mode))
      return NOT_REGULAR_FILE;
  }
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW);
  fd = open(name.c_str(), flags);
  if (fd < 0)
    return errno;
  int result = 0;
  if (fstat(fd, &st) != 0)
    result = errno;
  else if (!S_ISREG(st.st_mode))
    result = NOT_REGULAR_FILE;
  if (result) {
    close(fd);
    fd = -1;
  }
  return result;
}

// Reads into [data + done, data + want) until it is full, a read gives nothing or fails; the
// failed read's error, or 0.
int read_until(int fd, char *data, size_t want, size_t &done) {
  while (done < want) {
    ssize_t got = ::read(fd, data + done, want - done);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return errno;
    if (got == 0)
      break;
    done += size_t(got);
  }
  return 0;
}

}

int read_regular_file(std::string_view path, size_t max_bytes, bool follow_links, std::string &out) {
  out.clear();
  struct stat st;
  int fd;
  if (int e = open_regular(std::string(path), follow_links, st, fd))
    return e;
  // Sized from the fstat, grown if the file grew since, never past the bound.
  out.resize(std::min(size_t(st.st_size), max_bytes) + 1);
  size_t done = 0;
  int result = 0;
  for (;;) {
    const size_t before = done;
    result = read_until(fd, out.data(), out.size(), done);
    if (result || done == before || done < out.size() || out.size() > max_bytes)
      break;
    out.resize(std::min(out.size() * 2, max_bytes + 1));
  }
  out.resize(result ? 0 : done);
  close(fd);
  return result;
}

void Free_Bytes::operator()(uint8_t *bytes) const { std::free(bytes); }

File_Head read_file_head(std::string_view path, size_t max_bytes) {
  File_Head head;
  struct stat st;
  int fd;
  if ((head.error = open_regular(std::string(path), true, st, fd)))
    return head;
  head.size = int64_t(st.st_size);
  const size_t want = std::min(size_t(std::max<int64_t>(head.size, 0)), max_bytes);
  // Not value-initialised: the pages are touched only by the read that fills them. (Huge pages
  // would fill 64 MiB with 32 faults instead of 16,384, ten times faster on an idle machine, but
  // when memory is short the kernel compacts for them and a read takes half a second.)
  head.bytes.reset(static_cast<uint8_t *>(std::malloc(std::max<size_t>(want, 1))));
  if (!head.bytes) {
    close(fd);
    head.error = ENOMEM;
    return head;
  }
  head.error = read_until(fd, reinterpret_cast<char *>(head.bytes.get()), want, head.length);
  close(fd);
  return head;
}

std::string read_error_text(int error) {
  return error == NOT_REGULAR_FILE ? "not a regular file" : std::strerror(error);
}

}
