#include "vt/session.h"

#include "pty/environment.h"
#include "pty/shell.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char **environ;

namespace vt {
namespace {

void wake_io(Session &s) {
  if (s.wake_pipe[1] >= 0) {
    const char one = 1;
    (void)!::write(s.wake_pipe[1], &one, 1);
  }
}

void wake_window(Session &s) {
  if (s.wake)
    s.wake(s.wake_data);
}

// Records the shell's exit and queues Exited, once. Without `blocking` a shell still running is
// left alone.
void child_exited(Session &s, bool blocking) {
  if (s.exited)
    return;
  int status = 0;
  pid_t r;
  do r = waitpid(s.pid, &status, blocking ? 0 : WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == 0)
    return;
  if (r == s.pid) {
    s.exit_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    s.exit_code = s.exit_signal ? 128 + s.exit_signal : WEXITSTATUS(status);
  } else {
    s.exit_signal = 0;
    s.exit_code = -1;
  }
  s.exited = true;
  {
    Terminal_Lock g(s);
    Event e;
    e.kind = Event_Kind::Exited;
    e.code = s.exit_code;
    push_event(*s.terminal, std::move(e));
  }
  wake_window(s);
}

void flush_input(Session &s) {
  std::lock_guard<std::mutex> g(s.input_lock);
  while (!s.input.empty()) {
    const ssize_t n = ::write(s.pty_fd, s.input.data(), s.input.size());
    if (n > 0) {
      s.input.erase(0, size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      s.input.clear();  // the shell's side is gone: nothing will take it
      return;
    }
  }
}

// Reads what the shell has written, up to the backlog limit, in one wake-up (a pseudo-terminal
// hands over a few KiB a read), then tells the parser once. False once the output has ended.
bool read_output(Session &s, char *buffer) {
  bool any = false;
  for (;;) {
    const ssize_t n = ::read(s.pty_fd, buffer, READ_SIZE);
    if (n > 0) {
      s.bytes_read += n;
      size_t backlog;
      {
        std::lock_guard<std::mutex> g(s.output_lock);
        s.output.append(buffer, size_t(n));
        backlog = s.output.size();
        if (backlog > s.output_peak)
          s.output_peak = backlog;
      }
      any = true;
      if (backlog >= BACKLOG_LIMIT)
        break;
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno == EAGAIN)
      break;
    // 0 or an error (EIO once the shell's side is closed): the output has ended.
    {
      std::lock_guard<std::mutex> g(s.output_lock);
      s.eof = true;
    }
    s.output_ready.notify_one();
    child_exited(s, false);
    return false;
  }
  if (any)
    s.output_ready.notify_one();
  return true;
}

void *io_loop(void *arg) {
  Session &s = *static_cast<Session *>(arg);
  std::unique_ptr<char[]> buffer(new char[READ_SIZE]);
  bool readable = true;
  while (!s.stop) {
    size_t backlog, pending;
    {
      std::lock_guard<std::mutex> g(s.output_lock);
      backlog = s.output.size();
    }
    {
      std::lock_guard<std::mutex> g(s.input_lock);
      pending = s.input.size();
    }
    pollfd fds[3] = {};
    const bool room = backlog < BACKLOG_LIMIT;
    fds[0].fd = readable && (room || pending) ? s.pty_fd : -1;
    fds[0].events = short((room ? POLLIN : 0) | (pending ? POLLOUT : 0));
    fds[1].fd = s.wake_pipe[0];
    fds[1].events = POLLIN;
    fds[2].fd = s.exited ? -1 : s.exit_fd;
    fds[2].events = POLLIN;
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (::read(s.wake_pipe[0], drain, sizeof drain) > 0) {}
    }
    if (fds[2].revents & POLLIN)
      child_exited(s, true);
    if (fds[0].revents & POLLOUT)
      flush_input(s);
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
      readable = read_output(s, buffer.get());
  }
  return nullptr;
}

void *parse_loop(void *arg) {
  Session &s = *static_cast<Session *>(arg);
  std::string taken;
  for (;;) {
    bool eof;
    {
      std::unique_lock<std::mutex> g(s.output_lock);
      s.output_ready.wait(g, [&] { return !s.output.empty() || s.eof || s.stop; });
      taken.swap(s.output);
      eof = s.eof;
    }
    // A close ends the parser whether or not output is left.
    if (s.stop || (eof && taken.empty()))
      return nullptr;
    // The reader may have stopped at the limit: it reads on while this is parsed.
    if (taken.size() >= BACKLOG_LIMIT)
      wake_io(s);
    for (size_t at = 0; at < taken.size(); at += PARSE_CHUNK) {
      if (s.stop)
        return nullptr;
      const std::string_view chunk = std::string_view(taken).substr(at, PARSE_CHUNK);
      {
        std::lock_guard<std::mutex> g(s.lock);
        write(*s.terminal, chunk);
      }
      s.bytes_parsed += int64_t(chunk.size());
      while (s.waiting > 0) sched_yield();
    }
    if (!s.window_woken.exchange(true, std::memory_order_acq_rel))
      wake_window(s);
    taken.clear();
  }
}

int create_pthread(pthread_t *thread, void *(*body)(void *), void *arg) {
  return pthread_create(thread, nullptr, body, arg);
}

void write_to_shell(void *data, std::string_view bytes) { session_write(*static_cast<Session *>(data), bytes); }

void close_fd(int &fd) {
  if (fd >= 0)
    close(fd);
  fd = -1;
}

// Waits for a hung-up shell, killing its group once the grace has passed.
void reap_after_hangup(pid_t pid) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int status;
    pid_t r;
    do r = waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r != 0)
      return;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t elapsed_ms = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed_ms > HANGUP_GRACE_MS) {
      kill(-pid, SIGKILL);
      do r = waitpid(pid, &status, 0);
      while (r < 0 && errno == EINTR);
      return;
    }
    timespec pause = {0, 2 * 1000 * 1000};
    while (nanosleep(&pause, &pause) < 0 && errno == EINTR) {}
  }
}

}

