// The window's side of the git output log: the new entries copied once per frame for the Git tab,
// and the command that shows the tab.
#pragma once
#include "app/shell/window.h"

namespace app {

inline constexpr int64_t GIT_LOG_KEPT = 500;  // the tab always keeps at least the last this many runs

// Copies the log's new entries into the window as one batch, then drops whole old batches while
// the rest still hold GIT_LOG_KEPT entries. Copies nothing when the log's sequence did not move.
void git_log_update(App_Window *window);

// "git.showOutput": the bottom panel, shown on its Git Log tab.
void show_git_log(App_Window *window);

}
