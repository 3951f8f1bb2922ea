#include "shellenv/capture.h"

#include "platform/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>

#include <fmt/format.h>

extern char **environ;

namespace shellenv {
namespace {

int64_t clock_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A word no start-up file prints, drawn afresh for every capture.
std::string fresh_marker() {
  thread_local std::mt19937_64 random{(uint64_t(std::random_device{}()) << 32) | std::random_device{}()};
  return fmt::format("_ORVEX_ENV_{:016x}_", random());
}

// This process's environment for the shell, with the flag start-up files can test to skip what
// only matters in a real terminal.
std::vector<std::string> shell_environment() {
  constexpr std::string_view FLAG = "ORVEX_RESOLVING_ENVIRONMENT=";
  std::vector<std::string> env;
  for (char **e = environ; *e; e++)
    if (!std::string_view(*e).starts_with(FLAG))
      env.emplace_back(*e);
  env.emplace_back(std::string(FLAG) + "1");
  return env;
}

// The marker that closes the environment: the first after `opened` (the end of the opening one)
// that follows it directly or follows the NUL ending an entry. Other places may hold the marker
// too: dash sets "_" to the last word of the command before, which is the opening marker.
size_t closing_marker(std::string_view output, std::string_view marker, size_t opened, size_t from) {
  for (size_t at = output.find(marker, std::max(from, opened)); at != std::string_view::npos;
       at = output.find(marker, at + 1))
    if (at == opened || output[at - 1] == '\0')
      return at;
  return std::string_view::npos;
}

// Whether `output` holds both markers, looking only at what `scanned` has not seen yet (a start-up
// file may print a lot before the environment). `opened` is where the opening one ends, once seen.
bool both_markers(std::string_view output, std::string_view marker, size_t &scanned, size_t &opened) {
  size_t from = scanned > marker.size() ? scanned - marker.size() : 0;
  scanned = output.size();
  if (opened == std::string_view::npos) {
    size_t first = output.find(marker, from);
    if (first == std::string_view::npos)
      return false;
    opened = first + marker.size();
  }
  return closing_marker(output, marker, opened, from) != std::string_view::npos;
}

void kill_and_reap(pid_t pid) {
  kill(-pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
}

// Variables that describe the shell, its terminal or this program, not the user's setup.
bool shell_own(std::string_view name) {
  for (std::string_view own : {"_", "PWD", "OLDPWD", "SHLVL", "TERM", "COLORTERM", "SHELL_SESSION_ID"})
    if (name == own)
      return true;
  for (std::string_view prefix : {"ORVEX_", "TERM_", "__CF", "XPC_"})
    if (name.starts_with(prefix))
      return true;
  return false;
}

// The shell's output up to both markers, or `error` set.
std::string read_output(Job &job, int64_t started, const std::string &marker) {
  std::string command = fmt::format("printf '%s' {0}; /usr/bin/env -0; printf '%s' {0}", marker);
  std::vector<std::string> env = shell_environment();
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    job.error = NO_PIPE;
    return {};
  }
  fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
  pid_t pid = -1;
  int r = platform::spawn(
      {job.shell, "-l", "-i", "-c", command},
      {.stdout_fd = out[1], .quiet_stderr = true, .close_others = true, .new_session = true, .environment = &env}, pid);
  close(out[1]);
  if (r != 0) {
    close(out[0]);
    job.error = NO_START;
    return {};
  }
  int64_t deadline = started + BUDGET_NS;
  std::string output;
  size_t scanned = 0, opened = std::string::npos;
  char buf[READ_SIZE];
  for (;;) {
    // Rounded up: the capture gives up at the end of the budget, not up to a millisecond before.
    int64_t left_ns = deadline - clock_ns();
    int64_t left_ms = (left_ns + 999'999) / 1'000'000;
    if (left_ns <= 0) {
      close(out[0]);
      kill_and_reap(pid);
      job.error = TIMED_OUT;
      return {};
    }
    pollfd p{out[0], POLLIN, 0};
    int n = poll(&p, 1, int(left_ms));
    if (n < 0 && errno != EINTR)
      break;
    if (n <= 0)
      continue;
    ssize_t got = read(out[0], buf, sizeof buf);
    if (got > 0) {
      output.append(buf, size_t(got));
      if (both_markers(output, marker, scanned, opened))
        break;
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      break;
    }
  }
  // A shell that printed its environment but does not end (a start-up file that started something
  // in the foreground of its exit) is killed at the end of the budget like one that never printed.
  // Between checks the wait sleeps on the pipe, which hangs up as the shell exits: the usual exit
  // a moment after the closing marker is seen at once, not at the end of a 5 ms sleep.
  bool hung_up = false;
  int naps = 0;
  for (;;) {
    pid_t w = waitpid(pid, nullptr, WNOHANG);
    if (w == pid || (w < 0 && errno != EINTR))
      break;
    if (clock_ns() >= deadline) {
      close(out[0]);
      kill_and_reap(pid);
      job.error = TIMED_OUT;
      return {};
    }
    if (hung_up) {
      // Exiting: the kernel closes its descriptors a moment before it can be reaped.
      usleep(useconds_t(std::min(100 << std::min(naps++, 6), EXIT_POLL_MS * 1000)));
      continue;
    }
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, EXIT_POLL_MS) > 0) {
      // What it prints after the closing marker is not needed.
      ssize_t got = read(out[0], buf, sizeof buf);
      hung_up = got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
    }
  }
  close(out[0]);
  return output;
}

}  // namespace

