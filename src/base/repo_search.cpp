/*
 * Walks from a folder towards "/" and stops at the first one whose git folder holds a regular
 * HEAD. The search settles the work tree first, then its git folder, then the shared folder, and a
 * relative pointer is resolved against the folder found just before it. Nothing is kept between
 * calls, but a relative start depends on the process's working folder.
 */
#include "base/repo_search.h"

#include "base/ascii.h"
#include "base/paths.h"
#include "base/read_file.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

namespace {

// A ".git" file or "commondir" holds one path: anything longer is not one of git's.
constexpr size_t MAX_POINTER_FILE_BYTES = size_t(1) << 20;

bool is_folder_at(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_at(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A repository's own small files are read without blocking and only when regular (a cloned work
// tree may hold a FIFO named ".git"); links are followed, as git follows them.
bool read_pointer_file(const std::string &path, std::string &out) {
  return read_regular_file(path, MAX_POINTER_FILE_BYTES, true, out) == 0 && out.size() <= MAX_POINTER_FILE_BYTES;
}

std::optional<std::string> git_dir_at(const std::string &folder) {
  std::string dot_git = path_in(folder, ".git");
  if (is_folder_at(dot_git))
    return dot_git;
  return read_gitdir_file(dot_git, folder);
}

}

std::string resolve_path(std::string_view path, std::string_view folder) {
  if (!path.empty() && path[0] == '/')
    return lexical_clean(path);
  return lexical_clean(path_in(folder, path));
}

std::optional<std::string> read_gitdir_file(std::string_view file, std::string_view folder) {
  std::string text;
  if (!read_pointer_file(std::string(file), text))
    return std::nullopt;
  std::string_view content = trim_ascii_space(text);
  if (content.size() < 7 || content.substr(0, 7) != "gitdir:")
    return std::nullopt;
  // In "/src/a", the text "gitdir: ../.git/worktrees/a" gives "/src/.git/worktrees/a".
  return resolve_path(trim_ascii_space(content.substr(7)), folder);
}

std::optional<Repo_Location> find_repo(std::string_view folder) {
  std::string dir;
  if (folder.empty() || folder[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
      return std::nullopt;
    dir = resolve_path(folder, cwd);
  } else {
    dir = lexical_clean(folder);
  }
  for (;;) {
    std::optional<std::string> git_dir = git_dir_at(dir);
    // A git folder without HEAD does not end the search: the walk goes on to the parent, so a
    // stray ".git" cannot hide the repository around it.
    if (git_dir && is_regular_at(path_in(*git_dir, "HEAD"))) {
      Repo_Location repo;
      repo.root = dir;
      repo.git_dir = std::move(*git_dir);
      std::string common;
      if (read_pointer_file(path_in(repo.git_dir, "commondir"), common))
        repo.common_dir = resolve_path(trim_ascii_space(common), repo.git_dir);
      else
        repo.common_dir = repo.git_dir;
      return repo;
    }
    // Tested before the step up, as the parent of "/" comes out as "/" again and the loop would
    // never end.
    if (dir == "/")
      return std::nullopt;
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos)
      return std::nullopt;
    // "/src/a" becomes "/src"; for "/src" the slash is at 0, where the plain cut would leave an
    // empty path.
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
}

}
