// Seeded random trees for the comparison tests: folders first (each below an earlier one or at the
// top), then files in them, with names from the caller's generator.
#pragma once
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace project_test {

struct Seeded {
  std::mt19937 rng;
  explicit Seeded(unsigned seed) : rng(seed) {}
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
  bool chance(int percent) { return int(pick(100)) < percent; }
};

struct Random_Tree {
  std::vector<std::string> folders, files;  // relative to the top
  std::vector<std::string> names;           // every name used, repeated ones included

  // The folders or the files below `folder`, relative to it.
  std::vector<std::string> below(Seeded &s, const std::string &folder) const {
    std::vector<std::string> under;
    for (const std::string &p : s.chance(50) ? folders : files)
      if (folder.empty() || p.rfind(folder + "/", 0) == 0)
        under.push_back(folder.empty() ? p : p.substr(folder.size() + 1));
    return under;
  }
};

// `top` is relative to `tmp`; names come from `name()`, and half of the files reuse a name.
template <class Name>
void grow_tree(Seeded &s, Random_Tree &t, const test_support::Temp_Dir &tmp, const std::string &top,
               size_t folder_count, size_t file_count, size_t max_depth, Name &&name) {
  for (size_t i = 0; i < folder_count; i++) {
    std::string parent = t.folders.empty() || s.chance(30) ? "" : t.folders[s.pick(t.folders.size())];
    if (size_t(std::count(parent.begin(), parent.end(), '/')) + 1 >= max_depth)
      parent = "";
    std::string n = name();
    t.names.push_back(n);
    std::string path = parent.empty() ? n : parent + "/" + n;
    if (std::find(t.folders.begin(), t.folders.end(), path) == t.folders.end())
      t.folders.push_back(path);
  }
  for (const std::string &d : t.folders) std::filesystem::create_directories(tmp.path / top / d);
  for (size_t i = 0; i < file_count; i++) {
    std::string folder = s.chance(20) ? "" : t.folders[s.pick(t.folders.size())];
    std::string n = s.chance(50) ? t.names[s.pick(t.names.size())] : name();
    std::string path = folder.empty() ? n : folder + "/" + n;
    if (std::filesystem::exists(tmp.path / top / path))
      continue;
    t.names.push_back(n);
    t.files.push_back(path);
    tmp.write(top + "/" + path, "x");
  }
}

}
