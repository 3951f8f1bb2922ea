// A folder watcher on inotify: a thread of its own reads the folder's events, waits for a burst of
// them to end, then sets the watcher's changed flag and wakes the main loop. It never reads a file
// and never touches application state: the main loop takes the flag with one atomic exchange and
// does the work itself.
//
// Watched: the entries of the folder itself (a file written in place, created, removed, or replaced
// by a rename as vim and `sed -i` write), and, when `deep_child` names one of its subfolders,
// everything below that subfolder, including folders that appear there later. A tree watcher
// (`watch_tree`) follows everything below the folder itself.
#pragma once
#include <atomic>
#include <string>
#include <string_view>
#include <thread>

namespace platform {

struct Platform_Window;

// Called on the watcher's thread after each burst; it must only set flags and wake.
using Watch_Notify = void (*)(void *data);

struct Dir_Watcher {
  std::atomic<bool> changed{false};  // set after a burst of events; the main loop exchanges it
  // Private to the watcher's thread from the start until `watch_stop`.
  std::string folder;
  std::string deep_child;
  bool whole_tree = false;  // every folder below `folder` is followed, not only `deep_child`
  Watch_Notify notify = nullptr;
  void *notify_data = nullptr;
  int inotify_fd = -1;
  int stop_fd = -1;
  std::thread thread;
};

// A burst ends once no event came for this long, or at the latest this long after its first event.
constexpr int WATCH_QUIET_MS = 20;
constexpr int WATCH_BURST_MAX_MS = 250;

// Starts watching; nothing when inotify or the thread cannot be had. The notification wakes the
// window (its wake flag), or every window when none is given; the window must outlive the watcher.
Dir_Watcher *watch_dir(std::string_view folder, std::string_view deep_child, Platform_Window *window);
Dir_Watcher *watch_dir(std::string_view folder, std::string_view deep_child, Watch_Notify notify, void *data);
// Watches `folder` and every folder below it, including folders that appear later.
Dir_Watcher *watch_tree(std::string_view folder, Platform_Window *window);
Dir_Watcher *watch_tree(std::string_view folder, Watch_Notify notify, void *data);
// Stops the thread, closes the descriptors and frees the watcher; null is ignored.
void watch_stop(Dir_Watcher *watcher);
// Reads and clears the changed flag.
inline bool watch_take(Dir_Watcher *watcher) {
  return watcher && watcher->changed.exchange(false, std::memory_order_acq_rel);
}

}
