// Runs a check in a forked child that has given up root, so that permission cases test what an
// ordinary user meets even when the tests run as root (as CI does).
#pragma once
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test_support {

constexpr uid_t NOBODY_UID = 65534;
constexpr gid_t NOBODY_GID = 65534;

// The check returns an empty string when it holds, otherwise what went wrong. Files the child
// must reach have to be reachable by uid/gid 65534 when the tests run as root. `groups` are the
// child's supplementary groups (none by default).
inline std::string run_unprivileged(const std::function<std::string()> &check, const std::vector<gid_t> &groups = {}) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return "pipe failed";
  pid_t pid = fork();
  if (pid < 0)
    return "fork failed";
  if (pid == 0) {
    close(fds[0]);
    std::string failure;
    if (geteuid() == 0 &&
        (setgroups(groups.size(), groups.data()) != 0 || setgid(NOBODY_GID) != 0 || setuid(NOBODY_UID) != 0))
      failure = "could not drop root";
    else if (geteuid() == 0)
      failure = "still root after dropping it";
    else
      failure = check();
    size_t off = 0;
    while (off < failure.size()) {
      ssize_t n = write(fds[1], failure.data() + off, failure.size() - off);
      if (n <= 0)
        break;
      off += size_t(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string failure;
  char block[512];
  for (;;) {
    ssize_t n = read(fds[0], block, sizeof block);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    failure.append(block, size_t(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    failure += " (child ended abnormally, status " + std::to_string(status) + ")";
  return failure;
}

}
