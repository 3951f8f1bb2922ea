// The pump of one run: one poll over the open pipes, standard input written while standard output
// and error are read.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "git/runner.h"

namespace git {
namespace {

constexpr int POLL_MS = 100;  // bounds noticing a child that exited while its own children hold the pipes
constexpr size_t CHUNK = 16384;

void close_fd(int &fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// Reads until the pipe would block; end of file or an error closes it.
void drain(int &fd, std::string &into, char *buffer) {
  while (fd >= 0) {
    ssize_t n = read(fd, buffer, CHUNK);
    if (n > 0) {
      into.append(buffer, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return;
    close_fd(fd);
  }
}

// Hands every complete piece of standard error (ended by CR or LF) after `from` to the callback.
void feed_lines(const Exec &exec, const std::string &err, size_t &from) {
  if (!exec.line)
    return;
  for (size_t i = from; i < err.size(); i++)
    if (err[i] == '\r' || err[i] == '\n') {
      if (i > from)
        exec.line(exec.line_data, std::string_view(err).substr(from, i - from));
      from = i + 1;
    }
}

bool cancelled(Run_Control *control) {
  if (!control)
    return false;
  std::lock_guard lock(control->mutex);
  return control->cancel;
}

}

Exec_Result execute(Runner &runner, const Exec &exec) {
  Exec_Result result;
  int64_t start = monotonic_ns();
  if (cancelled(exec.control)) {
    result.cancelled = true;
    result.duration = monotonic_ns() - start;
    return result;
  }
  Child child;
  int e = spawn(runner, exec.args, exec.folder, exec.input.has_value(), true, child, exec.as_configured);
  if (e != 0) {
    result.start_error = e;
    result.duration = monotonic_ns() - start;
    return result;
  }
  if (exec.control) {
    std::lock_guard lock(exec.control->mutex);
    exec.control->child = child.pid;
    // A cancel that came between the check and now is not lost.
    if (exec.control->cancel)
      kill(-child.pid, SIGKILL);
  }
  std::string_view input = exec.input ? std::string_view(*exec.input) : std::string_view();
  if (input.empty())
    close_fd(child.in);

  char buffer[CHUNK];
  size_t line_from = 0;
  while (child.out >= 0 || child.err >= 0) {
    pollfd fds[3];
    int n = 0;
    int at_out = -1, at_err = -1, at_in = -1;
    if (child.out >= 0)
      at_out = n, fds[n++] = {child.out, POLLIN, 0};
    if (child.err >= 0)
      at_err = n, fds[n++] = {child.err, POLLIN, 0};
    if (child.in >= 0)
      at_in = n, fds[n++] = {child.in, POLLOUT, 0};
    int r = poll(fds, nfds_t(n), POLL_MS);
    if (r < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    if (r == 0) {
      siginfo_t info{};
      int w = waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOHANG | WNOWAIT);
      if (w == 0 && info.si_pid == 0)
        continue;
      drain(child.out, result.out, buffer);
      drain(child.err, result.err, buffer);
      feed_lines(exec, result.err, line_from);
      break;
    }
    if (at_out >= 0 && fds[at_out].revents)
      drain(child.out, result.out, buffer);
    if (at_err >= 0 && fds[at_err].revents) {
      drain(child.err, result.err, buffer);
      feed_lines(exec, result.err, line_from);
    }
    if (at_in >= 0 && fds[at_in].revents) {
      ssize_t w = write(child.in, input.data(), input.size());
      if (w >= 0) {
        input.remove_prefix(size_t(w));
        if (input.empty())
          close_fd(child.in);
      } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        // EPIPE included: the child closed its input and sees its own end of it.
        close_fd(child.in);
      }
    }
  }
  if (exec.line && line_from < result.err.size())
    exec.line(exec.line_data, std::string_view(result.err).substr(line_from));
  close_fd(child.in);
  close_fd(child.out);
  close_fd(child.err);

  bool was_cancelled = false;
  if (exec.control) {
    std::lock_guard lock(exec.control->mutex);
    exec.control->child = 0;
    was_cancelled = exec.control->cancel;
  }
  int status = 0;
  pid_t w;
  do w = waitpid(child.pid, &status, 0);
  while (w < 0 && errno == EINTR);
  result.exit_code = (w == child.pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  result.cancelled = was_cancelled && result.exit_code < 0;
  result.duration = monotonic_ns() - start;
  return result;
}

}
