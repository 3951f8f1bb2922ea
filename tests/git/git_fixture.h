// The one helper of every git test: fixture repositories under a temporary HOME that no system or
// user configuration reaches (GIT_CONFIG_NOSYSTEM, a config of its own with a user and
// init.defaultBranch=main), fixed dates so that commit ids repeat, and bare remotes reached over
// file://. The environment is set before a runner is made, so its children see the same.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "../support/temp_dir.h"
#include "git/log.h"
#include "git/runner.h"
#include "platform/spawn.h"

namespace git_fixture {

// The pieces of `text` between separators; a last piece without one counts, an empty text gives none.
inline std::vector<std::string> split(const std::string &text, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find(sep, from);
    if (end == std::string::npos)
      end = text.size();
    parts.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return parts;
}

// The text without its trailing line ends.
inline std::string chomp(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Runs `git -c core.quotepath=off ARGS...` in `folder` with the runner's child environment, its
// output on /dev/null, and waits: git alone, for benchmarks to compare with.
inline void run_git_quietly(const git::Runner &runner, const std::string &folder,
                            const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"git", "-c", "core.quotepath=off"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = git::child_environment(runner);
  platform::Spawn_Options o;
  o.search_path = true;
  o.quiet_stdout = true;
  o.quiet_stderr = true;
  o.folder = folder;
  o.environment = &env;
  pid_t pid;
  if (platform::spawn(argv, o, pid) == 0)
    waitpid(pid, nullptr, 0);
}

struct Home {
  test_support::Temp_Dir dir;
  std::string home;
  std::vector<std::pair<std::string, std::string>> saved;  // the environment before, restored after

  Home() {
    home = dir / "home";
    dir.write("home/.gitconfig",
              "[user]\n\tname = Fixture User\n\temail = fixture@example.com\n"
              "[init]\n\tdefaultBranch = main\n[protocol \"file\"]\n\tallow = always\n");
    set("HOME", home);
    set("XDG_CONFIG_HOME", home + "/.config");
    set("GIT_CONFIG_NOSYSTEM", "1");
    set("GIT_AUTHOR_DATE", "2024-01-02T03:04:05Z");
    set("GIT_COMMITTER_DATE", "2024-01-02T03:04:05Z");
  }
  ~Home() {
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
      if (it->second == "\x01unset")
        unsetenv(it->first.c_str());
      else
        setenv(it->first.c_str(), it->second.c_str(), 1);
  }
  void set(const std::string &name, const std::string &value) {
    const char *old = getenv(name.c_str());
    saved.emplace_back(name, old ? old : "\x01unset");
    setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string &name) {
    const char *old = getenv(name.c_str());
    saved.emplace_back(name, old ? old : "\x01unset");
    unsetenv(name.c_str());
  }

  // Runs a shell command in `folder` (the fixtures' own setup, never the code under test);
  // returns its exit status.
  static int sh(const std::string &folder, const std::string &command) {
    std::string line;
    git::write_shell_word(line, folder);
    int status = std::system(("cd " + line + " && " + command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // What a shell command run in `folder` prints on standard output (the independent reading a
  // test compares with).
  static std::string out(const std::string &folder, const std::string &command) {
    std::string line;
    git::write_shell_word(line, folder);
    FILE *p = popen(("cd " + line + " && " + command).c_str(), "r");
    std::string text;
    if (!p)
      return text;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
    return text;
  }

  // A repository with one commit of `file.txt`, returned as its folder.
  std::string repo(const std::string &name) {
    std::string path = dir / name;
    std::filesystem::create_directories(path);
    sh(path, "git init -q && echo one > file.txt && git add file.txt && git commit -q -m first");
    return path;
  }
  // A bare clone of `repo`, returned as its file:// URL.
  std::string bare_remote(const std::string &repo, const std::string &name) {
    std::string path = dir / name;
    sh(dir.path.string(), "git clone -q --bare '" + repo + "' '" + path + "'");
    return "file://" + path;
  }
};

}
