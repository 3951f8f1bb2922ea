// The per-user folder rule: the override replaces every folder, an XDG variable counts only when it
// is absolute, and the home folder's default follows.
#include "base/user_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Puts an environment variable back when the scope ends, since setenv changes the whole process
// and would leak into later tests. The value is copied because a later setenv may invalidate the
// pointer getenv returned; name is only borrowed, so it must outlive the guard.
struct Saved_Env {
  const char *name;
  std::string value;
  bool set;
  explicit Saved_Env(const char *n) : name(n), set(std::getenv(n) != nullptr) {
    if (set)
      value = std::getenv(n);
  }
  // An unset variable is removed again, because restoring it as an empty string would be a
  // different state.
  ~Saved_Env() { set ? setenv(name, value.c_str(), 1) : unsetenv(name); }
};

TEST(User_Folders, OverrideThenAbsoluteXdgThenHome) {
  Saved_Env a("ORVEX_CONFIG_DIR"), b("XDG_CONFIG_HOME"), c("HOME");
  struct Case {
    const char *what;
    const char *override_dir;  // null: unset
    const char *xdg;
    const char *expected;
  };
  const Case cases[] = {
      {"the override replaces everything", "/cfg", "/xdg", "/cfg"},
      {"an empty override counts as unset", "", "/xdg", "/xdg/orvex"},
      {"an absolute XDG folder", nullptr, "/xdg", "/xdg/orvex"},
      {"a relative XDG folder is ignored", nullptr, "rel", "/home/someone/.config/orvex"},
      {"no XDG folder", nullptr, nullptr, "/home/someone/.config/orvex"},
  };
  setenv("HOME", "/home/someone", 1);
  for (const Case &k : cases) {
    // Both variables are written or removed in each case, so nothing carries over from the case
    // before.
    k.override_dir ? setenv("ORVEX_CONFIG_DIR", k.override_dir, 1) : unsetenv("ORVEX_CONFIG_DIR");
    k.xdg ? setenv("XDG_CONFIG_HOME", k.xdg, 1) : unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(base::user_folder("XDG_CONFIG_HOME", ".config"), k.expected) << k.what;
  }
}

}
