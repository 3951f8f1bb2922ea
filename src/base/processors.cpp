/*
 * Asks Linux how many processors are usable and lowers the priority of pool threads.
 */
#include "base/processors.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace base {

int logical_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0)
      return n;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? int(online) : 0;
}

// Given a thread id, PRIO_PROCESS changes that thread alone on Linux.
void lower_worker_priority() { setpriority(PRIO_PROCESS, id_t(gettid()), WORKER_NICE); }

}
