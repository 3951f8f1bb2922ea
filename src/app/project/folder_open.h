// Opening a folder in a window. The slow part (opening the folder, finding its repository, reading
// its settings file) runs on a thread of its own; the window waits briefly for it and otherwise goes
// on drawing, and its frame finishes the open once the thread is done. Finishing decides where the
// folder belongs: the window that shows it already, another window of this process, another running
// instance, or this window, which then gets a new project with its scanner threads, its settings,
// its repository and its session. The files to open with the folder are opened last.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "git/repo.h"
#include "project/project.h"

namespace platform {
struct Platform_Window;
}

namespace app {

struct App_Window;

constexpr int64_t FOLDER_RUNNING = 0, FOLDER_DONE = 1, FOLDER_ABANDONED = 2;

// One background open, owned by the window while pending. The thread touches only this record
// until it sets `state`; `state` is the one field both sides use (0 to 1 by the thread, 0 to 2 by
// the main thread, each with one compare-and-exchange). An abandoned record is freed by its thread.
struct Folder_Open {
  std::string path;                // the folder as the caller gave it
  std::vector<std::string> files;  // to open once the folder is open
  bool restoring = false;          // the open restores a window of the saved windows list
  std::atomic<int64_t> state{FOLDER_RUNNING};
  git::Runner *git_log = nullptr;                        // the window's git runner and its log
  platform::Platform_Window *platform_window = nullptr;  // woken when done; may be none
  int root_fd = -1;
  std::string root;  // the folder's real path; empty on failure
  project::Open_Error error = project::Open_Error::None;
  git::Repo *repo = nullptr;  // the repository holding the folder, none when there is none
  git::Repo_Watchers watches;
  std::string settings;  // the folder's ".orvex/settings.json", empty when it cannot be read
};

// Starts opening `path` in the window: a pending open is abandoned, and the window waits for the
// new one (open_wait when set; else first_frame_open_wait before the window first showed, else
// OPEN_WAIT). True unless it finished within the wait and failed.
bool open_folder(App_Window *window, std::string_view path, const std::vector<std::string> &files,
                 bool restoring = false);
// Adopts the window's finished open; false when the folder or one of the files could not be opened.
bool folder_finish(App_Window *window);
// The frame's step: finishes the window's open once its thread is done.
void folder_open_poll(App_Window *window);
// Frees everything the record still holds; null is ignored.
void folder_open_free(Folder_Open *record);
// Abandons the window's pending open (its thread frees it) or frees a finished one.
void folder_open_cancel(App_Window *window);
// A native window, no folder, no session folder and no tab in any group.
bool window_unused(const App_Window *window);
// The window's pending open, its paths and its project go (the window closes; its git state is
// the git room's).
void folder_close(App_Window *window);

constexpr int64_t OPEN_WAIT = 100'000'000;  // ns the UI waits for a folder in a shown window
// Before its first frame a window waits longer, so that the first frame shows the tree and a
// start-up has claimed its folder before it listens for other launches; a stalled mount must not
// hold start-up forever, so this wait ends too (ns; tests shorten it).
extern int64_t first_frame_open_wait;
constexpr int64_t OPEN_POLL = 200'000;  // ns between looks at the state while waiting

// Tests: runs first on each open's thread (a test stalls it to play a slow file system).
extern void (*folder_open_hook)(Folder_Open *record);
// Tests: the last thing each open's thread does, with whether its open had been abandoned.
extern void (*folder_open_end_hook)(bool abandoned);

}
