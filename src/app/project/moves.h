// Moving and renaming files under open documents: first the background work that reads or writes
// below the path finishes (a session restore still reading, loading tabs, running saves), then the
// documents below the old path take the new one.
#pragma once
#include <cstdint>
#include <string_view>

namespace app {

// Waits, in 1 ms sleeps, until no session restore, load or save of any window reads or writes at or
// under `path`, completing what finished. False when something still ran after `settle_limit_ns`
// (3 s; tests lower it): a read stuck on a dead mount must not freeze the window, and the caller
// then leaves the item alone.
extern int64_t settle_limit_ns;
bool moves_settle(std::string_view path);

// Every document of every window whose file is `old_path` or lies under it takes the same place
// under `new_path`; it leaves its language server and its git state, and its language is detected
// again unless the user chose it.
void follow_moved(std::string_view old_path, std::string_view new_path);

}