Session *session_start(std::unique_ptr<Terminal> terminal, const Start &start, int &error) {
  error = 0;
  if (!terminal) {
    error = ENOMEM;
    return nullptr;
  }
  const char *const *env = start.environment ? start.environment : environ;
  const std::vector<std::string> shells = pty::login_shells(env);
  const pty::Term_Env term = pty::term_env(env);
  const std::vector<std::string> child_env = pty::build_env(env, term.overrides);
  const std::string folder = pty::working_folder(start.folder, start.root, env);

  // A shell that cannot be executed gives way to the next; the terminal tells why.
  pty::Child child;
  size_t index = start.first_shell;
  error = ENOENT;
  for (; index < shells.size(); index++) {
    error = pty::spawn(pty::shell_argv(shells[index]), child_env, folder, pty::Winsize{}, child);
    if (!error || !child.exec_failed)
      break;
    std::string told = "could not start " + shells[index] + ": " + strerrordesc_np(error) + "\r\n";
    if (index + 1 < shells.size())
      told += "starting " + shells[index + 1] + " instead\r\n";
    write(*terminal, told);
  }
  if (error) {
    destroy(terminal);
    return nullptr;
  }
  auto *s = new Session;
  s->terminal = std::move(terminal);
  s->pty_fd = child.master;
  s->pid = child.pid;
  s->shell = shells[index];
  s->shells = shells;
  s->shell_index = index;
  s->wake = start.wake;
  s->wake_data = start.wake_data;
  set_write_pty(*s->terminal, write_to_shell, s);

  if (pipe2(s->wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = errno;
    s->wake_pipe[0] = s->wake_pipe[1] = -1;
    session_close(s);
    return nullptr;
  }
  // Without a pidfd the exit is noticed only at the end of the output.
  // glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage: the system call directly.
  s->exit_fd = int(syscall(SYS_pidfd_open, s->pid, 0));
  if (s->exit_fd < 0)
    child_exited(*s, false);

  // A terminal without its threads would show a shell that never answers: that is a failure.
  Create_Thread create = start.create_thread ? start.create_thread : create_pthread;
  error = create(&s->io_thread, io_loop, s);
  s->io_running = error == 0;
  if (!error) {
    error = create(&s->parse_thread, parse_loop, s);
    s->parse_running = error == 0;
  }
  if (error) {
    session_close(s);
    return nullptr;
  }
  return s;
}

void session_write(Session &s, std::string_view bytes) {
  if (bytes.empty())
    return;
  s.bytes_written += int64_t(bytes.size());
  {
    std::lock_guard<std::mutex> g(s.input_lock);
    s.input.append(bytes);
  }
  wake_io(s);
}

bool session_output_pending(Session &s) {
  if (s.bytes_parsed.load() < s.bytes_read.load())
    return true;
  int queued = 0;
  return s.pty_fd >= 0 && ioctl(s.pty_fd, FIONREAD, &queued) == 0 && queued > 0;
}

void session_wake_taken(Session &s) { s.window_woken.store(false, std::memory_order_release); }

bool session_output_done(Session &s) {
  {
    std::lock_guard<std::mutex> g(s.output_lock);
    if (!s.eof)
      return false;
  }
  return s.bytes_parsed.load() == s.bytes_read.load();
}

void session_close(Session *s) {
  std::unique_ptr<Terminal> terminal = session_end(s);
  destroy(terminal);
}

std::unique_ptr<Terminal> session_end(Session *s) {
  if (!s)
    return nullptr;
  s->stop = true;
  wake_io(*s);
  { std::lock_guard<std::mutex> g(s->output_lock); }
  s->output_ready.notify_all();
  // Joined before the hang-up, so that the I/O thread cannot reap the shell between the look at
  // `exited` and the signals (whose process group could then be another's).
  if (s->io_running)
    pthread_join(s->io_thread, nullptr);
  if (s->parse_running)
    pthread_join(s->parse_thread, nullptr);
  const bool running = !s->exited;
  if (running) {
    kill(-s->pid, SIGHUP);
    const pid_t foreground = tcgetpgrp(s->pty_fd);
    if (foreground > 0 && foreground != s->pid)
      kill(-foreground, SIGHUP);
  }
  close_fd(s->pty_fd);
  if (running)
    reap_after_hangup(s->pid);
  close_fd(s->wake_pipe[0]);
  close_fd(s->wake_pipe[1]);
  close_fd(s->exit_fd);
  std::unique_ptr<Terminal> terminal = std::move(s->terminal);
  if (terminal)
    set_write_pty(*terminal, nullptr, nullptr);  // its answers have nowhere to go now
  delete s;
  return terminal;
}

}
