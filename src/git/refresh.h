// When a window runs a new status. Many events ask for one (changes under the watched folders,
// the end of every git operation, the refresh command); a status younger than half a second is
// restarted, an older one is let finish and one more run is queued behind it, so a burst of
// changes costs one restarted run and at most one more. Everything here runs on the main thread.
#pragma once
#include <cstdint>
#include <vector>

#include "git/job.h"
#include "git/repo.h"
#include "git/status.h"

namespace git {

// A request to a status job older than this (raw monotonic ns) queues a run instead of restarting.
inline constexpr int64_t REFRESH_RESTART_NS = 500'000'000;

struct Refresh {
  Repo *repo = nullptr;                   // borrowed
  Done_Callback done_callback = nullptr;  // given to every status job (the window's wake)
  void *done_data = nullptr;
  Job *job = nullptr;            // running, or finished and not yet collected
  bool pending = false;          // one more run after `job`
  std::vector<Job *> cancelled;  // cancelled jobs whose threads may still run
};

Refresh *refresh_create(Repo *repo, Done_Callback done_callback, void *done_data);
// Destroys the current job and every cancelled one (joining their threads), then the refresh;
// null is ignored.
void refresh_destroy(Refresh *refresh);

// Asks for a fresh status: restarts a young run (its child killed, never waited for), or marks one
// more run pending behind an old or finished one.
void refresh_request(Refresh *refresh);

// Once per frame: requests a status when `changed` (a watcher saw something), frees the cancelled
// jobs that have ended, and answers the finished status (the caller owns it) or null. A pending run
// starts in the same call.
Status *refresh_collect(Refresh *refresh, bool changed);

}
