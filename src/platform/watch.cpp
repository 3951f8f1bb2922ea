#include "platform/watch.h"

#include "platform/window.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <unordered_map>

namespace platform {
namespace {

constexpr uint32_t MASK = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                          IN_DELETE_SELF | IN_MOVE_SELF;
// Folder links may form loops: inotify answers an inode already watched with its old descriptor,
// which ends a loop, and the depth bound ends everything else.
constexpr int MAX_DEPTH = 16;
// While the folder itself is missing, look for it again this often.
constexpr int ROOT_RETRY_MS = 1000;

struct Watched {
  std::string path;
  bool deep;  // events of subfolders appearing here are followed
  int depth;
};

struct Thread_State {
  Dir_Watcher *w;
  std::unordered_map<int, Watched> watches;
  int root_wd = -1;
};

// Answers the folder's new watch, or -1 when it got none.
int add_tree(Thread_State &s, const std::string &path, int depth) {
  if (depth > MAX_DEPTH)
    return -1;
  int wd = inotify_add_watch(s.w->inotify_fd, path.c_str(), MASK | IN_ONLYDIR);
  if (wd < 0 || s.watches.contains(wd))
    return -1;
  s.watches[wd] = {path, true, depth};
  DIR *d = opendir(path.c_str());
  if (!d)
    return wd;
  while (dirent *e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..")
      continue;
    if (e->d_type == DT_DIR || e->d_type == DT_LNK || e->d_type == DT_UNKNOWN)
      add_tree(s, path + "/" + std::string(name), depth + 1);  // non-folders fail IN_ONLYDIR
  }
  closedir(d);
  return wd;
}

void add_root(Thread_State &s) {
  Dir_Watcher *w = s.w;
  if (w->whole_tree) {
    s.root_wd = add_tree(s, w->folder, 0);
    return;
  }
  int wd = inotify_add_watch(w->inotify_fd, w->folder.c_str(), MASK | IN_ONLYDIR);
  if (wd < 0)
    return;
  s.root_wd = wd;
  s.watches[wd] = {w->folder, false, 0};
  if (!w->deep_child.empty())
    add_tree(s, w->folder + "/" + w->deep_child, 1);
}

// A folder moved away takes its watches with it: their paths would be stale, and the folder is
// watched afresh under its new name when its arrival is read.
void forget_tree(Thread_State &s, const std::string &path) {
  for (auto it = s.watches.begin(); it != s.watches.end();) {
    const std::string &p = it->second.path;
    bool below = p == path || (p.size() > path.size() && p.starts_with(path) && p[path.size()] == '/');
    if (below && it->first != s.root_wd) {
      inotify_rm_watch(s.w->inotify_fd, it->first);
      it = s.watches.erase(it);
    } else {
      ++it;
    }
  }
}

void handle(Thread_State &s, const inotify_event &e) {
  if (e.mask & IN_Q_OVERFLOW)
    return;  // events were lost: the burst's notification covers them
  auto it = s.watches.find(e.wd);
  if (it == s.watches.end())
    return;
  if (e.mask & IN_IGNORED) {
    if (e.wd == s.root_wd)
      s.root_wd = -1;
    s.watches.erase(it);
    return;
  }
  if (!(e.mask & IN_ISDIR) || e.len == 0)
    return;
  const Watched &at = it->second;
  std::string name = e.name;
  if (e.mask & IN_MOVED_FROM) {
    forget_tree(s, at.path + "/" + name);
    return;
  }
  if (!(e.mask & (IN_CREATE | IN_MOVED_TO)))
    return;
  if (at.deep)
    add_tree(s, at.path + "/" + name, at.depth + 1);
  else if (e.wd == s.root_wd && name == s.w->deep_child)
    add_tree(s, at.path + "/" + name, 1);
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void run(Dir_Watcher *w, Thread_State s) {
  alignas(inotify_event) char buf[16384];
  int64_t first = -1, last = -1;  // of the running burst
  for (;;) {
    int timeout = -1;
    if (first >= 0) {
      int64_t t = now_ms();
      timeout = int(std::max<int64_t>(0, std::min(last + WATCH_QUIET_MS, first + WATCH_BURST_MAX_MS) - t));
    } else if (s.root_wd < 0) {
      timeout = ROOT_RETRY_MS;
    }
    pollfd fds[2] = {{w->inotify_fd, POLLIN, 0}, {w->stop_fd, POLLIN, 0}};
    int n = poll(fds, 2, timeout);
    if (n < 0)
      continue;  // EINTR
    if (fds[1].revents)
      return;
    if (fds[0].revents & POLLIN) {
      ssize_t got = read(w->inotify_fd, buf, sizeof buf);
      for (ssize_t i = 0; i < got;) {
        const auto *e = reinterpret_cast<const inotify_event *>(buf + i);
        handle(s, *e);
        i += ssize_t(sizeof(inotify_event) + e->len);
      }
      if (got > 0) {
        last = now_ms();
        if (first < 0)
          first = last;
      }
    }
    if (s.root_wd < 0 && first < 0) {
      // The folder went away or was not there yet: its return is a change too.
      add_root(s);
      if (s.root_wd >= 0)
        first = last = now_ms();
    }
    if (first >= 0) {
      int64_t t = now_ms();
      if (t >= last + WATCH_QUIET_MS || t >= first + WATCH_BURST_MAX_MS) {
        first = last = -1;
        w->changed.store(true, std::memory_order_release);
        w->notify(w->notify_data);
      }
    }
  }
}

void wake_window(void *data) {
  if (data)
    wake(static_cast<Platform_Window *>(data));
  else
    wake_all();
}

}  // namespace

Dir_Watcher *watch_dir(std::string_view folder, std::string_view deep_child, Platform_Window *window) {
  return watch_dir(folder, deep_child, wake_window, window);
}

namespace {

Dir_Watcher *start_watch(std::string_view folder, std::string_view deep_child, bool whole_tree, Watch_Notify notify,
                         void *data) {
  auto *w = new Dir_Watcher;
  w->whole_tree = whole_tree;
  w->folder = std::string(folder);
  w->deep_child = std::string(deep_child);
  w->notify = notify;
  w->notify_data = data;
  w->inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  w->stop_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (w->inotify_fd < 0 || w->stop_fd < 0) {
    watch_stop(w);
    return nullptr;
  }
  // The first watches are in place before the caller goes on, so no change made after this
  // call is missed.
  Thread_State s{w, {}, -1};
  add_root(s);
  try {
    w->thread = std::thread(run, w, std::move(s));
  } catch (...) {
    watch_stop(w);
    return nullptr;
  }
  return w;
}

}  // namespace

Dir_Watcher *watch_dir(std::string_view folder, std::string_view deep_child, Watch_Notify notify, void *data) {
  return start_watch(folder, deep_child, false, notify, data);
}

Dir_Watcher *watch_tree(std::string_view folder, Platform_Window *window) {
  return start_watch(folder, "", true, wake_window, window);
}

Dir_Watcher *watch_tree(std::string_view folder, Watch_Notify notify, void *data) {
  return start_watch(folder, "", true, notify, data);
}

void watch_stop(Dir_Watcher *w) {
  if (!w)
    return;
  if (w->thread.joinable()) {
    uint64_t one = 1;
    (void)!write(w->stop_fd, &one, sizeof one);
    w->thread.join();
  }
  if (w->inotify_fd >= 0)
    close(w->inotify_fd);
  if (w->stop_fd >= 0)
    close(w->stop_fd);
  delete w;
}

}
