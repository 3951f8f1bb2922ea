/*
 * Keeps two tables in step, by_wd from kernel watch to paths and by_path back again, and turns
 * inotify events into Changes through them. Scanner and main thread calls edit the tables under
 * the watcher's lock, and the reader holds the same lock while it reads and translates events. The
 * reader gathers Changes in a batch of its own and hands it over under results_lock after
 * releasing the watcher's lock, so the two locks are never nested here. Until watch_start has
 * stored the watcher, and after watch_stop has taken it out, the other calls do nothing.
 */
#include "project/watcher.h"

#include "base/paths.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace project {

Watch_Add watch_add = [](int fd, const char *path, uint32_t mask) { return inotify_add_watch(fd, path, mask); };

namespace {

constexpr uint32_t CHILD_EVENTS =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB | IN_MODIFY;
// Asked for only on the root and the folders above it.
constexpr uint32_t SELF_EVENTS = IN_DELETE_SELF | IN_MOVE_SELF;

// Monotonic, so setting the system time cannot stretch or cut the coalescing window.
int64_t watch_clock_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// The clock file systems stamp files with.
int64_t wall_clock_ns() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::string absolute_of(const Project &p, std::string_view rel) {
  return rel.empty() ? p.root : base::path_in(p.root, rel);
}

// Adds `rel` to the watch of `abs` (w.lock held). False when the kernel refused it.
bool add_path(Watcher &w, const std::string &abs, std::string_view rel, uint32_t mask, int64_t seq) {
  // The kernel returns the same descriptor for a folder it already watches, and IN_MASK_ADD then
  // adds to its mask. Without it, a second path to the root would wipe the root's self events.
  int wd = watch_add(w.fd, abs.c_str(), mask | IN_ONLYDIR | IN_MASK_ADD);
  if (wd < 0) {
    // Only ENOSPC means the watch limit; a folder that has just vanished fails too, but is not
    // counted.
    if (errno == ENOSPC)
      w.unwatched.fetch_add(1);
    return false;
  }
  auto at = w.by_path.find(rel);
  if (at != w.by_path.end() && at->second.wd != wd) {
    // The path names another folder now (the old one was moved or replaced).
    auto old = w.by_wd.find(at->second.wd);
    if (old != w.by_wd.end()) {
      std::vector<std::string> &paths = old->second.paths;
      paths.erase(std::remove(paths.begin(), paths.end(), rel), paths.end());
    }
  }
  // An existing entry keeps its root and above flags. The path is appended only if it was not
  // already listed under this descriptor, so a repeated listing adds no duplicate.
  Watcher::Watch &watch = w.by_wd[wd];
  if (at == w.by_path.end() || at->second.wd != wd)
    watch.paths.emplace_back(rel);
  // Replaces the whole entry, which also clears `unlisted`.
  w.by_path[std::string(rel)] = {wd, seq};
  return true;
}

// What the reader collects between two hand-overs: one Change per path, its flags merged.
struct Event_Batch {
  // `at` stores indexes into `changes`, which stay valid when the vector grows.
  std::vector<Change> changes;
  std::unordered_map<std::string, size_t, Path_Hash, std::equal_to<>> at;

