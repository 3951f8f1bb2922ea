/*
 * Climbs from a folder towards "/" until it meets a ".git" that leads to a usable git folder. Each
 * step tests ".git" as a folder first and as a "gitdir:" file second, then asks for a regular
 * "HEAD"; when either test fails, the climb goes on. Once a repository is accepted, its
 * "commondir" file, if there is one, decides the shared folder. Nothing is kept between calls.
 */
#include "project/repo.h"

#include "base/ascii.h"
#include "base/paths.h"
#include "project/rule_file.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace project {

namespace {

bool is_folder(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> git_dir_at(const std::string &folder) {
  std::string dot_git = path_in(folder, ".git");
  // stat follows links, so a ".git" link to a folder counts, while a link to a ".git" file is
  // refused by the read below.
  if (is_folder(dot_git))
    return dot_git;
  return read_gitdir_file(dot_git, folder);
}

}

std::string resolve_git_path(std::string_view path, std::string_view base) {
  if (!path.empty() && path[0] == '/')
    return base::lexical_clean(path);
  return base::lexical_clean(path_in(base, path));
}

std::optional<std::string> read_gitdir_file(std::string_view file, std::string_view folder) {
  std::string text;
  if (!read_rule_file(file, Links::Refuse, text))
    return std::nullopt;
  std::string_view content = base::trim_ascii_space(text);
  if (content.substr(0, 7) != "gitdir:")
    return std::nullopt;
  return resolve_git_path(base::trim_ascii_space(content.substr(7)), folder);
}

std::optional<Repo_Location> find_repo(std::string_view folder) {
  std::string dir;
  if (folder.empty() || folder[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
      return std::nullopt;
    dir = resolve_git_path(folder, cwd);
  } else {
    dir = base::lexical_clean(folder);
  }
  for (;;) {
    std::optional<std::string> git_dir = git_dir_at(dir);
    if (git_dir && is_regular(path_in(*git_dir, "HEAD"))) {
      Repo_Location repo;
      repo.top = dir;
      repo.git_dir = std::move(*git_dir);
      std::string common;
      if (read_rule_file(path_in(repo.git_dir, "commondir"), Links::Refuse, common))
        repo.common_dir = resolve_git_path(base::trim_ascii_space(common), repo.git_dir);
      else
        repo.common_dir = repo.git_dir;
      return repo;
    }
    if (dir == "/")
      return std::nullopt;
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos)
      return std::nullopt;
    // From "/a/b" this gives "/a", then "/". Cutting at slash 0 would leave an empty string, which
    // the test for "/" above would miss.
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
}

}
