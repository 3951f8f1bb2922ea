// Running a reference program (git, rg, fdfind) for the comparison tests: in a given folder, with
// a private HOME and configuration folder, standard input from a string.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

extern char **environ;

namespace project_test {

struct Program_Run {
  int status = -1;  // the exit status, -1 when it could not start or was killed
  std::string out;
  double seconds = -1;          // from the start to the end of its output
  double watched_seconds = -1;  // from the start until the watched text first came out; -1: never
};

// The environment of every reference run: HOME and XDG_CONFIG_HOME point at the test's folders, the
// system-wide git configuration is off and nothing of the developer's git environment leaks in.
inline std::vector<std::string> reference_env(const std::string &home, const std::string &xdg) {
  std::vector<std::string> env;
  for (char **e = environ; *e; e++) {
    std::string v = *e;
    if (v.rfind("HOME=", 0) == 0 || v.rfind("XDG_CONFIG_HOME=", 0) == 0 || v.rfind("GIT_", 0) == 0 ||
        v.rfind("LC_", 0) == 0 || v.rfind("RIPGREP_", 0) == 0)
      continue;
    env.push_back(v);
  }
  env.push_back("HOME=" + home);
  env.push_back("XDG_CONFIG_HOME=" + xdg);
  env.push_back("GIT_CONFIG_NOSYSTEM=1");
  env.push_back("LC_ALL=C");
  return env;
}

// An empty HOME (and configuration folder) of the reference runs of a benchmark, removed at the
// end: no user configuration or excludes file takes part.
struct Private_Home {
  std::string path;
  explicit Private_Home(const std::string &tag) {
    std::string made = "/tmp/" + tag + "-XXXXXX";
    if (mkdtemp(made.data()))
      path = made;
  }
  ~Private_Home() {
    std::error_code ec;
    if (!path.empty())
      std::filesystem::remove_all(path, ec);
  }
  std::vector<std::string> env() const { return reference_env(path, path); }
};

// With `watch`, the time its text first appears on the standard output is noted (for benchmarks).
inline Program_Run run_program(const std::vector<std::string> &args, const std::string &cwd,
                               const std::vector<std::string> &env, const std::string &input = {},
                               const std::string &watch = {}) {
  Program_Run run;
  char in_name[] = "/tmp/orvex-stdin-XXXXXX";
  int in_fd = mkstemp(in_name);
  if (in_fd < 0)
    return run;
  unlink(in_name);
  for (size_t done = 0; done < input.size();) {
    ssize_t n = write(in_fd, input.data() + done, input.size() - done);
    if (n <= 0)
      break;
    done += size_t(n);
  }
  lseek(in_fd, 0, SEEK_SET);
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_fd);
    return run;
  }
  std::vector<char *> argv, envp;
  std::vector<std::string> a = args, e = env;
  for (std::string &s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string &s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid;
  const auto started = std::chrono::steady_clock::now();
  auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
  int spawned = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(out_pipe[1]);
  close(in_fd);
  if (spawned == 0) {
    char buf[65536];
    for (ssize_t n; (n = read(out_pipe[0], buf, sizeof buf)) > 0;) {
      run.out.append(buf, size_t(n));
      if (!watch.empty() && run.watched_seconds < 0 && run.out.find(watch) != std::string::npos)
        run.watched_seconds = since();
    }
    run.seconds = since();
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(out_pipe[0]);
  return run;
}

// The NUL-separated fields of a `-z` or `-0` listing.
inline std::vector<std::string> nul_fields(const std::string &out) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t i = 0; i < out.size(); i++)
    if (out[i] == '\0') {
      fields.push_back(out.substr(start, i - start));
      start = i + 1;
    }
  return fields;
}

// The paths of a walker's `-0` listing without a leading "./", less those `skip` rejects.
template <class Skip> std::set<std::string> listed_paths(const std::string &out, Skip &&skip) {
  std::set<std::string> listed;
  for (std::string &p : nul_fields(out)) {
    if (p.rfind("./", 0) == 0)
      p = p.substr(2);
    if (!skip(p))
      listed.insert(p);
  }
  return listed;
}

}
