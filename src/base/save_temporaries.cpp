#include "base/save_temporaries.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

namespace {

// A temporary file this old that nobody holds locked belongs to no save.
constexpr int64_t UNLOCKED_TEMPORARY_AGE_S = 10;

bool digits(std::string_view t) {
  return !t.empty() && t.size() <= 19 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether a process of that id runs: not gone, not only waiting to be reaped, and not merely the id
// of some process's thread, which a signal would reach as well. Without /proc, by a signal alone.
bool process_runs(pid_t pid) {
  char path[32];
  snprintf(path, sizeof path, "/proc/%d/status", int(pid));
  FILE *f = fopen(path, "re");
  if (!f)
    return errno == ENOENT ? false : kill(pid, 0) == 0 || errno != ESRCH;
  char line[256];
  bool runs = true;
  while (fgets(line, sizeof line, f)) {
    int tgid = 0;
    char state = 0;
    if (sscanf(line, "State: %c", &state) == 1 && (state == 'Z' || state == 'X'))
      runs = false;
    else if (sscanf(line, "Tgid: %d", &tgid) == 1 && tgid != int(pid))
      runs = false;
  }
  fclose(f);
  return runs;
}

bool writer_gone(int folder_fd, const char *name, pid_t pid, const struct stat &st) {
  bool runs = process_runs(pid);
  int fd = openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return !runs;
  int locked = flock(fd, LOCK_EX | LOCK_NB);
  int err = errno;
  close(fd);
  if (locked != 0)
    return err != EWOULDBLOCK && !runs;
  if (!runs)
    return true;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - st.st_mtim.tv_sec >= UNLOCKED_TEMPORARY_AGE_S;
}

}

pid_t save_temporary_pid(std::string_view name, std::string_view prefix) {
  const std::string_view suffix = SAVE_TEMPORARY_SUFFIX;
  if (!name.ends_with(suffix))
    return 0;
  std::string_view numbers;
  if (!prefix.empty()) {
    if (!name.starts_with(prefix) || name.size() <= prefix.size() + suffix.size())
      return 0;
    numbers = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  } else {
    // ".", a name of at least one byte, "." and the numbers.
    const std::string_view head = name.substr(0, name.size() - suffix.size());
    const size_t dot = head.rfind('.');
    if (head.size() < 4 || head[0] != '.' || dot == std::string_view::npos || dot < 2)
      return 0;
    numbers = head.substr(dot + 1);
  }
  const size_t dash = numbers.find('-');
  if (dash == std::string_view::npos || !digits(numbers.substr(0, dash)) || !digits(numbers.substr(dash + 1)))
    return 0;
  const uint64_t pid = std::stoull(std::string(numbers.substr(0, dash)));
  return pid == 0 || pid > uint64_t(INT32_MAX) ? 0 : pid_t(pid);
}

bool remove_dead_save_temporary(int folder_fd, const char *name, std::string_view prefix) {
  const pid_t pid = save_temporary_pid(name, prefix);
  if (pid == 0)
    return false;
  struct stat st;
  if (fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
    return false;
  return writer_gone(folder_fd, name, pid, st) && unlinkat(folder_fd, name, 0) == 0;
}

}
