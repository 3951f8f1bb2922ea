#include "pty/spawn.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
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

  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0)
    return errno;
  if (pid == 0) {
    if (dir)
      (void)!chdir(dir);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU})
      signal(sig, SIG_DFL);
    if (close_range(3, ~0U, 0) != 0)
      for (int fd = 3; fd < limit; fd++) close(fd);
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  child.pid = pid;
  child.master = master;
  return 0;
}

}
