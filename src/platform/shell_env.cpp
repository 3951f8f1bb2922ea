#include "platform/shell_env.h"

#include "platform/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>

#include <fmt/format.h>

namespace platform {
namespace {

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Variables that describe the shell itself, not the user's setup.
bool shell_own(const std::string &name) { return name == "_" || name == "SHLVL" || name == "PWD" || name == "OLDPWD"; }

// A word no start-up file prints: random for every capture.
std::string fresh_marker() {
  std::random_device random;
  return fmt::format("ORVEX-ENV-{:08x}{:08x}{:08x}{:08x}", random(), random(), random(), random());
}

// The shell's start-up files may print anything before the environment is written (a greeting,
// an echo in .profile, text without a final newline) and, when it exits, after it: the entries
// are only those between the two markers, the first one ending its line, the last one following
// the terminator of the last entry.
std::string_view between_markers(std::string_view bytes, std::string_view marker) {
  std::string opening = std::string(marker) + "\n";
  size_t first = bytes.find(opening);
  if (first == std::string_view::npos)
    return {};
  size_t from = first + opening.size();
  size_t last = bytes.rfind(opening);
  if (last == first || last < from)
    return {};
  return bytes.substr(from, last - from);
}

void capture(Shell_Env *e) {
  int64_t start = now_ns();
  std::string marker = fresh_marker();
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    e->error = std::strerror(errno);
    return;
  }
  pid_t pid = -1;
  // echo and env -0 mean the same in every shell a user may have (sh, bash, zsh, fish, csh).
  std::string command = "echo " + marker + "; env -0; echo " + marker;
  int r = spawn({e->shell, "-l", "-i", "-c", command}, {.stdout_fd = out[1], .quiet_stderr = true}, pid);
  close(out[1]);
  if (r != 0) {
    close(out[0]);
    e->error = std::strerror(r);
    return;
  }
  std::string bytes;
  int64_t deadline = start + int64_t(e->timeout_ms) * 1'000'000;
  bool timed_out = false;
  char buf[16384];
  for (;;) {
    int64_t left_ms = (deadline - now_ns()) / 1'000'000;
    if (left_ms <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    int n = poll(&p, 1, int(left_ms));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      timed_out = n == 0;
      break;
    }
    ssize_t got = read(out[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    bytes.append(buf, size_t(got));
  }
  close(out[0]);
  if (timed_out)
    kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (!timed_out) {
    // The shell is gone; what it left running in its group is not ours to keep.
    kill(-pid, SIGKILL);
  }
  e->elapsed_ns = now_ns() - start;
  if (timed_out) {
    e->error = fmt::format("no answer within {:.1f} s", e->timeout_ms / 1000.0);
    return;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    e->error = WIFEXITED(status) ? fmt::format("exit status {}", WEXITSTATUS(status)) : "killed by a signal";
    return;
  }
  std::string_view entries = between_markers(bytes, marker);
  for (size_t at = 0; at < entries.size();) {
    size_t end = entries.find('\0', at);
    if (end == std::string_view::npos)
      end = entries.size();
    std::string_view entry = entries.substr(at, end - at);
    size_t eq = entry.find('=');
    if (eq != std::string_view::npos && eq > 0)
      e->variables.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    at = end + 1;
  }
  if (e->variables.empty()) {
    e->error = "no variables in its output";
    return;
  }
  e->ok = true;
}

}  // namespace

bool shell_env_wanted() {
  const char *term = std::getenv("TERM");
  return (!term || !*term) && !isatty(0) && !isatty(2);
}

std::string login_shell() {
  if (const char *s = std::getenv("SHELL"); s && *s)
    return s;
  if (passwd *pw = getpwuid(getuid()); pw && pw->pw_shell && *pw->pw_shell)
    return pw->pw_shell;
  return "/bin/sh";
}

Shell_Env *shell_env_start(std::string shell, int timeout_ms) {
  auto *e = new Shell_Env;
  e->shell = std::move(shell);
  e->timeout_ms = timeout_ms;
  try {
    e->thread = std::thread(capture, e);
  } catch (...) {
    delete e;
    return nullptr;
  }
  return e;
}

std::string shell_env_apply(Shell_Env *e) {
  if (!e)
    return {};
  e->thread.join();
  std::string line;
  if (!e->ok) {
    line = fmt::format("orvex: no environment from {} -l -i: {}", e->shell, e->error);
  } else {
    int changed = 0;
    for (const auto &[name, value] : e->variables) {
      if (shell_own(name))
        continue;
      const char *now = std::getenv(name.c_str());
      if (now && value == now)
        continue;
      if (setenv(name.c_str(), value.c_str(), 1) == 0)
        changed++;
    }
    line = fmt::format("orvex: environment from {} -l -i in {:.3f}s: {} variables changed", e->shell,
                       e->elapsed_ns / 1e9, changed);
  }
  delete e;
  return line;
}

}