  void add(std::string path, uint32_t flags) {
    auto it = at.find(path);
    if (it == at.end()) {
      at.emplace(path, changes.size());
      changes.push_back({std::move(path), flags});
      return;
    }
    // A folder made and then deleted in one batch first has EVENT_IS_DIR and EVENT_SCAN_SUBDIRS;
    // the merge drops the scan flag and ends with EVENT_IS_DIR and EVENT_REMOVED.
    uint32_t &merged = changes[it->second].flags;
    // The newest event tells whether the item is gone, or is a folder that appeared.
    merged =
        ((merged | flags) & ~(EVENT_REMOVED | EVENT_SCAN_SUBDIRS)) | (flags & (EVENT_REMOVED | EVENT_SCAN_SUBDIRS));
  }
};

// `empty_at`: when the reader last found the queue empty; what the kernel dropped came after it.
void translate(Watcher &w, const inotify_event &e, Event_Batch &batch, int64_t empty_at) {
  // Tested before the table lookup, as an overflow event belongs to no watch. After several
  // overflows the earliest time wins, so a rescan covers them all.
  if (e.mask & IN_Q_OVERFLOW) {
    int64_t since = empty_at - LOST_SLACK_NS;
    if (w.lost_since == 0 || since < w.lost_since)
      w.lost_since = since;
    batch.add(std::string(), EVENT_LOST);
    return;
  }
  // Events still queued for a watch that unwatch_folder removed find no entry and are dropped.
  auto it = w.by_wd.find(e.wd);
  if (it == w.by_wd.end())
    return;
  Watcher::Watch &watch = it->second;
  if ((watch.root || watch.above) && (e.mask & (SELF_EVENTS | IN_UNMOUNT)))
    batch.add(std::string(), EVENT_ROOT_CHANGED);
  if (watch.above && e.len > 0 && (e.mask & (IN_DELETE | IN_MOVED_FROM)) && watch.below == e.name)
    batch.add(std::string(), EVENT_ROOT_CHANGED);
  if (e.mask & IN_IGNORED) {
    // The kernel dropped the watch: the folder was deleted or its file system unmounted.
    for (const std::string &path : watch.paths) {
      // The path's entry goes only if it still names this descriptor; one that has moved on to
      // another watch stays.
      auto p = w.by_path.find(path);
      if (p != w.by_path.end() && p->second.wd == e.wd)
        w.by_path.erase(p);
    }
    w.by_wd.erase(it);
    return;
  }
  // An event without a name concerns the watched folder itself, not a child.
  if (e.len == 0 || !(e.mask & CHILD_EVENTS))
    return;
  std::string_view name(e.name);  // the kernel pads the name with zero bytes
  uint32_t flags = 0;
  if (e.mask & IN_ISDIR)
    flags |= EVENT_IS_DIR;
  // A rename arrives as two events: the old name is marked removed, and the new name, if a folder,
  // is marked for scanning.
  if (e.mask & (IN_DELETE | IN_MOVED_FROM))
    flags |= EVENT_REMOVED;
  // What a new or moved-in folder already holds raised no events here, since no watch was on it,
  // so it has to be scanned.
  if ((e.mask & IN_ISDIR) && (e.mask & (IN_CREATE | IN_MOVED_TO)))
    flags |= EVENT_SCAN_SUBDIRS;
  // One event yields a Change for every path that leads to the folder. Children of the root get
  // the bare name, without a slash in front.
  for (const std::string &folder : watch.paths)
    batch.add(folder.empty() ? std::string(name) : base::path_in(folder, name), flags);
}

void hand_over(Project &p, Event_Batch &batch) {
  {
    std::lock_guard<std::mutex> hold(p.results_lock);
    for (Change &c : batch.changes) p.changes.push_back(std::move(c));
  }
  batch.changes.clear();
  batch.at.clear();
  // Called after results_lock is released, so the woken thread does not have to wait for it.
  if (p.wake)
    p.wake(p.wake_data);
}

// The first event finds window_end in the past and goes out at once. If that is at 1000 ms, the
// window runs to 1050; an event at 1010 polls with a timeout of 40 and goes out when it ends.
void reader_main(Project *p, Watcher *w, int64_t empty_at) {
  Event_Batch batch;
  alignas(inotify_event) char buf[64 * 1024];
  int64_t window_end = 0;  // until then, events wait for the end of the window
  for (;;) {
    int timeout = -1;
    // With nothing held back, the timeout stays -1 and poll sleeps until an event or the stop
    // signal.
    if (!batch.changes.empty())
      timeout = int(std::max<int64_t>(0, window_end - watch_clock_ms()));
    pollfd fds[2] = {{w->fd, POLLIN, 0}, {w->stop_fd, POLLIN, 0}};
    if (poll(fds, 2, timeout) < 0 && errno != EINTR)
      return;
    if (fds[1].revents)
      return;
    if (fds[0].revents & POLLIN) {
      // add_path holds this lock from adding the kernel watch until its table entry is in, so
      // events of a new watch are not looked up too early.
      std::lock_guard<std::mutex> hold(w->lock);
      for (;;) {
        // Taken before the read: an event that arrives just after the read found the queue empty
        // must not be older than empty_at.
        int64_t before = wall_clock_ns();
        ssize_t n = read(w->fd, buf, sizeof buf);
        if (n <= 0) {
          if (n < 0 && errno == EAGAIN)
            empty_at = before;
          break;
        }
        for (ssize_t at = 0; at < n;) {
          const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
          translate(*w, *e, batch, empty_at);
          // Records vary in length; e->len counts the name with its padding.
          at += ssize_t(sizeof(inotify_event) + e->len);
        }
      }
    }
    int64_t now = watch_clock_ms();
    if (!batch.changes.empty() && now >= window_end) {
      hand_over(*p, batch);
      window_end = now + WATCH_COALESCE_MS;
    }
  }
}

}

