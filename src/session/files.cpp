/*
 * Creates folder chains and loads whole files, with the return value as the sole sign of failure.
 */
#include "session/files.h"

#include "base/read_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace session {

bool make_folders(const std::string &path) {
  // "/a/b" makes "/a", then "/a/b"; results are ignored because mkdir also fails on existing
  // folders.
  for (size_t i = 1; i <= path.size(); i++)
    if (i == path.size() || path[i] == '/')
      mkdir(path.substr(0, i).c_str(), 0700);
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::vector<char>> read_file(std::string_view path) {
  std::vector<char> bytes;
  if (base::read_file(path, bytes) != 0)
    return std::nullopt;
  return bytes;
}

}
