// The path procedures that make two ways of writing one file's path compare equal, and the offer
// to create a file that is not there.
#include "app/workspace/workspace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/paths.h"
#include "platform/dialogs.h"

namespace app {

namespace {

// The real path when the path exists (links resolved), else nothing.
bool real_path(const std::string &path, std::string &out) {
  char buffer[PATH_MAX];
  if (!realpath(path.empty() ? "." : path.c_str(), buffer))
    return false;
  out = buffer;
  return true;
}

}

std::string real_path(std::string_view path) {
  std::string given(path), out;
  return real_path(given, out) ? out : given;
}

std::string clean_path(std::string_view path) {
  std::string given(path), out;
  if (real_path(given, out))
    return out;
  std::string absolute = given;
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[PATH_MAX];
    std::string base = getcwd(cwd, sizeof cwd) ? cwd : "";
    absolute = base + "/" + given;
  }
  std::string cleaned = base::lexical_clean(absolute);
  // The longest part that exists, resolved, then the rest as written.
  for (size_t slash = cleaned.rfind('/'); slash != std::string::npos && slash > 0;
       slash = cleaned.rfind('/', slash - 1)) {
    if (real_path(cleaned.substr(0, slash), out))
      return out + cleaned.substr(slash);
  }
  return cleaned;
}

bool path_under(std::string_view path, std::string_view folder) {
  if (path == folder)
    return true;
  return path.size() > folder.size() && path[folder.size()] == '/' && path.substr(0, folder.size()) == folder;
}

bool offer_to_create(App_Window *w, std::string_view path) {
  std::string p(path);
  struct stat st;
  if (stat(p.c_str(), &st) == 0)
    return true;
  const int error = errno;
  for (const Document *doc : w->workspace.documents)
    if (doc->path == path)
      return true;
  std::string name = element_or_dot(path);
  // A link that leads back to itself exists and cannot be opened: creating a file through it is no
  // remedy.
  if (error == ELOOP) {
    platform::alert("Unable to open '" + name + "'",
                    "The editor could not be opened because the file is a symbolic link that leads back to itself "
                    "(a link loop).");
    return false;
  }
  if (!platform::confirm("Unable to open '" + name + "'",
                         "The editor could not be opened because the file was not found.", "Create File", "Cancel",
                         true))
    return false;
  int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    platform::alert("Could not create '" + name + "'", std::strerror(errno));
    return false;
  }
  ::close(fd);
  return true;
}

}