void watch_start(Project &p) {
  if (p.watcher.load())
    return;
  auto *w = new Watcher;
  const int64_t started = wall_clock_ns();  // nothing can be lost from before the first watch
  // Non-blocking, because the reader reads until EAGAIN tells it that the queue is empty.
  w->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  w->stop_fd = eventfd(0, EFD_CLOEXEC);
  if (w->fd < 0 || w->stop_fd < 0) {
    if (w->fd >= 0)
      ::close(w->fd);
    if (w->stop_fd >= 0)
      ::close(w->stop_fd);
    delete w;
    return;
  }
  {
    std::lock_guard<std::mutex> hold(w->lock);
    if (add_path(*w, p.root, "", CHILD_EVENTS | SELF_EVENTS, 0))
      w->by_wd[w->by_path[""].wd].root = true;
    // The folders above: renaming or deleting any of them moves or deletes the root.
    std::string above = p.root;
    // For the root "/home/u/proj", this watches "/home/u" for "proj", "/home" for "u" and "/" for
    // "home".
    while (above.size() > 1) {
      size_t slash = above.rfind('/');
      std::string below = above.substr(slash + 1);
      above.resize(slash == 0 ? 1 : slash);
      // Bypasses add_path, so these folders get no entry in by_path and their other children yield
      // no Changes.
      int wd = watch_add(w->fd, above.c_str(), SELF_EVENTS | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR | IN_MASK_ADD);
      if (wd >= 0) {
        w->by_wd[wd].above = true;
        w->by_wd[wd].below = std::move(below);
      }
    }
  }
  w->reader = std::thread(reader_main, &p, w, started);
  // Stored last, so other threads find the tables already filled.
  p.watcher.store(w);
}

void watch_folder(Project &p, std::string_view rel, int64_t seq) {
  Watcher *w = p.watcher.load();
  if (!w)
    return;
  std::string abs = absolute_of(p, rel);
  std::lock_guard<std::mutex> hold(w->lock);
  // The root may be a new folder under the old path, with a new descriptor, so it is marked again.
  if (add_path(*w, abs, rel, CHILD_EVENTS | (rel.empty() ? SELF_EVENTS : 0), seq) && rel.empty())
    w->by_wd[w->by_path[""].wd].root = true;
}

void unwatch_folder(Project &p, std::string_view rel, int64_t seq) {
  Watcher *w = p.watcher.load();
  if (!w || rel.empty())  // the root keeps its watch for the project's life
    return;
  std::lock_guard<std::mutex> hold(w->lock);
  auto at = w->by_path.find(rel);
  // A watch from listing 7 survives a removal with seq 5.
  if (at == w->by_path.end() || at->second.seq > seq)
    return;
  int wd = at->second.wd;
  w->by_path.erase(at);
  auto it = w->by_wd.find(wd);
  if (it == w->by_wd.end())
    return;
  std::vector<std::string> &paths = it->second.paths;
  paths.erase(std::remove(paths.begin(), paths.end(), rel), paths.end());
  // The kernel watch goes only when no other path uses it and it does not also serve the root or a
  // folder above.
  if (paths.empty() && !it->second.above && !it->second.root) {
    inotify_rm_watch(w->fd, wd);
    w->by_wd.erase(it);
  }
}

