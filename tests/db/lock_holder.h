// Another process holding an engine file open (and so the engine's lock on it): the lock-holder
// program (lock_holder.c, ORVEX_LOCK_HOLDER) started and waited for until the file is open; it is
// killed when this goes out of scope. A program of its own, because a forked copy of a threaded test
// would carry the test's locks with it.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char **environ;

namespace db_test {

struct Lock_Holder {
  pid_t child = -1;
  bool holding = false;  // the program said the file is open
  explicit Lock_Holder(const std::string &path) {
    int out[2];
    if (pipe(out) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char *argv[] = {ORVEX_LOCK_HOLDER, path.c_str(), nullptr};
    if (posix_spawn(&child, ORVEX_LOCK_HOLDER, &actions, nullptr, const_cast<char **>(argv), environ) != 0)
      child = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char c = 0;
    holding = child > 0 && read(out[0], &c, 1) == 1 && c == 'y';
    close(out[0]);
  }
  ~Lock_Holder() {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  Lock_Holder(const Lock_Holder &) = delete;
  Lock_Holder &operator=(const Lock_Holder &) = delete;
};

}  // namespace db_test
