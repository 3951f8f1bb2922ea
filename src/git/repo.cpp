/*
 * Works out where a repository's folders are, converts paths between absolute and root-relative
 * form as text, and starts and polls its folder watchers. repo_open fills the Repo that the path
 * functions and repo_watch read. The watchers live in a Repo_Watchers of their own, so
 * repo_destroy does not stop them; that takes repo_unwatch.
 */
#include "git/repo.h"

#include "base/paths.h"

namespace git {

Repo *repo_open(std::string_view folder, Runner *runner) {
  std::optional<base::Repo_Location> found = base::find_repo(folder);
  if (!found)
    return nullptr;
  Repo *repo = new Repo;
  repo->runner = runner;
  repo->root = std::move(found->root);
  repo->git_dir = std::move(found->git_dir);
  repo->common_dir = std::move(found->common_dir);
  return repo;
}

void repo_destroy(Repo *repo) { delete repo; }

std::string_view repo_relative(const Repo &repo, std::string_view path) {
  std::string_view root = repo.root;
  // With the root as "" the tests below also hold for "/": for "/a" the byte at index 0 is the
  // slash, and the slice is "a".
  if (root == "/")
    root = "";
  // The size test comes first, so the index is in range. The slash test keeps out siblings: with
  // root "/w/app", "/w/apple" has "l" at index 6.
  if (path.size() <= root.size() + 1 || path.substr(0, root.size()) != root || path[root.size()] != '/')
    return {};
  std::string_view rest = path.substr(root.size());
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  // A ".." element may lead out of the root again; a slice cannot be cleaned.
  for (std::string_view left = rest; !left.empty();)
    if (base::take_element(left) == "..")
      return {};
  return rest;
}

std::string repo_path(const Repo &repo, std::string_view relative) {
  if (relative.empty())
    return repo.root;
  std::string out = repo.root;
  // The root "/" already ends in the separator; a second one would give "//a".
  if (out != "/")
    out += '/';
  out += relative;
  return out;
}

bool path_within(std::string_view path, std::string_view folder) {
  if (folder == "/")
    return !path.empty() && path[0] == '/';
  // A path shorter than the folder fails the comparison, and an equal one passes on its size, so
  // the index is never out of range.
  return path.substr(0, folder.size()) == folder && (path.size() == folder.size() || path[folder.size()] == '/');
}

namespace {

Repo_Watchers start_both(const Repo &repo, auto start) {
  Repo_Watchers w;
  w.root = start(repo.root);
  // A common folder inside the work tree is already watched with it.
  if (!path_within(repo.common_dir, repo.root))
    w.common = start(repo.common_dir);
  return w;
}

}

Repo_Watchers repo_watch(const Repo &repo, platform::Platform_Window *window) {
  return start_both(repo, [&](const std::string &folder) { return platform::watch_tree(folder, window); });
}

Repo_Watchers repo_watch(const Repo &repo, platform::Watch_Notify notify, void *data) {
  return start_both(repo, [&](const std::string &folder) { return platform::watch_tree(folder, notify, data); });
}

void repo_unwatch(Repo_Watchers &watchers) {
  platform::watch_stop(watchers.root);
  platform::watch_stop(watchers.common);
  watchers = {};
}

bool repo_watch_take(Repo_Watchers &watchers) {
  // Both flags are read before they are combined: "||" on the calls themselves would skip the
  // second when the first is true, and its flag would stay set for the next call.
  bool root = platform::watch_take(watchers.root);
  bool common = platform::watch_take(watchers.common);
  return root || common;
}

}
