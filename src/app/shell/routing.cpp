/*
 * Turns a list of paths into opened windows. open_routed splits the list into one folder and the
 * files, picks a window that fits or makes a cascaded one, and passes the untouched list to
 * open_documents, which splits it again and opens it. The choice of window reads shared.windows,
 * platform::windows and platform::last_main, so it depends on which windows exist at that moment.
 */
#include "app/shell/routing.h"

#include "app/session/app_session.h"
#include "app/settings/config_files.h"
#include "app/workspace/history.h"
#include "app/documents/open.h"
#include "app/shell/command_line.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "base/paths.h"
#include "platform/window.h"
#include "platform/work_area.h"
#include "session/store.h"
#include "text/file_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace app {

Split_Paths split_documents(const std::vector<std::string> &paths) {
  Split_Paths out;
  for (const std::string &p : paths) {
    struct stat st;
    // stat follows links, so a link to a directory counts as a directory. Its result is tested
    // first because st holds nothing usable after a failure.
    if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      if (out.folder.empty())
        out.folder = p;
      continue;
    }
    out.files.push_back(p);
  }
  return out;
}

std::string folder_real_path(std::string_view folder) {
  std::string given(folder);
  // O_DIRECTORY makes the open fail on anything but a directory, and O_RDONLY makes it fail
  // without read permission. Only the success matters, so the descriptor is closed at once.
  int fd = open(given.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return {};
  close(fd);
  char *real = realpath(given.c_str(), nullptr);
  if (!real)
    return {};
  std::string out = real;
  free(real);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

int32_t root_owner(std::string_view real_folder) {
  // hand_over in run.cpp gets here before run has filled shared.session_base, hence the direct
  // lookup.
  std::string base = shared.session_base.empty() ? session::base_folder() : shared.session_base;
  if (base.empty())
    return 0;
  return session::owner(base, real_folder);
}

std::string absolute_path(std::string_view path) {
  if (!path.empty() && path[0] == '/')
    return std::string(path);
  char cwd[PATH_MAX];
  // When the working folder cannot be read, the path comes back as given, still relative.
  if (!getcwd(cwd, sizeof cwd))
    return std::string(path);
  return base::lexical_clean(std::string(cwd) + "/" + std::string(path));
}

App_Window *focused_or_last_main() {
  for (App_Window *w : shared.windows)
    if (platform::is_focused(w->platform))
      return w;
  if (platform::last_main && !platform::last_main->closed)
    if (App_Window *w = window_of(platform::last_main))
      return w;
  return nullptr;
}

App_Window *main_window() {
  if (App_Window *w = focused_or_last_main())
    return w;
  // The test comes before the decrement, so the unsigned index cannot wrap, and an empty list is
  // skipped.
  for (size_t i = platform::windows.size(); i-- > 0;)
    if (App_Window *w = window_of(platform::windows[i]))
      return w;
  return nullptr;
}

App_Window *app_for_folder(std::string_view folder) {
  std::string real = folder_real_path(folder);
  if (real.empty())
    return nullptr;
  for (App_Window *w : shared.windows)
    if (w->sidebar.project && w->folder == real)
      return w;
  return nullptr;
}

bool open_files(App_Window *w, const std::vector<std::string> &files, bool remember) {
  bool ok = true;
  for (size_t i = 0; i < files.size(); i++) {
    Path_Place place = path_place(files[i]);
    // With three files the last argument is false, false, true. A failure clears ok but does not
    // stop the files after it.
    if (!open_path(w, place.path, false, place.at, i + 1 == files.size())) {
      ok = false;
    } else if (remember) {
      recent_put(shared.recent_files, absolute_path(place.path));
      shared.recent_files_unsaved = true;
    }
  }
  return ok;
}

bool open_documents(App_Window *w, const std::vector<std::string> &paths, bool fresh) {
  Split_Paths split = split_documents(paths);
  // With a folder in the list, open_folder takes the files along and `fresh` plays no part.
  if (!split.folder.empty())
    return open_folder(w, split.folder, split.files);
  if (fresh) {
    session_switch(w, "", split.files.empty(), "");
    if (split.files.empty()) {
      w->sidebar_visible = false;
      return true;  // the empty group shows the welcome page
    }
  }
  return open_files(w, split.files, true);
}

bool open_routed(const std::vector<std::string> &paths, bool at_start_up) {
  Split_Paths split = split_documents(paths);
  App_Window *target = split.folder.empty() ? main_window() : app_for_folder(split.folder);
  bool fresh = false;
  if (target) {
    look_activate(target);
  } else {
    target = cascaded_window();
    if (!target)
      return false;
    fresh = true;
  }
  bool ok = open_documents(target, paths, fresh);
  if (!at_start_up)
    platform::activate_window(target->platform);
  return ok;
}

App_Window *cascaded_window() {
  // Asked before window_open, since afterwards the newest window could be the new one itself.
  App_Window *main = main_window();
  App_Window *w = window_open();
  if (w && main) {
    platform::Window_Frame f = platform::window_frame(w->platform);
    platform::Window_Frame under = platform::window_frame(main->platform);
    f.x = under.x + CASCADE_OFFSET;
    f.y = under.y + CASCADE_OFFSET;
    // Keep the offset visible: a window that would reach past the work area gives up the overlap
    // from its size rather than sliding back over the one under it.
    platform::Window_Frame area;
    if (platform::work_area_for(f, area)) {
      // In an area 1440 wide starting at 0, a 1200 wide window placed at x 422 shrinks to 1018.
      // The lower bound of 1 keeps the size positive when the offset position lies beyond the
      // area.
      f.w = std::max(1, std::min(f.w, area.x + area.w - f.x));
      f.h = std::max(1, std::min(f.h, area.y + area.h - f.y));
    }
    platform::set_frame(w->platform, f);
  }
  return w;
}

App_Window *new_window() {
  App_Window *w = cascaded_window();
  if (!w)
    return nullptr;
  open_documents(w, {}, true);
  platform::activate_window(w->platform);
  return w;
}

}
