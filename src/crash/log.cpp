/*
 * Sends standard error into orvex.log and moves that log aside once it is large. capture_stderr
 * rotates first, then points descriptor 2 at the log; check_rotation repeats this when enough time
 * has passed since the last check noted in the shared state.
 */
#include "crash/log.h"

#include "crash/reports.h"
#include "crash/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace crash {

using detail::state;

int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool rotate(const std::string &logs_folder) {
  std::string log = logs_folder + "/orvex.log";
  struct stat st {};
  // A log of exactly ROTATE_AT bytes is already moved. The rename replaces an earlier orvex.1.log,
  // so one old log is kept.
  if (stat(log.c_str(), &st) != 0 || st.st_size < ROTATE_AT)
    return false;
  return rename(log.c_str(), (logs_folder + "/orvex.1.log").c_str()) == 0;
}

void capture_stderr() {
  if (state.dir_fd < 0)
    return;
  rotate(state.folder);
  int fd = openat(state.dir_fd, "orvex.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  std::fflush(stderr);
  dup2(fd, 2);
  close(fd);
  state.capturing.store(true, std::memory_order_relaxed);
  char stamp[16] = {};
  format_time(time(nullptr), stamp);
  std::fprintf(stderr, "---- Orvex started %s UTC, pid %d ----\n", stamp, int(getpid()));
  std::fflush(stderr);
  state.last_rotation_check = monotonic_ns();
}

bool capturing() { return state.capturing.load(std::memory_order_relaxed); }

bool check_rotation(int64_t now_ns) {
  if (!capturing() || now_ns - state.last_rotation_check < ROTATION_CHECK_NS)
    return false;
  state.last_rotation_check = now_ns;
  if (!rotate(state.folder))
    return false;
  // Descriptor 2 still refers to the renamed file, so output would keep going there without a new
  // capture.
  capture_stderr();
  // The fresh capture noted the real clock; the next check counts from this one.
  state.last_rotation_check = now_ns;
  return true;
}

}  // namespace crash
