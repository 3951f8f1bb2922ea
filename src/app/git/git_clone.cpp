/*
 * Carries a typed repository URL through to an opened folder. The picker's frame passes the
 * trimmed URL to clone_chosen, which settles a destination and stores the started job in
 * w->git.clone. That pointer is the state the steps share: while it is set, a second clone is
 * refused and clone_status_text has something to label. clone_update polls the job, clears the
 * pointer once it is done and opens the folder. Texts shown to the user go through
 * url_without_userinfo, while the job gets the URL as typed.
 */
#include "app/git/git_clone.h"

#include <dirent.h>
#include <sys/stat.h>

#include "app/git/scm_ops.h"
#include "app/project/folder_open.h"
#include "app/quick_open/quick_open.h"
#include "app/shell/window.h"
#include "base/ascii.h"
#include "base/paths.h"
#include "git/clone.h"
#include "git/log.h"
#include "icons/icons.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "ui/quick_open.h"
#include "ui/widgets.h"

namespace app {

std::string (*clone_panel_answer)(const std::string &proposed) = nullptr;

namespace {

// Nothing there, or a folder without entries.
bool free_target(const std::string &path) {
  struct stat st;
  // lstat judges a symbolic link itself, so a link counts as taken even when it dangles or leads
  // to an empty folder. ENOENT alone means free; another failure, such as denied access, counts as
  // taken.
  if (lstat(path.c_str(), &st) != 0)
    return errno == ENOENT;
  if (!S_ISDIR(st.st_mode))
    return false;
  DIR *d = opendir(path.c_str());
  if (!d)
    return false;
  bool empty = true;
  // An empty folder still lists "." and "..", so the first other name decides. The loop breaks
  // instead of returning so that closedir runs.
  while (dirent *e = readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  closedir(d);
  return empty;
}

// "/tmp/demo" gives "demo"; a path without a slash comes back whole, and one ending in a slash
// gives an empty string.
std::string last_component(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The panel, asked again with the last component while the choice is taken; empty: cancelled.
std::string choose_destination(const std::string &shown_url, std::string proposed) {
  // Ends with a free path or an empty one. An answer function that keeps returning the same taken
  // path would keep the loop going.
  for (;;) {
    std::string path;
    if (clone_panel_answer) {
      path = clone_panel_answer(proposed);
    } else {
      platform::Save_Panel_Options o;
      o.title = "Clone Repository";
      o.message = "Clone " + shown_url + " into a new folder.";
      o.name_label = "Folder Name:";
      o.names_folder = true;
      o.prompt = "Clone";
      const platform::Panel_Result r = platform::save_panel(proposed, o);
      if (r.ok)
        path = r.path;
    }
    if (path.empty())
      return {};
    if (free_target(path))
      return path;
    proposed = last_component(path);
    platform::alert("\u201c" + proposed + "\u201d already exists and isn't empty.",
                    "Choose another name, or an empty folder, to clone into.");
  }
}

}

void clone_chosen(App_Window *w, const std::string &url) {
  if (!w->folder.empty() || w->sidebar.project || w->folder_open || w->git.clone)
    return;
  const std::string shown = git::url_without_userinfo(url);
  const std::string destination = choose_destination(shown, git::clone_dir_name(url));
  // The panel ran a nested loop: the window may have got a folder or a clone meanwhile.
  if (destination.empty() || !w->folder.empty() || w->folder_open || w->git.clone)
    return;
  w->git.clone = git::clone_repo(w->git_runner, url, destination, w->workspace.wake, w->workspace.wake_data);
}

void open_clone_picker(App_Window *w) {
  end_theme_preview(w);
  ui::quick_open_reset(w->quick, ui::Picker_Kind::Clone, "");
}

void clone_picker_frame(App_Window *w, float top) {
  const std::string url(base::trim_ascii_space(w->quick.text));
  std::vector<ui::Quick_Row> rows;
  const std::string shown = git::url_without_userinfo(url);
  if (!url.empty()) {
    ui::Quick_Row row;
    row.label = shown;
    row.detail = "Clone from URL";
    row.icon = uint16_t(icons::for_file(".git") & 0xffff);
    row.has_icon = 1;
    row.icon_tint = ui::gui_color(ui::look().palette.subtext0);
    rows.push_back(row);
  }
  const ui::Quick_Choice choice = ui::draw_quick_open(w->quick, rows, "Provide repository URL", "", top);
  if (choice.chosen < 0 || choice.cancelled) {
    if (choice.cancelled)
      w->quick.kind = ui::Picker_Kind::Quick_Open;
    return;
  }
  // The picker is closed before clone_chosen, because the save panel there runs a nested loop in
  // which frames may be drawn.
  w->quick.kind = ui::Picker_Kind::Quick_Open;
  w->quick.open = false;
  clone_chosen(w, url);
}

void clone_update(App_Window *w) {
  git::Job *job = w->git.clone;
  if (!job || !job->done.load())
    return;
  // Everything needed later is copied out before job_destroy. The pointer is cleared before the
  // alert or open_folder, so the same job can't be adopted twice.
  const git::Job_State state = job->state;
  const std::string error = job->error;
  const std::string destination = git::clone_destination(job);
  git::job_destroy(job);
  w->git.clone = nullptr;
  if (state == git::Job_State::Cancelled)
    return;
  if (state != git::Job_State::Ok) {
    platform::alert("Git: clone failed", error);
    return;
  }
  open_folder(w, destination, {});
}

std::string clone_status_text(App_Window *w) {
  // A repository operation in progress takes precedence: no clone text then.
  if (!w->git.clone || w->git.operation)
    return {};
  return job_label("Cloning", w->git.clone);
}

}
