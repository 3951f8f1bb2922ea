// Routing the watcher's changes on the main thread, once a frame: a change inside a listed folder
// leaves a Touch on the folder and asks for one relist of it (the merge tells created, removed and
// changed files apart); a change where the tree is not loaded goes straight to the application as
// a changed or removed file; a change whose folder the crawl may still make waits in `deferred`;
// lost events and changes of the root itself answer with a full rescan or a root check.
#pragma once
#include "project/project.h"

#include <cstdint>

namespace project {

// Applies one change; true when it must wait (it then belongs in `deferred`).
bool route_event(Project &p, const Change &c);

// The first phase of the upkeep: takes the watcher's changes and routes them until none is left or
// the budget that began at `start_ns` is spent (checked every 64 changes). True when it ran out.
bool drain_changes(Project &p, int64_t start_ns);

// After the results phase, in a frame that applied results or ran out of budget: routes the
// deferred changes again, in order. Skipped while 256 or more wait and the crawl goes on.
void retry_deferred(Project &p);

}
