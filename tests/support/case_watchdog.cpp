// A test case that runs far past what any case takes is a hang: its program is one ctest entry
// (a window-test program, a sanitizer build's), and the entry's own time-out would kill it without
// a word an hour later, with every case after it unrun. Where the build gives the entry a limit for
// one case (ORVEX_CASE_LIMIT_S, seconds), a case past it has the stacks of every thread of the
// program written to standard error (by gdb), then the program ends with a failure.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// Writes every thread's stack of this process to standard error; false when gdb could not run
// or did not end within `limit`.
bool write_stacks(std::chrono::seconds limit) {
  // A process may be traced by its own children only when it says so where Yama restricts it.
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  const std::string pid = std::to_string(getpid());
  const char *argv[] = {"gdb",  "-nx", "-batch", "-p", pid.c_str(), "-ex", "set pagination off",
                        "-ex", "thread apply all bt", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t child = 0;
  int error = posix_spawnp(&child, "gdb", &actions, nullptr, const_cast<char **>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "could not start gdb for the stacks: %s\n", std::strerror(error));
    return false;
  }
  const Clock::time_point end = Clock::now() + limit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() >= end) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      std::fprintf(stderr, "gdb did not end within %lld s\n", static_cast<long long>(limit.count()));
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What the listener and the watching thread share. Never freed: the thread, detached, may still
// wait on it while the program's statics are destroyed at its end.
struct Watch {
  std::chrono::seconds limit{0};
  std::mutex lock;
  std::condition_variable changed;
  std::string name;
  Clock::time_point started;
  bool running = false;
  bool thread_started = false;
};

[[noreturn]] void watch(Watch *w) {
  std::unique_lock<std::mutex> g(w->lock);
  for (;;) {
    w->changed.wait_for(g, std::chrono::seconds(1));
    if (!w->running || Clock::now() - w->started < w->limit)
      continue;
    const std::string name = w->name;
    const long long limit = static_cast<long long>(w->limit.count());
    g.unlock();
    std::fprintf(stderr,
                 "\n%s has run for %lld s, past the %lld s a case may take: it hangs. The stacks of the "
                 "program's threads follow, then the program ends.\n",
                 name.c_str(), limit, limit);
    std::fflush(stderr);
    write_stacks(std::chrono::seconds(300));
    std::fprintf(stderr, "%s: ended by its case's time limit\n", name.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
}

class Case_Watchdog : public testing::EmptyTestEventListener {
 public:
  explicit Case_Watchdog(Watch *w) : w_(w) {}
  void OnTestStart(const testing::TestInfo &info) override {
    std::lock_guard<std::mutex> g(w_->lock);
    w_->name = std::string(info.test_suite_name()) + "." + info.name();
    w_->started = Clock::now();
    w_->running = true;
    if (!w_->thread_started) {
      w_->thread_started = true;
      std::thread(watch, w_).detach();
    }
  }
  void OnTestEnd(const testing::TestInfo &) override {
    std::lock_guard<std::mutex> g(w_->lock);
    w_->running = false;
  }

 private:
  Watch *w_;
};

[[maybe_unused]] const bool installed = [] {
  const char *text = std::getenv("ORVEX_CASE_LIMIT_S");
  const long seconds = text ? std::strtol(text, nullptr, 10) : 0;
  if (seconds > 0) {
    static Watch *const w = new Watch;
    w->limit = std::chrono::seconds(seconds);
    testing::UnitTest::GetInstance()->listeners().Append(new Case_Watchdog(w));
  }
  return seconds > 0;
}();

}  // namespace
