#include "project/base_rules.h"

#include "base/paths.h"
#include "base/repo_search.h"
#include "project/rule_file.h"

#include <sys/stat.h>

namespace project {

namespace {

// A rule file counts as present only as a regular file, not through a link.
bool has_rule_file(std::string_view folder, std::string_view name) {
  struct stat st;
  return lstat(path_in(folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Ignore_List list_from(std::string_view path, Links links, bool ignore_case) {
  std::string text;
  read_rule_file(path, links, text);
  return ignore_list_parse(std::move(text), std::string_view(), ignore_case);
}

}

void rules_load_base(Rules &rules, const Base_Inputs &inputs) {
  std::string root = base::lexical_clean(inputs.root);
  std::optional<base::Repo_Location> repo = base::find_repo(root);
  std::string config_folder =
      !inputs.xdg_config_home.empty() ? std::string(inputs.xdg_config_home) : path_in(inputs.home, ".config");
  Git_Config config;
  // The user's own files may well be links (dotfile managers make them so); the repository's may not.
  read_git_config(config, path_in(config_folder, "git/config"), true);
  read_git_config(config, path_in(inputs.home, ".gitconfig"), true);
  if (repo)
    read_git_config(config, path_in(repo->common_dir, "config"), false);

  auto fresh = std::make_unique<Base_Rules>();
  std::string_view below;  // the project root below the top, without slashes around it
  if (repo && root != repo->root) {
    below = std::string_view(root).substr(repo->root == "/" ? 1 : repo->root.size() + 1);
    fresh->prefix = std::string(below) + "/";
  }
  fresh->ignore_case = config.ignore_case;
  std::string excludes;
  if (!config.excludes_file.empty()) {
    excludes = config.excludes_file;
    if (excludes.compare(0, 2, "~/") == 0)
      excludes = std::string(inputs.home) + excludes.substr(1);
  } else {
    excludes = path_in(config_folder, "git/ignore");
  }
  fresh->global = list_from(excludes, Links::Follow, config.ignore_case);
  if (repo)
    fresh->info_folder = path_in(repo->common_dir, "info");
  if (repo)
    fresh->exclude = list_from(path_in(repo->common_dir, "info/exclude"), Links::Refuse, config.ignore_case);
  rules_publish_base(rules, std::move(fresh));

  if (!repo)
    return;
  // The folders between the top and the project root: their rules apply to the whole project.
  each_folder_down(below, [&](std::string_view rel) {
    std::string abs = rel.empty() ? repo->root : path_in(repo->root, rel);
    rules_refresh_dir(rules, rel, abs, has_rule_file(abs, ".gitignore"), has_rule_file(abs, ".ignore"), false);
  });
}

}