std::string login_shell() {
  if (const char *s = std::getenv("SHELL"); s && *s)
    return s;
  if (passwd *pw = getpwuid(getuid()); pw && pw->pw_shell && *pw->pw_shell)
    return pw->pw_shell;
  return "/bin/sh";
}

Job *start(std::string shell) {
  if (const char *term = std::getenv("TERM"); term && *term)
    return nullptr;
  if (isatty(0) || isatty(2))
    return nullptr;
  auto *job = new Job;
  job->shell = std::move(shell);
  try {
    job->thread = std::thread([job] { run(*job); });
  } catch (const std::system_error &) {
    delete job;
    return nullptr;
  }
  return job;
}

void run(Job &job) {
  int64_t started = clock_ns();
  std::string marker = fresh_marker();
  std::string output = read_output(job, started, marker);
  if (job.error.empty())
    parse(job, output, marker);
  job.elapsed = clock_ns() - started;
}

void parse(Job &job, std::string_view output, std::string_view marker) {
  size_t first = output.find(marker);
  size_t opened = first == std::string_view::npos ? first : first + marker.size();
  size_t last = first == std::string_view::npos ? first : closing_marker(output, marker, opened, opened);
  if (last == std::string_view::npos) {
    job.error = NO_ENVIRONMENT;
    return;
  }
  std::string_view between = output.substr(opened, last - opened);
  while (!between.empty()) {
    size_t end = std::min(between.find('\0'), between.size());
    std::string_view entry = between.substr(0, end);
    size_t eq = entry.find('=');
    if (eq != std::string_view::npos && eq > 0)
      job.entries.emplace_back(entry);
    between.remove_prefix(std::min(end + 1, between.size()));
  }
}

void finish(Job *job) {
  if (!job)
    return;
  if (job->thread.joinable())
    job->thread.join();
  delete job;
}

std::string apply(Job *job) {
  if (!job)
    return {};
  if (job->thread.joinable())
    job->thread.join();
  std::string line;
  if (!job->error.empty()) {
    line = fmt::format("orvex: no environment from {} -l -i: {}", job->shell, job->error);
  } else {
    int changed = 0;
    for (const std::string &entry : job->entries) {
      size_t eq = entry.find('=');
      std::string name = entry.substr(0, eq);
      if (shell_own(name))
        continue;
      const char *value = entry.c_str() + eq + 1;
      if (const char *now = std::getenv(name.c_str()); now && std::string_view(now) == value)
        continue;
      if (setenv(name.c_str(), value, 1) == 0)
        changed++;
    }
    line = fmt::format("orvex: environment from {} -l -i in {}: {} variables changed", job->shell,
                       duration_text(job->elapsed), changed);
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  finish(job);
  return line;
}

std::string duration_text(int64_t ns) {
  struct Unit {
    int64_t size;
    int decimals;
    const char *name;
  };
  static constexpr Unit UNITS[] = {{1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}, {1, 0, "ns"}};
  if (ns <= 0)
    return "0s";
  for (const Unit &u : UNITS) {
    if (ns < u.size && u.size > 1)
      continue;
    std::string text = std::to_string(ns / u.size);
    if (int64_t rest = ns % u.size) {
      std::string digits = fmt::format("{:0{}}", rest, u.decimals);
      digits.erase(digits.find_last_not_of('0') + 1);
      text += "." + digits;
    }
    return text + u.name;
  }
  return "0s";
}

}  // namespace shellenv
