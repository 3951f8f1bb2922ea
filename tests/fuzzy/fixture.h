// What ranking tests and benchmarks share: a generated project tree as a list of '/'-separated
// paths (nested folders and file names made of the words, separators and extensions real code bases
// use), and a wake procedure that lets a caller wait for a ranker's publication.
#pragma once
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/waker.h"

namespace fuzzy_test {

inline std::vector<std::string> make_paths(size_t count, uint32_t seed) {
  static const char *const WORDS[] = {
      "src",     "lib",      "core",   "util",     "test",   "tests",  "main",        "app",    "view",   "model",
      "search",  "query",    "index",  "buffer",   "text",   "editor", "render",      "frame",  "window", "input",
      "config",  "settings", "parse",  "token",    "syntax", "tree",   "node",        "file",   "path",   "project",
      "git",     "diff",     "font",   "glyph",    "layout", "theme",  "color",       "icon",   "panel",  "menu",
      "command", "palette",  "quick",  "open",     "fuzzy",  "rank",   "score",       "match",  "glob",   "regex",
      "scanner", "worker",   "pool",   "thread",   "event",  "watch",  "server",      "client", "proto",  "docs",
      "include", "internal", "common", "platform", "linux",  "vendor", "third_party", "build",  "tools"};
  static const char *const EXTENSIONS[] = {".c",  ".h",  ".cpp",  ".hpp",  ".rs",  ".go",    ".py", ".ts",
                                           ".js", ".md", ".json", ".toml", ".txt", ".cmake", ".sh", ".yml"};
  constexpr size_t W = sizeof WORDS / sizeof *WORDS, E = sizeof EXTENSIONS / sizeof *EXTENSIONS;
  std::mt19937 rng(seed);
  auto word = [&] { return std::string(WORDS[rng() % W]); };
  // Folders first, each below an earlier one, so the tree has real depth and shared prefixes.
  std::vector<std::string> folders{""};
  const size_t folder_count = count / 12 + 1;
  while (folders.size() < folder_count) {
    const std::string &parent = folders[rng() % folders.size()];
    if (std::count(parent.begin(), parent.end(), '/') >= 7)
      continue;
    std::string name = word();
    if (rng() % 4 == 0)
      name += (rng() % 2 ? "_" : "-") + word();
    folders.push_back(parent + name + "/");
  }
  std::vector<std::string> paths;
  paths.reserve(count);
  while (paths.size() < count) {
    std::string name = word();
    switch (rng() % 4) {
    case 0: name += "_" + word(); break;
    case 1: {
      std::string second = word();
      second[0] = char(second[0] - 32);
      name[0] = char(name[0] - 32);
      name += second;
      break;
    }
    case 2: name += "-" + word(); break;
    default: break;
    }
    if (rng() % 8 == 0)
      name += std::to_string(rng() % 100);
    paths.push_back(folders[rng() % folders.size()] + name + EXTENSIONS[rng() % E]);
  }
  return paths;
}

using test_support::Waker;

inline std::vector<std::string_view> views(const std::vector<std::string> &paths) {
  return std::vector<std::string_view>(paths.begin(), paths.end());
}

}
