/*
 * Runs a command through the elevation program and hands its outcome to the main thread in a
 * heap-allocated run. `elevated_start` spawns the child, then a detached thread reads its standard
 * error to the end, reaps it and fills in the results. A failed start and a finished worker both
 * close through `finish`, whose release store publishes the results before the main loop is woken.
 */
#include "platform/elevated.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/spawn.h"
#include "platform/window.h"

namespace platform {

std::string elevation_program = "pkexec";

namespace {

constexpr int PROMPT_DISMISSED = 126;

std::string trimmed(std::string_view s) {
  const char *blank = " \t\r\n\f\v";
  size_t a = s.find_first_not_of(blank);
  if (a == std::string_view::npos)
    return {};
  size_t b = s.find_last_not_of(blank);
  return std::string(s.substr(a, b - a + 1));
}

void finish(Elevated_Run *run) {
  // From this store on the main thread may free the run, so the lines after it touch only globals.
  run->done.store(true, std::memory_order_release);
  wake_everything.store(true, std::memory_order_release);
  post_empty_event();
}

void work(Elevated_Run *run, pid_t pid, int err_fd) {
  std::string err;
  char block[4096];
  for (;;) {
    ssize_t n = read(err_fd, block, sizeof block);
    if (n < 0 && errno == EAGAIN) {
      // The pipe is non-blocking: wait until it can be read.
      pollfd p{err_fd, POLLIN, 0};
      poll(&p, 1, -1);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    err.append(block, size_t(n));
  }
  close(err_fd);
  int status = 0;
  // The wait comes after end of file: a child blocked on a full pipe would never exit.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  bool exited = WIFEXITED(status);
  run->ok = exited && WEXITSTATUS(status) == 0;
  run->cancelled = exited && WEXITSTATUS(status) == PROMPT_DISMISSED;
  run->error = trimmed(err);
  finish(run);
}

}

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // `it's` becomes `'it'\''s'`: the quotes close, an escaped quote follows, and they open again.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

Elevated_Run *elevated_start(std::string command) {
  auto *run = new Elevated_Run;
  run->command = std::move(command);
  pid_t pid = -1;
  Spawn_Pipes pipes;
  Spawn_Options options;
  options.search_path = true;
  ignore_sigpipe();
  int e = spawn_piped({elevation_program, "/bin/sh", "-c", run->command}, options, false, false, true, pid, pipes);
  if (e != 0) {
    run->error = elevation_program + ": " + std::strerror(e);
    finish(run);
    return run;
  }
  try {
    std::thread(work, run, pid, pipes.err).detach();
  } catch (...) {
    // Without a thread the command runs to its end here, blocking the caller, and `done` is
    // already set on return.
    work(run, pid, pipes.err);
  }
  return run;
}

void elevated_free(Elevated_Run *run) { delete run; }

}
