#include "platform/signals.h"

#include "platform/window.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

namespace platform {
namespace {

// Lock-free, so the handler may store into it.
std::atomic<int> received_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
int wake_pipe[2] = {-1, -1};

void on_end_signal(int sig) {
  int saved = errno;
  received_signal.store(sig);
  if (wake_pipe[1] >= 0) {
    char byte = 1;
    (void)!write(wake_pipe[1], &byte, 1);
  }
  errno = saved;
}

// Lives as long as the process: it only turns bytes from the handlers into empty events, which
// do nothing once GLFW has ended.
void wake_on_signals(int fd) {
  char bytes[16];
  for (;;) {
    ssize_t n = read(fd, bytes, sizeof bytes);
    if (n > 0)
      post_empty_event();
    else if (n == 0 || errno != EINTR)
      return;
  }
}

}  // namespace

void install_quit_signals() {
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC) == 0) {
    // A full pipe already holds a wake: the handler never blocks on it.
    fcntl(wake_pipe[1], F_SETFL, O_NONBLOCK);
    std::thread(wake_on_signals, wake_pipe[0]).detach();
  }
  struct sigaction sa {};
  sa.sa_handler = on_end_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    // A signal ignored from the start stays ignored: `nohup` and a shell's background job (`&`)
    // ask for that, so that a closed terminal or its Ctrl+C leaves the program running.
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
      continue;
    sigaction(sig, &sa, nullptr);
  }
}

int take_quit_signal() { return received_signal.exchange(0); }

bool quit_signal_pending() { return received_signal.load() != 0; }

}
