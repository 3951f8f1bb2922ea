// How many logical processors this process may run on, for sizing worker pools, and the share of
// them a pool's workers take.
#pragma once

namespace base {

// The processors in the process's affinity mask (so a container's limit counts), else the ones
// online; 0 when the system cannot tell.
int logical_processors();

// A worker thread's nice value: below the threads that draw, as a user-initiated quality of
// service is below the user-interactive one.
constexpr int WORKER_NICE = 5;

// Puts the calling thread at WORKER_NICE: with every processor busy in a pool, the scheduler still
// gives the main thread and the renderer's threads the processor first, so that typing is drawn
// while the pool works. The thread's own nice value; a failure changes nothing but the share.
void lower_worker_priority();

}
