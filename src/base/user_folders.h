// Where Orvex keeps its per-user files: one rule for every folder of the XDG base-directory kind,
// so that the settings, the session data and the logs agree on the home folder and on the override.
#pragma once

#include <string>

namespace base {

// The user's home folder: HOME when it is set and not empty, else the user database's entry;
// empty when there is none.
std::string home_folder();

// ORVEX_CONFIG_DIR when it is set and not empty (it replaces every folder of the program); else
// `$XDG_VAR/orvex` when that variable holds an absolute path; else `~/<home_relative>/orvex`.
// Empty when there is no home folder at all.
std::string user_folder(const char *xdg_var, const char *home_relative);

}