void watch_renamed(Project &p, std::string_view old_rel, std::string_view new_rel) {
  Watcher *w = p.watcher.load();
  if (!w || old_rel.empty())
    return;
  // Matches whole path components: "src" covers "src" and "src/a", but not "src2".
  auto below = [&](std::string_view path) {
    return path.size() >= old_rel.size() && path.compare(0, old_rel.size(), old_rel) == 0 &&
           (path.size() == old_rel.size() || path[old_rel.size()] == '/');
  };
  std::lock_guard<std::mutex> hold(w->lock);
  // Collected first and inserted after the loop, since inserting into the map during the walk
  // could rehash it and invalidate the iterator.
  std::vector<std::pair<std::string, Watcher::Path_Watch>> moved;
  for (auto it = w->by_path.begin(); it != w->by_path.end();)
    if (below(it->first)) {
      moved.emplace_back(std::string(new_rel) + it->first.substr(old_rel.size()), it->second);
      it = w->by_path.erase(it);
    } else
      ++it;
  for (auto &[path, watch] : moved) w->by_path[path] = watch;
  // The descriptors stay valid because inotify follows the folder, not its name. Only the paths
  // that translate builds on need rewriting.
  for (auto &[wd, watch] : w->by_wd)
    for (std::string &path : watch.paths)
      if (below(path))
        path = std::string(new_rel) + path.substr(old_rel.size());
}

void watch_info_folder(Project &p, std::string_view abs) {
  Watcher *w = p.watcher.load();
  if (!w || abs.empty())
    return;
  std::lock_guard<std::mutex> hold(w->lock);
  // The folder may lie outside the root; its events still come out as ".git/info/" plus the name.
  add_path(*w, std::string(abs), ".git/info", CHILD_EVENTS, 0);
}

bool watch_unlisted(Project &p, std::string_view path) {
  Watcher *w = p.watcher.load();
  if (!w)
    return false;
  // Takes a root-relative or an absolute path. With the root "/w", "/w/out/" becomes "out", while
  // "/w2/x" is refused because no slash follows the root.
  std::string_view rel = path;
  if (!path.empty() && path[0] == '/') {
    std::string_view root = p.root;
    if (root.back() == '/')
      root.remove_suffix(1);
    if (path == p.root)
      rel = {};
    else if (path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/')
      rel = path.substr(root.size() + 1);
    else
      return false;
  }
  while (!rel.empty() && rel.back() == '/') rel.remove_suffix(1);
  std::lock_guard<std::mutex> hold(w->lock);
  if (!add_path(*w, absolute_of(p, rel), rel, CHILD_EVENTS, p.seq.load()))
    return false;
  // Set after add_path, which resets it; a later watch_folder call for the path clears it again.
  w->by_path[std::string(rel)].unlisted = true;
  return true;
}

int64_t take_lost(Project &p, std::vector<std::string> &unlisted) {
  Watcher *w = p.watcher.load();
  if (!w)
    return 0;
  std::lock_guard<std::mutex> hold(w->lock);
  for (const auto &[path, watch] : w->by_path)
    if (watch.unlisted)
      unlisted.push_back(path);
  // Read and reset under one lock, so an overflow that comes later starts a new period and is not
  // lost.
  int64_t since = w->lost_since;
  w->lost_since = 0;
  return since;
}

void watch_stop(Project &p) {
  Watcher *w = p.watcher.exchange(nullptr);
  if (!w)
    return;
  uint64_t one = 1;
  ssize_t wrote = write(w->stop_fd, &one, sizeof one);
  (void)wrote;
  // The reader must have ended before its descriptors are closed and the watcher is freed.
  w->reader.join();
  ::close(w->fd);
  ::close(w->stop_fd);
  delete w;
}

void report_watch_limit(Project &p) {
  Watcher *w = p.watcher.load();
  // Waits until no job is in flight, so the count covers the whole crawl, and reports once per
  // project.
  if (!w || p.watch_limit_reported || p.in_flight.load() != 0)
    return;
  int64_t count = w->unwatched.load();
  if (count == 0)
    return;
  p.watch_limit_reported = true;
  long long limit = -1;
  if (FILE *f = fopen("/proc/sys/fs/inotify/max_user_watches", "re")) {
    if (fscanf(f, "%lld", &limit) != 1)
      limit = -1;
    fclose(f);
  }
  fprintf(stderr,
          "orvex: %lld folders of %s are not watched for changes: the inotify watch limit "
          "fs.inotify.max_user_watches (%lld) is reached\n",
          (long long)count, p.root.c_str(), limit);
}

}
