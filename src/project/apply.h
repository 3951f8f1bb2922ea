// Applying the scanner's results on the main thread, once a frame and within the upkeep's time
// budget: a first listing of an empty folder is adopted in slices, a listing of a folder with
// children is merged with them (reporting created, changed and removed files in `emitted`), and
// root checks switch the project between Ok, Gone and Moved.
#pragma once
#include "project/project.h"

#include <cstdint>

namespace project {

constexpr int64_t UPKEEP_BUDGET_NS = 250'000;

// The monotonic raw clock the budget is measured with.
int64_t upkeep_clock_ns();

// Applies results until none is left or the budget that began at `start_ns` is spent; at least
// one result is applied when there is one. Returns the number of results finished.
size_t apply_results(Project &p, int64_t start_ns);

// Queues a check that the root still exists (once until its reply is applied).
void queue_root_check(Project &p);

}
