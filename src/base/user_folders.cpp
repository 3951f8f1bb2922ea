/*
 * Finds per-user folders from the environment first and the user database last, and returns them
 * as plain text without creating or checking them.
 */
#include "base/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace base {

static std::string env(const char *name) {
  const char *v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string home_folder() {
  if (std::string home = env("HOME"); !home.empty())
    return home;
  std::vector<char> scratch(16384);
  passwd pw, *found = nullptr;
  // A user without an entry gives 0 with `found` null, so both are tested. The entry's strings
  // live in `scratch`; the return copies the path out.
  if (getpwuid_r(getuid(), &pw, scratch.data(), scratch.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

std::string user_folder(const char *xdg_var, const char *home_relative) {
  if (std::string dir = env("ORVEX_CONFIG_DIR"); !dir.empty())
    return dir;
  // The base-directory rules ignore a relative value.
  if (std::string xdg = env(xdg_var); !xdg.empty() && xdg[0] == '/')
    return xdg + "/orvex";
  std::string home = home_folder();
  if (home.empty())
    return {};
  return home + "/" + home_relative + "/orvex";
}

}
