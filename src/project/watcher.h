// The project's live changes: one inotify instance and one reader thread per project. inotify
// watches one folder at a time, so every folder the scanner lists gets a watch of its own, added
// before the folder is read (nothing made after the listing is missed) and dropped with its node.
// The root and every folder above it are watched for their own move or deletion: a folder above
// watches its child on the way to the root, as a deleted folder that a descriptor (the project's
// root_fd) still holds reports no deletion of its own.
//
// The reader only translates events into Changes (root-relative path, EVENT_ flags) and hands them
// to the main thread under `results_lock`: the first event of a burst at once, the rest of the
// burst coalesced for WATCH_COALESCE_MS, one Change per path and batch. When the kernel's queue
// overflows, the events it dropped came after the reader last found the queue empty: that time is
// kept for the rescan, which reports every file changed since.
#pragma once
#include "project/project.h"
#include "project/rules.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace project {

constexpr int WATCH_COALESCE_MS = 50;
// File systems that keep whole seconds (or two) and writes that outlast their first time stamp: a
// file changed after the queue was found empty may carry a time up to this much earlier.
constexpr int64_t LOST_SLACK_NS = 2'000'000'000;

struct Watcher {
  int fd = -1;       // the inotify instance
  int stop_fd = -1;  // an eventfd that ends the reader
  std::thread reader;

  // One kernel watch may stand for several paths (a folder reached through a link as well), and a
  // path keeps the sequence number of the listing that watched it last, so that a node removed
  // late does not drop the watch a newer listing of the same path made.
  struct Watch {
    std::vector<std::string> paths;  // root-relative; "" is the root
    bool root = false;               // the root's own watch: its move or deletion changes the root
    bool above = false;              // a folder above the root, watched for the move or deletion of itself
    std::string below;               // and of its child on the way down to the root
  };
  struct Path_Watch {
    int wd = -1;
    int64_t seq = 0;
    bool unlisted = false;  // asked for by watch_unlisted and not listed since
  };
  std::mutex lock;  // guards the two tables; scanner threads, the main thread and the reader use them
  std::unordered_map<int, Watch> by_wd;
  std::unordered_map<std::string, Path_Watch, Path_Hash, std::equal_to<>> by_path;
  // Guarded by `lock` too: the wall-clock time (ns) from which events were lost, the earliest of
  // the overflows the main thread has not taken yet; 0 when none.
  int64_t lost_since = 0;

  std::atomic<int64_t> unwatched{0};  // folders refused a watch (the user's watch limit)
};

// inotify_add_watch, replaceable by tests to inject failures.
using Watch_Add = int (*)(int fd, const char *path, uint32_t mask);
extern Watch_Add watch_add;

// Scanner thread, the first listing job: the instance, the reader, the root and its ancestors.
// Without inotify the project runs without live changes.
void watch_start(Project &p);
// Watches a listed folder (root-relative) for its children's changes; `seq` is the listing's.
void watch_folder(Project &p, std::string_view rel, int64_t seq);
// Main thread: a folder whose node went. The watch stays when a listing newer than `seq` made it.
void unwatch_folder(Project &p, std::string_view rel, int64_t seq);
// Main thread: the program moved a folder inside the tree; its watches and those below follow it.
void watch_renamed(Project &p, std::string_view old_rel, std::string_view new_rel);
// Watches the repository's info folder (where "info/exclude" lives) under the name ".git/info".
void watch_info_folder(Project &p, std::string_view abs);
// Main thread: watches a folder inside the root that the tree does not list (an ignored folder
// holding an open document, say), so that its files' changes are emitted. False when it cannot.
bool watch_unlisted(Project &p, std::string_view path);
// Main thread, for lost events: the time from which they were lost (lost_since, taken), or 0 when
// unknown; `unlisted` gets the folders watched by watch_unlisted that no listing watched since.
int64_t take_lost(Project &p, std::vector<std::string> &unlisted);
// Ends the reader and frees the watcher; from `close`, after the scanner threads ended.
void watch_stop(Project &p);

// Main thread: once the crawl ended, one line on standard error when folders went unwatched.
void report_watch_limit(Project &p);

}
