// What the project's scanner does with the ignore rules, reduced to the rules: list each folder,
// refresh its rule set, ask about each entry, and leave ignored folders unlisted. Every path below
// an ignored folder counts as ignored. The comparison tests hold this against the reference tools.
#pragma once
#include "project/base_rules.h"
#include "project/rules.h"

#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

namespace project_test {

struct Scan_Result {
  std::map<std::string, bool> ignored;  // path relative to the project root → ignored
  std::map<std::string, bool> is_dir;
};

inline std::vector<std::pair<std::string, bool>> list_folder(const std::string &abs) {
  std::vector<std::pair<std::string, bool>> entries;
  DIR *d = opendir(abs.c_str());
  if (!d)
    return entries;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    struct stat st;
    bool dir = lstat((abs + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    entries.emplace_back(name, dir);
  }
  closedir(d);
  return entries;
}

inline void mark_all(const std::string &abs, const std::string &rel, Scan_Result &out) {
  for (auto &[name, dir] : list_folder(abs)) {
    std::string path = rel + "/" + name;
    out.ignored[path] = true;
    out.is_dir[path] = dir;
    if (dir)
      mark_all(abs + "/" + name, path, out);
  }
}

// `rel` is relative to the project root, `prefix` the base rules' prefix.
inline void scan_folder(project::Rules &rules, project::Chain &chain, const std::string &abs, const std::string &rel,
                        Scan_Result &out) {
  const std::string prefix = rules.base ? rules.base->prefix : std::string();
  std::string repo_rel = rel.empty() ? prefix.substr(0, prefix.empty() ? 0 : prefix.size() - 1) : prefix + rel;
  auto entries = list_folder(abs);
  bool has_gitignore = false, has_ignore = false, has_git = false;
  for (auto &[name, dir] : entries) {
    has_gitignore |= name == ".gitignore";
    has_ignore |= name == ".ignore";
    has_git |= name == ".git";
  }
  project::rules_refresh_dir(rules, repo_rel, abs, has_gitignore, has_ignore, has_git);
  project::chain_build(rules, repo_rel, chain);
  std::vector<std::pair<std::string, std::string>> folders;
  for (auto &[name, dir] : entries) {
    if (name == ".git")
      continue;
    std::string path = repo_rel.empty() ? name : repo_rel + "/" + name;
    bool ignored = project::chain_ignored(chain, path, path.size() - name.size(), dir);
    std::string mine = rel.empty() ? name : rel + "/" + name;
    out.ignored[mine] = ignored;
    out.is_dir[mine] = dir;
    if (dir && ignored)
      mark_all(abs + "/" + name, mine, out);
    else if (dir)
      folders.emplace_back(abs + "/" + name, mine);
  }
  for (auto &[child_abs, child_rel] : folders) scan_folder(rules, chain, child_abs, child_rel, out);
}

inline Scan_Result scan_project(const std::string &root, std::string_view home, std::string_view xdg) {
  project::Rules rules;
  project::rules_load_base(rules, {root, home, xdg});
  project::Chain chain;
  Scan_Result out;
  scan_folder(rules, chain, root, "", out);
  return out;
}

}
