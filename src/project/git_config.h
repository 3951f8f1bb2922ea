// The two settings of git's configuration that decide what is ignored, read straight from the
// configuration files (no git program runs).
#pragma once
#include <string>
#include <string_view>

namespace project {

struct Git_Config {
  std::string excludes_file;  // core.excludesFile; empty when never set
  bool ignore_case = false;   // core.ignoreCase
};

// Reads one file into `config`; later reads override earlier ones. A missing, unreadable or
// oversized file changes nothing. Include directives are not followed. `follow_links` says whether the
// file may be a symbolic link (the user's own files may, a repository's "config" may not).
void read_git_config(Git_Config &config, std::string_view path, bool follow_links);

// Reads configuration text (what read_git_config does with a file's content).
void parse_git_config(Git_Config &config, std::string_view text);

}
