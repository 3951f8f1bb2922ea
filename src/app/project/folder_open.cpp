#include "app/project/folder_open.h"

#include "app/documents/open.h"
#include "app/git/git_state.h"
#include "app/project/project_paths.h"
#include "app/session/app_session.h"
#include "app/settings/config_files.h"
#include "app/shell/routing.h"
#include "app/shell/window.h"
#include "app/workspace/history.h"
#include "app/workspace/workspace.h"
#include "base/paths.h"
#include "base/read_file.h"
#include "platform/clock.h"
#include "platform/instance.h"
#include "platform/window.h"
#include "session/store.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace app {

void (*folder_open_hook)(Folder_Open *record) = nullptr;
void (*folder_open_end_hook)(bool abandoned) = nullptr;
int64_t first_frame_open_wait = 10'000'000'000;

namespace {

// A settings file is a page of text; anything bigger is not one.
constexpr size_t SETTINGS_MAX_BYTES = size_t(16) << 20;

// Sleeps the whole duration, resuming a sleep a signal interrupted.
void nap(int64_t ns) {
  timespec left{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

std::string env_or_empty(const char *name) {
  const char *v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The open's thread: everything that may touch a slow disk.
void open_main(Folder_Open *r) {
  if (folder_open_hook)
    folder_open_hook(r);
  project::Open_Root opened = project::open_root(absolute_path(r->path));
  r->error = opened.error;
  if (opened.error == project::Open_Error::None) {
    r->root_fd = opened.fd;
    r->root = std::move(opened.path);
    r->repo = git::repo_open(r->root, r->git_log);
    if (r->repo)
      r->watches = git::repo_watch(*r->repo, r->platform_window);
    // Read only when it is a regular file, without blocking: a cloned folder may hold a FIFO here.
    std::string text;
    if (base::read_regular_file(base::path_in(r->root, ".orvex/settings.json"), SETTINGS_MAX_BYTES, true, text) == 0 &&
        text.size() <= SETTINGS_MAX_BYTES)
      r->settings = std::move(text);
  }
  // The record is the main thread's from the moment the state reads done.
  platform::Platform_Window *wake = r->platform_window;
  int64_t running = FOLDER_RUNNING;
  if (!r->state.compare_exchange_strong(running, FOLDER_DONE, std::memory_order_acq_rel)) {
    folder_open_free(r);
    if (folder_open_end_hook)
      folder_open_end_hook(true);
    return;
  }
  if (wake)
    platform::wake(wake);
  if (folder_open_end_hook)
    folder_open_end_hook(false);
}

void wake_project_window(void *data) { platform::wake(static_cast<platform::Platform_Window *>(data)); }

// Opens the files in order, none as a preview; each that opened goes first in the recent files.
bool open_files_of(App_Window *w, const std::vector<std::string> &files) { return open_files(w, files, true); }

void ask_close(App_Window *w) {
  if (w->platform && !w->platform->closed)
    platform::set_close_asked(w->platform, true);
}

bool restore_failed(App_Window *w) {
  if (shared.windows.size() >= 2 && window_unused(w)) {
    ask_close(w);
  } else {
    session_switch(w, "", true, "");
    w->sidebar_visible = false;
  }
  return false;
}

void adopt(App_Window *w, Folder_Open *r) {
  project::Open_Root opened;
  opened.fd = r->root_fd;
  opened.path = std::move(r->root);
  r->root_fd = -1;
  r->root.clear();
  project::Project *p = project::create({std::move(opened), env_or_empty("HOME"), env_or_empty("XDG_CONFIG_HOME"),
                                         env_or_empty("XDG_DATA_HOME"), wake_project_window, w->platform});
  // The old project's snapshot of paths goes with it.
  paths_release(w->paths);
  w->paths = nullptr;
  project::close(w->sidebar.project);
  Sidebar &s = w->sidebar;
  s.project = p;
  w->folder = project::build_path(*p, 0, true);
  s.expanded.clear();
  s.rows.clear();
  s.explorer_open = true;
  s.rows_dirty = true;
  s.selected = -1;
  s.revealed_document = nullptr;
  s.reveal_retry_path.clear();
  s.reveal_retry_gen = -1;
  s.scroll = 0;
  s.unlisted_watched.clear();
  recent_add(shared.recent_folders, w->folder, shared.session_base, "recent");
  config_set_project(w, w->folder, &r->settings);
  // The git state takes the repository and its watchers (and ends the previous one's).
  git_open(w, r->repo, r->watches);
  r->repo = nullptr;
  r->watches = {};
  session_switch(w, w->folder, false, "");
  if (platform::env_set("ORVEX_PERF_OPEN")) {
    w->perf_open_start = platform::monotonic_ns();
    w->perf_tree_shown = false;
  }
  w->sidebar_visible = true;
}

}  // namespace

bool window_unused(const App_Window *w) {
  if (!w->platform || w->platform->closed || !w->folder.empty() || w->sidebar.project || !w->session.folder.empty())
    return false;
  for (Split_Node *leaf : leaves(w->workspace))
    if (!leaf->group->tabs.empty())
      return false;
  return true;
}

void folder_open_free(Folder_Open *r) {
  if (!r)
    return;
  if (r->root_fd >= 0)
    ::close(r->root_fd);
  git::repo_destroy(r->repo);
  git::repo_unwatch(r->watches);
  delete r;
}

void folder_open_cancel(App_Window *w) {
  Folder_Open *r = w->folder_open;
  if (!r)
    return;
  w->folder_open = nullptr;
  int64_t running = FOLDER_RUNNING;
  // Still running: its thread frees it when it ends.
  if (!r->state.compare_exchange_strong(running, FOLDER_ABANDONED, std::memory_order_acq_rel))
    folder_open_free(r);
}

bool open_folder(App_Window *w, std::string_view path, const std::vector<std::string> &files, bool restoring) {
  folder_open_cancel(w);
  auto *r = new Folder_Open;
  r->path = std::string(path);
  r->files = files;
  r->restoring = restoring;
  r->git_log = w->git_runner;
  r->platform_window = w->platform && !w->platform->closed ? w->platform : nullptr;
  w->folder_open = r;
  std::thread(open_main, r).detach();

  int64_t wait = w->open_wait >= 0                     ? w->open_wait
                 : !w->platform || !w->platform->shown ? first_frame_open_wait
                                                       : OPEN_WAIT;
  if (wait <= 0)
    return true;
  const int64_t end = platform::monotonic_ns() + wait;
  while (r->state.load(std::memory_order_acquire) != FOLDER_DONE) {
    if (platform::monotonic_ns() >= end)
      return true;  // the frame finishes it later
    nap(OPEN_POLL);
  }
  return folder_finish(w);
}

void folder_open_poll(App_Window *w) {
  if (w->folder_open && w->folder_open->state.load(std::memory_order_acquire) == FOLDER_DONE)
    folder_finish(w);
}

bool folder_finish(App_Window *w) {
  Folder_Open *r = w->folder_open;
  if (!r)
    return false;
  w->folder_open = nullptr;
  if (r->error != project::Open_Error::None) {
    bool restoring = r->restoring;
    std::string path = r->path;
    folder_open_free(r);
    if (restoring)
      return restore_failed(w);
    open_failed("Could not open folder", path);
    return false;
  }
  // The window shows this folder already: only the files open. A window without a project has
  // no root, whatever the root's text ("/" included).
  if (w->sidebar.project && r->root == w->folder) {
    bool ok = open_files_of(w, r->files);
    folder_open_free(r);
    return ok;
  }
  for (App_Window *other : shared.windows) {
    if (other == w || !other->sidebar.project || other->folder != r->root)
      continue;
    look_activate(other);
    bool ok = open_files_of(other, r->files);
    platform::activate_window(other->platform);
    if (window_unused(w))
      ask_close(w);
    look_activate(w);
    folder_open_free(r);
    return ok;
  }
  if (int32_t owner = root_owner(r->root); owner != 0 && owner != int32_t(getpid())) {
    std::vector<std::string> paths{r->root};
    for (const std::string &f : r->files) paths.push_back(absolute_path(f));
    // An instance that does not take the paths would drop them without a word: they open here.
    if (platform::instance_forward(base::path_in(shared.session_base, "instances"), owner, paths)) {
      if (window_unused(w))
        ask_close(w);
      folder_open_free(r);
      return true;
    }
  }
  adopt(w, r);
  bool ok = open_files_of(w, r->files);
  folder_open_free(r);
  return ok;
}

void folder_close(App_Window *w) {
  folder_open_cancel(w);
  paths_release(w->paths);
  w->paths = nullptr;
  project::close(w->sidebar.project);
  w->sidebar.project = nullptr;
  w->sidebar.rows.clear();
}

}
