#include "project/rule_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace project {

bool read_rule_file(std::string_view path, Links links, std::string &out) {
  out.clear();
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (links == Links::Refuse)
    flags |= O_NOFOLLOW;
  int fd = open(std::string(path).c_str(), flags);
  if (fd < 0)
    return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= MAX_RULE_FILE_BYTES;
  if (ok) {
    // One byte past the bound tells a file that grew since the fstat from one that ends there.
    out.resize(size_t(st.st_size) + 1);
    size_t done = 0;
    while (done < out.size()) {
      ssize_t got = read(fd, out.data() + done, out.size() - done);
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0) {
        ok = false;
        break;
      }
      if (got == 0)
        break;
      done += size_t(got);
      if (done == out.size() && done <= MAX_RULE_FILE_BYTES)
        out.resize(std::min(out.size() * 2, MAX_RULE_FILE_BYTES + 1));
    }
    if (done > MAX_RULE_FILE_BYTES)
      ok = false;
    out.resize(ok ? done : 0);
  }
  close(fd);
  return ok;
}

}
