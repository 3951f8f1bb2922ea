#include "pty/spawn.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace pty {
namespace {

std::vector<char *> pointers(const std::vector<std::string> &strings) {
  std::vector<char *> out;
  out.reserve(strings.size() + 1);
  for (const std::string &s : strings) out.push_back(const_cast<char *>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Every descriptor from 3 up is closed in the child; without close_range (old kernels) they are
// closed one by one up to the descriptor limit, read before the fork.
int descriptor_limit() {
  const long limit = sysconf(_SC_OPEN_MAX);
  if (limit <= 0)
    return 1024;
  return limit > 65536 ? 65536 : int(limit);
}

}

int spawn(const std::vector<std::string> &argv, const std::vector<std::string> &environment, const std::string &folder,
          const Winsize &size, Child &child) {
  if (argv.empty())
    return EINVAL;
  // Only async-signal-safe calls may follow the fork in a threaded program: everything the child
  // needs is made before it.
  std::vector<char *> args = pointers(argv), env = pointers(environment);
  const char *dir = folder.empty() ? nullptr : folder.c_str();
  const int limit = descriptor_limit();
  winsize ws{};
  ws.ws_row = size.rows;
  ws.ws_col = size.cols;
  ws.ws_xpixel = size.width_px;
  ws.ws_ypixel = size.height_px;

  // The child tells why execve failed through this pipe; a successful exec closes it (close-on-exec).
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0)
    return errno;
  child.exec_failed = false;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return error;
  }
  if (pid == 0) {
    if (dir)
      (void)!chdir(dir);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU})
      signal(sig, SIG_DFL);
    const int keep = report[1];
    if ((keep > 3 && close_range(3, unsigned(keep - 1), 0) != 0) || close_range(unsigned(keep + 1), ~0U, 0) != 0)
      for (int fd = 3; fd < limit; fd++)
        if (fd != keep)
          close(fd);
    execve(args[0], args.data(), env.data());
    const int error = errno;
    (void)!::write(keep, &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  int error = 0;
  ssize_t n;
  do n = read(report[0], &error, sizeof error);
  while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == ssize_t(sizeof error)) {
    close(master);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    child.exec_failed = true;
    return error;
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  child.pid = pid;
  child.master = master;
  return 0;
}

}
