/*
 * Decides which NAME=value entries a terminal's program starts with: term_env makes the overrides,
 * and build_env puts them after the inherited entries they do not replace.
 */
#include "pty/environment.h"

#include "pty/shell.h"

#include <algorithm>

namespace pty {

Term_Env term_env(const char *const *environment) {
  Term_Env t;
  t.type = TERMINAL_TYPE;
  t.overrides = {"TERM=" + t.type, "COLORTERM=truecolor", "TERM_PROGRAM=orvex"};
  if (!find_env(environment, "LANG") && !find_env(environment, "LC_ALL") && !find_env(environment, "LC_CTYPE"))
    t.overrides.push_back(std::string("LANG=") + DEFAULT_LOCALE);
  return t;
}

std::string_view env_key(std::string_view entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> build_env(const char *const *environment, const std::vector<std::string> &overrides) {
  std::vector<std::string> out;
  for (const char *const *e = environment; e && *e; e++) {
    const std::string_view key = env_key(*e);
    const bool replaced =
        std::any_of(overrides.begin(), overrides.end(), [&](const std::string &o) { return env_key(o) == key; });
    // An inherited TERM=dumb has the same key as the TERM override and is dropped; left in, it
    // would come first, and find_env returns the first entry of a name.
    if (!replaced)
      out.emplace_back(*e);
  }
  out.insert(out.end(), overrides.begin(), overrides.end());
  return out;
}

}
