/*
 * Both openers check their text first, then go through spawn_detached, whose result tells only
 * whether the child started, not how it ended. A file is opened by first resolving the application
 * id to a desktop entry's full path, which gio then launches. The environment is read afresh on
 * each call.
 */
#include "platform/opener.h"

#include "platform/spawn.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace platform {

bool spawn_detached(const std::vector<std::string> &args) {
  pid_t pid = -1;
  if (spawn(args, {.search_path = true}, pid) != 0)
    return false;
  try {
    // The pid is captured by value because this call returns while the thread may still be
    // waiting.
    std::thread([pid] {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
  } catch (...) {
    // Without a thread the child stays a zombie until the process ends; it was still opened.
  }
  return true;
}

bool open_url(std::string_view url) {
  bool allowed = url.starts_with("http://") || url.starts_with("https://") || url.starts_with("mailto:");
  // A NUL would end the argument early, so the program would get less than was checked.
  if (!allowed || url.find('\0') != std::string_view::npos)
    return false;
  return spawn_detached({"xdg-open", std::string(url)});
}

std::string desktop_entry(std::string_view app_id) {
  std::string id(app_id);
  if (!id.ends_with(".desktop"))
    id += ".desktop";
  // A slash could lead out of the applications folder. The dot test also refuses an empty id,
  // which is ".desktop" by now.
  if (id.find('/') != std::string::npos || id.starts_with("."))
    return {};
  std::vector<std::string> dirs;
  if (const char *h = std::getenv("XDG_DATA_HOME"); h && *h == '/')
    dirs.push_back(h);
  else if (const char *home = std::getenv("HOME"); home && *home)
    dirs.push_back(std::string(home) + "/.local/share");
  std::string_view rest = "/usr/local/share:/usr/share";
  if (const char *d = std::getenv("XDG_DATA_DIRS"); d && *d)
    rest = d;
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir[0] == '/')
      dirs.emplace_back(dir);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
  }
  // The first match wins, so a user's own entry hides a system one of the same id.
  for (const std::string &dir : dirs) {
    std::string file = dir + "/applications/" + id;
    struct stat st;
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      return file;
  }
  return {};
}

bool open_file_in_app(std::string_view path, std::string_view app_id) {
  std::string entry = desktop_entry(app_id);
  if (entry.empty() || path.find('\0') != std::string_view::npos)
    return false;
  return spawn_detached({"gio", "launch", entry, std::string(path)});
}

}
