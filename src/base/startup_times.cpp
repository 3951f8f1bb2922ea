#include "base/startup_times.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace base {
namespace {

double clock_ms(clockid_t id) {
  timespec ts;
  clock_gettime(id, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The process's start on the boot-time clock, from its kernel record (in clock ticks, so the
// time before the first mark is known to a tick, 10 ms on most kernels).
double process_start_ms() {
  FILE *f = std::fopen("/proc/self/stat", "r");
  if (!f)
    return clock_ms(CLOCK_BOOTTIME);
  char buffer[1024];
  size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  buffer[n] = 0;
  // The command name may hold blanks and parentheses: the fields are counted after its last ')'.
  const char *p = std::strrchr(buffer, ')');
  if (!p)
    return clock_ms(CLOCK_BOOTTIME);
  p++;
  for (int field = 3; field < 22 && *p; field++) {
    while (*p == ' ') p++;
    while (*p && *p != ' ') p++;
  }
  unsigned long long ticks = std::strtoull(p, nullptr, 10);
  return double(ticks) * 1e3 / double(sysconf(_SC_CLK_TCK));
}

double cpu_ms() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct State {
  bool on = false;
  double start = 0;
  double last = 0;
};

State &state() {
  static State s = [] {
    State s;
    const char *v = std::getenv("ORVEX_STARTUP_TIMES");
    s.on = v && *v;
    if (s.on) {
      s.start = process_start_ms();
      s.last = s.start;
    }
    return s;
  }();
  return s;
}

}

bool startup_times_on() { return state().on; }

void startup_mark(const char *phase) {
  State &s = state();
  if (!s.on)
    return;
  double now = clock_ms(CLOCK_BOOTTIME);
  std::fprintf(stderr, "orvex: start-up %-22s %8.1f ms  +%7.1f ms  cpu %7.1f ms\n", phase, now - s.start, now - s.last,
               cpu_ms());
  s.last = now;
}

void startup_done(const char *phase) {
  startup_mark(phase);
  state().on = false;
}

}
