// A project's ignore rules as the scanner threads and the main thread share them: the rules outside
// the folders (the repository's "info/exclude", the user's excludes file), one rule set per folder
// that has a ".gitignore", a ".ignore" or a ".git", and the chain of rule sets that applies to one
// folder.
//
// Paths are relative to the top of the work tree that holds the project (the project root's own
// path below it, `Base_Rules::prefix`, comes first); without a repository they are relative to the
// project root. The top is the empty path.
//
// Published rule sets never change. A replaced one is retired, not freed, until the `Rules` is
// destroyed, so a chain built under the shared lock stays valid after the lock is released.
#pragma once
#include "project/ignore_list.h"

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace project {

struct Dir_Rules {
  std::string path;  // the folder; the `base` of both lists, so the record never moves
  Ignore_List gitignore;
  Ignore_List ignore;
  bool repo_root = false;  // the folder holds ".git": the top of a nested repository

  Dir_Rules() = default;
  Dir_Rules(const Dir_Rules &) = delete;
  Dir_Rules &operator=(const Dir_Rules &) = delete;
};

struct Base_Rules {
  std::string prefix;  // the project root below the top of the work tree, with a trailing '/'
  bool ignore_case = false;
  Ignore_List exclude;      // the repository's "info/exclude"
  std::string info_folder;  // the folder that holds it, watched for its changes; empty without a repository
  Ignore_List global;       // the user's excludes file
};

struct Path_Hash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Rules {
  mutable std::shared_mutex lock;  // guards `base` and `dirs`
  const Base_Rules *base = nullptr;
  std::unordered_map<std::string, const Dir_Rules *, Path_Hash, std::equal_to<>> dirs;
  // Every record ever published, current and retired alike; freed with the `Rules`.
  std::vector<std::unique_ptr<Dir_Rules>> all_dirs;
  std::vector<std::unique_ptr<Base_Rules>> all_bases;
};

// The rule sets that apply to one folder, from the top down to the folder, only those that exist.
struct Chain {
  const Base_Rules *base = nullptr;
  std::vector<const Dir_Rules *> dirs;
};

// What the main thread keeps to ask about files and folders it creates itself.
struct Main_Chain {
  Chain chain;
  std::string path;
};

// Reads and parses the folder's ignore files outside the lock (links, FIFOs, devices and oversized
// files count as absent), then publishes them. An unchanged rule set keeps its record; a folder
// that no longer has any of the three loses its entry.
void rules_refresh_dir(Rules &rules, std::string_view rel_path, std::string_view abs_path, bool has_gitignore,
                       bool has_ignore, bool repo_root);

// Publishes a new base rule set, retiring the one before.
void rules_publish_base(Rules &rules, std::unique_ptr<Base_Rules> base);

void chain_build(const Rules &rules, std::string_view dir_path, Chain &chain);

// Calls `visit` with the top (the empty path), each folder on the way down and `dir_path` itself.
template <class Visit> void each_folder_down(std::string_view dir_path, Visit &&visit) {
  visit(std::string_view());
  for (size_t i = 0; i < dir_path.size(); i++)
    if (dir_path[i] == '/')
      visit(dir_path.substr(0, i));
  if (!dir_path.empty())
    visit(dir_path);
}

// Whether `path` (a child of the chain's folder, its name starting at `basename_start`) is ignored.
// ".ignore" files outrank every ".gitignore", deeper files outrank shallower ones; a nested
// repository is judged by its own ".gitignore" files and the user's excludes file only. `is_dir`
// is true only for a real folder: to the rules, as to git, a link is never one.
bool chain_ignored(const Chain &chain, std::string_view path, size_t basename_start, bool is_dir);

// Main thread: whether a new child `name` of the folder `folder` (relative to the project root) is
// ignored.
bool main_ignored(const Rules &rules, Main_Chain &main, std::string_view folder, std::string_view name, bool is_dir);

}
