// The workspace's commands: new and opened files, the active tab's path, closing, reopening,
// keeping, pinning and cycling tabs, splitting and focusing groups, the side bar, full screen and
// going back and forward. Each takes the window and acts on its active group's active tab.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "app/commands/command_groups.h"
#include "app/commands/commands.h"
#include "app/commands/editor_commands.h"
#include "app/workspace/history.h"
#include "app/project/explorer_commands.h"
#include "app/documents/open.h"
#include "app/shell/input.h"
#include "app/shell/quit.h"
#include "app/shell/routing.h"
#include "app/workspace/workspace.h"
#include "base/paths.h"
#include "platform/dialogs.h"
#include "platform/launch.h"
#include "platform/reveal.h"
#include "platform/titlebar.h"
#include "platform/window.h"
#include "session/store.h"

namespace app {

namespace {

Editor_Group &active_group(App_Window *w) { return *w->workspace.active->group; }

bool is_folder(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Files go to the recent list under their real path when they have one.
void remember_file(const std::string &path) {
  std::string base = session::base_folder();
  if (base.empty())
    return;
  char *real = ::realpath(path.c_str(), nullptr);
  std::string stored = real ? std::string(real) : path;
  std::free(real);
  recent_add(shared.recent_files, stored, base, "recent-files");
}

void open_file(App_Window *w, const std::string &path) {
  if (open_path(w, path, false, {}))
    remember_file(path);
}

std::string active_path(App_Window *w) {
  Tab *tab = active_tab(w);
  return tab ? tab_path(tab) : std::string();
}

void new_untitled(App_Window *w) {
  Workspace &ws = w->workspace;
  open_in(ws, ws.active, document_new(ws, ""), false);
  w->focus = Focus::Editor;
}

void open_file_or_folder(App_Window *w) {
  platform::Panel_Result r = platform::open_panel(true, true, panel_folder(w));
  if (!r.ok)
    return;
  if (is_folder(r.path))
    open_folder(w, r.path, {});
  else
    open_file(w, r.path);
}

void open_file_only(App_Window *w) {
  platform::Panel_Result r = platform::open_panel(true, false, panel_folder(w));
  if (r.ok)
    open_file(w, r.path);
}

void open_folder_only(App_Window *w) {
  platform::Panel_Result r = platform::open_panel(false, true, panel_folder(w));
  if (r.ok)
    open_folder(w, r.path, {});
}

void copy_path(App_Window *w) {
  std::string path = active_path(w);
  editor::Clipboard c = clipboard_of(w);
  if (!path.empty() && c.set)
    c.set(c.data, path);
}

// The file manager shows the file selected; without one the folder that holds it is opened.
void reveal_path(App_Window *w) {
  std::string path = active_path(w);
  if (!path.empty())
    platform::reveal_item(path);
}

void close_active(App_Window *w) {
  Workspace &ws = w->workspace;
  Split_Node *leaf = ws.active;
  Editor_Group &g = *leaf->group;
  if (g.active_tab >= 0) {
    if (!g.tabs[size_t(g.active_tab)]->pinned) {
      close_tab_asking(w, leaf, g.active_tab);
      return;
    }
    // A pinned tab stays: the first unpinned one is shown instead.
    for (size_t i = 0; i < g.tabs.size(); i++) {
      if (!g.tabs[i]->pinned) {
        focus_step(ws, leaf, int64_t(i));
        return;
      }
    }
    return;
  }
  if (leaf->parent) {
    remove_leaf(ws, leaf);
    return;
  }
  request_close(w);
}

void reopen_closed(App_Window *w) {
  while (!w->closed.empty()) {
    std::string path = std::move(w->closed.back());
    w->closed.pop_back();
    if (exists(path) && open_path(w, path, false, {}))
      return;
  }
}

void close_all(App_Window *w) {
  for (Split_Node *leaf : leaves(w->workspace)) {
    // Closing the last tab of a group other than the root's frees its leaf: index 0 is the last
    // one looked at, so the loop never reads the leaf after that.
    for (int64_t i = int64_t(leaf->group->tabs.size()) - 1; i >= 0; i--) {
      if (leaf->group->tabs[size_t(i)]->pinned)
        continue;
      if (!close_tab_asking(w, leaf, i))
        return;
    }
  }
}

void close_others(App_Window *w) {
  Split_Node *leaf = w->workspace.active;
  Editor_Group &g = *leaf->group;
  if (g.active_tab < 0)
    return;
  Tab *kept = g.tabs[size_t(g.active_tab)];
  for (int64_t i = int64_t(g.tabs.size()) - 1; i >= 0; i--) {
    Tab *tab = g.tabs[size_t(i)];
    if (tab == kept || tab->pinned)
      continue;
    if (!close_tab_asking(w, leaf, i))
      break;
  }
  g.active_tab = std::find(g.tabs.begin(), g.tabs.end(), kept) - g.tabs.begin();
}

void set_active_pinned(App_Window *w, bool pinned) {
  Editor_Group &g = active_group(w);
  if (g.active_tab >= 0)
    set_pinned(w->workspace.active, g.active_tab, pinned);
}

void cycle(App_Window *w, int64_t step) {
  Editor_Group &g = active_group(w);
  int64_t n = int64_t(g.tabs.size());
  if (n == 0)
    return;
  focus_step(w->workspace, w->workspace.active, (n + g.active_tab + step) % n);
  w->focus = Focus::Editor;
}

void toggle_sidebar(App_Window *w) {
  w->sidebar_visible = !w->sidebar_visible;
  if (!w->sidebar_visible)
    w->focus = Focus::Editor;
}

void toggle_full_screen(App_Window *w) {
  if (w->platform && !w->platform->closed)
    platform::set_full_screen(w->platform, !platform::is_full_screen(w->platform));
}

void show_explorer(App_Window *w) {
  w->sidebar_visible = true;
  w->sidebar_view = Sidebar_View::Explorer;
  w->focus = Focus::Sidebar;
  keyboard_moves(w);
}

}

void register_workspace_commands() {
  commands["workbench.action.files.newUntitledFile"] = new_untitled;
  commands["workbench.action.files.openFileFolder"] = open_file_or_folder;
  // The explorer comes with the project tree; the open-with picker is a setting picker's.
  commands["workbench.action.files.openFolder"] = open_folder_only;
  commands["workbench.action.files.copyPathOfActiveFile"] = copy_path;
  commands["workbench.action.files.revealActiveFileInWindows"] = reveal_path;
  commands["workbench.action.files.openFile"] = open_file_only;
  commands["workbench.action.closeActiveEditor"] = close_active;
  commands["workbench.action.reopenClosedEditor"] = reopen_closed;
  commands["workbench.action.closeAllEditors"] = close_all;
  commands["workbench.action.closeOtherEditors"] = close_others;
  commands["workbench.action.keepEditor"] = [](App_Window *w) {
    if (Tab *t = active_tab(w))
      t->preview = false;
  };
  commands["workbench.action.pinEditor"] = [](App_Window *w) { set_active_pinned(w, true); };
  commands["workbench.action.unpinEditor"] = [](App_Window *w) { set_active_pinned(w, false); };
  commands["workbench.action.nextEditor"] = [](App_Window *w) { cycle(w, 1); };
  commands["workbench.action.previousEditor"] = [](App_Window *w) { cycle(w, -1); };
  commands["workbench.action.splitEditor"] = [](App_Window *w) {
    split(w->workspace, w->workspace.active, Axis::Columns, true);
  };
  commands["workbench.action.splitEditorDown"] = [](App_Window *w) {
    split(w->workspace, w->workspace.active, Axis::Rows, true);
  };
  commands["workbench.action.focusFirstEditorGroup"] = [](App_Window *w) { focus_group(w, 0); };
  commands["workbench.action.focusSecondEditorGroup"] = [](App_Window *w) { focus_group(w, 1); };
  commands["workbench.action.focusThirdEditorGroup"] = [](App_Window *w) { focus_group(w, 2); };
  commands["workbench.action.toggleSidebarVisibility"] = toggle_sidebar;
  commands["workbench.action.toggleFullScreen"] = toggle_full_screen;
  commands["workbench.view.explorer"] = show_explorer;
  register_explorer_workspace_commands();
  commands["workbench.action.navigateBack"] = [](App_Window *w) { navigate(w, true); };
  commands["workbench.action.navigateForward"] = [](App_Window *w) { navigate(w, false); };
}

}
