/*
 * Loads, publishes and applies the ignore rules. A refresh parses a folder's files without the
 * lock, then swaps one pointer under it; chain_build copies the pointers that matter to one
 * folder, and chain_ignored walks that copy with no lock at all. Since a chain is a snapshot, a
 * folder's rules must be refreshed before the chain that judges its children is built.
 */
#include "project/rules.h"

#include "project/rule_file.h"

#include <mutex>

namespace project {

namespace {

std::string read_ignore_file(std::string_view folder, std::string_view name) {
  std::string text;
  read_rule_file(path_in(folder, name), Links::Refuse, text);
  return text;
}

// Compares the source texts, and also the case setting, because the same ".gitignore" text matches
// differently once `ignore_case` changes.
bool same_rules(const Dir_Rules &a, const Dir_Rules &b) {
  return a.repo_root == b.repo_root && a.gitignore.ignore_case == b.gitignore.ignore_case &&
         a.gitignore.source == b.gitignore.source && a.ignore.source == b.ignore.source;
}

Ignore_Verdict verdict_of(const Ignore_List &list, std::string_view path, size_t basename_start, bool is_dir) {
  if (list.rules.empty())
    return Ignore_Verdict::Undecided;
  return ignore_list_match(list, path, basename_start, is_dir);
}

}

void rules_refresh_dir(Rules &rules, std::string_view rel_path, std::string_view abs_path, bool has_gitignore,
                       bool has_ignore, bool repo_root) {
  std::unique_ptr<Dir_Rules> fresh;
  if (has_gitignore || has_ignore || repo_root) {
    bool ignore_case = false;
    {
      std::shared_lock read(rules.lock);
      if (rules.base)
        ignore_case = rules.base->ignore_case;
    }
    fresh = std::make_unique<Dir_Rules>();
    fresh->path = rel_path;
    fresh->repo_root = repo_root;
    // Taken from the record's own copy of the path: `rel_path` belongs to the caller, and the
    // scanner reuses that buffer for its next job.
    std::string_view base = fresh->path;
    fresh->gitignore =
        ignore_list_parse(has_gitignore ? read_ignore_file(abs_path, ".gitignore") : std::string(), base, ignore_case);
    fresh->ignore = ignore_list_parse(has_ignore ? read_ignore_file(abs_path, ".ignore") : std::string(), base, false);
  }
  std::unique_lock write(rules.lock);
  auto it = rules.dirs.find(rel_path);
  if (!fresh) {
    if (it != rules.dirs.end())
      rules.dirs.erase(it);
    return;
  }
  if (it != rules.dirs.end() && same_rules(*it->second, *fresh))
    return;  // chains keep pointing at the old record
  const Dir_Rules *published = fresh.get();
  rules.all_dirs.push_back(std::move(fresh));
  if (it != rules.dirs.end())
    it->second = published;
  else
    rules.dirs.emplace(std::string(rel_path), published);
}

void rules_publish_base(Rules &rules, std::unique_ptr<Base_Rules> base) {
  std::unique_lock write(rules.lock);
  rules.base = base.get();
  rules.all_bases.push_back(std::move(base));
}

void chain_build(const Rules &rules, std::string_view dir_path, Chain &chain) {
  chain.dirs.clear();
  std::shared_lock read(rules.lock);
  chain.base = rules.base;
  each_folder_down(dir_path, [&](std::string_view path) {
    auto it = rules.dirs.find(path);
    if (it != rules.dirs.end())
      chain.dirs.push_back(it->second);
  });
}

bool chain_ignored(const Chain &chain, std::string_view path, size_t basename_start, bool is_dir) {
  // The first list with a verdict decides, and a verdict that keeps the path ends the search just
  // as one that ignores it does. This pass runs over the whole chain first, so even the top's
  // ".ignore" beats the deepest ".gitignore".
  for (size_t i = chain.dirs.size(); i-- > 0;) {
    Ignore_Verdict v = verdict_of(chain.dirs[i]->ignore, path, basename_start, is_dir);
    if (v != Ignore_Verdict::Undecided)
      return v == Ignore_Verdict::Ignored;
  }
  for (size_t i = chain.dirs.size(); i-- > 0;) {
    const Dir_Rules &dir = *chain.dirs[i];
    Ignore_Verdict v = verdict_of(dir.gitignore, path, basename_start, is_dir);
    if (v != Ignore_Verdict::Undecided)
      return v == Ignore_Verdict::Ignored;
    if (dir.repo_root && !dir.path.empty()) {
      // A nested repository: git run there sees the excludes file with paths below its own top,
      // and neither the outer repository's files nor its "info/exclude".
      if (!chain.base)
        return false;
      // The excludes file was matched from the outer top so far, so the nested folder and its '/'
      // are cut off. With dir.path "lib/sub", `below` is 8: "lib/sub/a.o" with its name at 8
      // becomes "a.o" with its name at 0.
      size_t below = dir.path.size() + 1;
      return verdict_of(chain.base->global, path.substr(below), basename_start - below, is_dir) ==
             Ignore_Verdict::Ignored;
    }
  }
  if (!chain.base)
    return false;
  Ignore_Verdict v = verdict_of(chain.base->exclude, path, basename_start, is_dir);
  if (v != Ignore_Verdict::Undecided)
    return v == Ignore_Verdict::Ignored;
  return verdict_of(chain.base->global, path, basename_start, is_dir) == Ignore_Verdict::Ignored;
}

bool main_ignored(const Rules &rules, Main_Chain &main, std::string_view folder, std::string_view name, bool is_dir) {
  main.path.clear();
  {
    // Released before chain_build takes the same lock: a thread must not lock a shared_mutex it
    // already holds.
    std::shared_lock read(rules.lock);
    if (rules.base)
      main.path = rules.base->prefix;
  }
  if (folder.empty()) {
    // Folders are looked up without a trailing '/', so the prefix "sub/proj/" becomes "sub/proj"
    // for the root itself. For the folder "src" the path is "sub/proj/src", and a child "a.c" then
    // starts at 13.
    if (!main.path.empty())
      main.path.pop_back();
  } else {
    main.path += folder;
  }
  chain_build(rules, main.path, main.chain);
  if (!main.path.empty())
    main.path += '/';
  size_t basename_start = main.path.size();
  main.path += name;
  return chain_ignored(main.chain, main.path, basename_start, is_dir);
}

}
