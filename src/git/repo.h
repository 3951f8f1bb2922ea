// The repository of a window: where its work tree, git folder and shared git folder are, found
// without running git, and the moves between absolute paths and paths relative to the work tree
// that every git feature makes. Two folder watchers turn any change of the work tree or of a git
// folder outside it into a status refresh.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "base/repo_search.h"
#include "platform/watch.h"

namespace git {

struct Runner;

struct Repo {
  Runner *runner = nullptr;  // the window's, borrowed
  std::string root;          // the work tree: the folder in which ".git" was found
  std::string git_dir;       // root + "/.git" when that is a folder, else the folder a ".git" file names
  std::string common_dir;    // the folder "commondir" names (shared by linked work trees), else git_dir
};

// The repository holding `folder` (its nearest enclosing folder whose ".git" is a folder or a file
// naming one, and whose git folder holds "HEAD"), or null. Touches only the file system.
Repo *repo_open(std::string_view folder, Runner *runner);
// Frees the repository; null is ignored.
void repo_destroy(Repo *repo);

// The part of `path` after the root and its "/", as a slice of `path`; "" when the path is the
// root itself or does not lie inside it, or when an element of it is "..". Slashes repeated after
// the root or trailing are not part of the slice.
std::string_view repo_relative(const Repo &repo, std::string_view path);
// The root, "/" and `relative`; the root itself for an empty one.
std::string repo_path(const Repo &repo, std::string_view relative);
// `path` joined to `base_folder` when empty or relative, then cleaned lexically.
inline std::string resolve(std::string_view path, std::string_view base_folder) {
  return base::resolve_path(path, base_folder);
}
using base::read_gitdir_file;

// True when `path` is `folder` or lies below it (as text: both clean and absolute).
bool path_within(std::string_view path, std::string_view folder);

// The watchers of a repository: one on the whole work tree, one on the common git folder when it
// lies outside the work tree (a linked work tree, a separate git folder).
struct Repo_Watchers {
  platform::Dir_Watcher *root = nullptr;
  platform::Dir_Watcher *common = nullptr;
};

// Starts both watchers; each wakes `window` (every window when null) after a burst of changes.
Repo_Watchers repo_watch(const Repo &repo, platform::Platform_Window *window);
Repo_Watchers repo_watch(const Repo &repo, platform::Watch_Notify notify, void *data);
// Stops and clears both.
void repo_unwatch(Repo_Watchers &watchers);
// Reads and clears both changed flags (each with one exchange): true when either was set.
bool repo_watch_take(Repo_Watchers &watchers);

}
