// Finding the git repository that holds a folder, without running git: the one discovery both the
// ignore rules and the window's git state use, so that they agree on the work tree and on the
// folder whose "config" and "info/exclude" count.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace project {

struct Repo_Location {
  std::string top;        // the work tree: the folder in which ".git" was found
  std::string git_dir;    // its ".git" folder, or the folder a ".git" file names
  std::string common_dir; // the folder "commondir" names (shared by linked work trees), else git_dir
};

// `path` joined to `base` when it is empty or relative, then cleaned lexically; always absolute.
std::string resolve_git_path(std::string_view path, std::string_view base);

// The git folder a ".git" file names ("gitdir: PATH", resolved against `folder`), or nothing.
std::optional<std::string> read_gitdir_file(std::string_view file, std::string_view folder);

// The repository holding `folder` (made absolute against the working directory when relative): the
// nearest folder, up to and including "/", whose ".git" is a folder or names one, and whose git
// folder holds a regular "HEAD". All three paths are absolute and clean.
std::optional<Repo_Location> find_repo(std::string_view folder);

}
