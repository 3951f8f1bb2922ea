// Finding the git repository that holds a folder, without running git. One search serves both the
// project's ignore rules and the window's git state, so that they agree on the work tree and on the
// folder whose "config" and "info/exclude" count. It lives here, below both, because neither of
// them may pull in the other's dependencies.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct Repo_Location {
  std::string root;        // the work tree: the folder in which ".git" was found
  std::string git_dir;     // its ".git" folder, or the folder a ".git" file names
  std::string common_dir;  // the folder "commondir" names (shared by linked work trees), else git_dir
};

// `path` joined to `folder` with "/" when it is empty or relative, then cleaned lexically (see
// lexical_clean): absolute whenever `folder` is.
std::string resolve_path(std::string_view path, std::string_view folder);

// The git folder a ".git" file names: its whole text, trimmed, must begin with "gitdir:"; the rest,
// trimmed, is resolved against `folder`, the folder holding the file. Nothing for any other content
// or a file that is not a regular one.
std::optional<std::string> read_gitdir_file(std::string_view file, std::string_view folder);

// The repository holding `folder` (made absolute against the working folder when relative): the
// nearest folder, up to and including "/", whose ".git" is a folder or names one, and whose git
// folder holds a regular "HEAD". All three paths are absolute and clean, without a trailing "/".
std::optional<Repo_Location> find_repo(std::string_view folder);

}
