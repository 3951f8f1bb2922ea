// Loading the rules that do not live in the project's folders: the repository's "info/exclude" and
// the user's excludes file, with core.excludesFile and core.ignoreCase from git's configuration
// files, and the ignore files of the folders between the top of the work tree and the project root.
#pragma once
#include "project/git_config.h"
#include "project/rules.h"

#include <string>
#include <string_view>

namespace project {

// What the project recorded when it was opened.
struct Base_Inputs {
  std::string_view root;             // absolute project root
  std::string_view home;             // HOME, empty when unset
  std::string_view xdg_config_home;  // XDG_CONFIG_HOME, empty when unset
};

// Runs on a scanner thread: reads and parses without the lock, then publishes the new base (the
// previous one is retired) and refreshes the folders from the top of the work tree down to the
// project root.
void rules_load_base(Rules &rules, const Base_Inputs &inputs);

}
