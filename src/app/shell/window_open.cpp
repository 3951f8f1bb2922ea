#include "app/settings/apply_settings.h"
#include "app/settings/config_files.h"
#include "app/session/app_session.h"
#include "app/commands/default_bindings.h"
#include "app/database/add_database.h"
#include "app/lsp/lsp_state.h"
#include "app/shell/input.h"
#include "app/shell/quit.h"
#include "app/project/folder_open.h"
#include "app/quick_open/quick_open.h"
#include "app/shortcuts/shortcuts.h"
#include "app/search/search_commands.h"
#include "app/git/commit_card.h"
#include "app/git/graph_view.h"
#include "app/git/scm_view.h"
#include "app/git/timeline.h"
#include "app/database/database_tree.h"
#include "app/shell/window.h"
#include "app/terminal/terminal.h"
#include "app/workspace/history.h"
#include "app/workspace/workspace.h"
#include "base/startup_times.h"
#include "git/runner.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "ui/look_tables.h"

#include <imgui.h>

#include <algorithm>

namespace app {

Shared shared;

void on_frame(platform::Platform_Window *window);

namespace {

// The close button and the window manager's close: the library never closes a window by
// itself; once the user agreed, the main loop closes it on its next turn.
void on_close_request(platform::Platform_Window *p) {
  platform::set_close_asked(p, false);
  if (App_Window *w = window_of(p))
    request_close(w);
}

// The window's wake callback, handed to every syntax state so that its worker can wake the window.
void wake_window(void *data) { platform::wake(static_cast<App_Window *>(data)->platform); }

// The window forgets its own state of a tab that is freed or rebound.
void forget_document(void *data, Document *doc) { lsp_document_freed(data, doc); }

void forget_tab(void *data, Tab *tab) {
  auto *w = static_cast<App_Window *>(data);
  if (w->last_tab == tab)
    w->last_tab = nullptr;
  if (w->hunk_popup.tab == tab)
    w->hunk_popup.tab = nullptr;
  completion_tab_freed(w, tab);
  actions_tab_freed(w, tab);
  if (w->find.target == tab) {
    find_cancel(w);
    w->find.target = nullptr;
  }
}

}

App_Window *window_of(platform::Platform_Window *p) {
  if (!p || p->closed)
    return nullptr;
  return static_cast<App_Window *>(p->user);
}

App_Window *window_open() {
  auto *w = new App_Window;
  platform::Platform_Window *p = platform::create(w, on_frame);
  if (!p) {
    delete w;
    return nullptr;
  }
  base::startup_mark("native window");
  w->platform = p;
  p->key = on_key;
  p->char_proc = on_char;
  p->close = on_close_request;
  shared.windows.push_back(w);
  w->gui = platform::gui_context_create(p->handle);
  p->gui = w->gui;
  base::startup_mark("window gui context");
  workspace_init(w->workspace);
  w->workspace.wake = wake_window;
  w->workspace.wake_data = w;
  w->workspace.on_tab_free = forget_tab;
  w->workspace.on_document_free = forget_document;
  w->workspace.hook_data = w;
  vim::shared_init(w->vim);
  // The built-in look and font until the settings say otherwise.
  w->workspace.font = platform::gui_shared.mono;
  w->workspace.font_size = 14;
  look_activate(w);
  base::startup_mark("window look");
  config_init(w);
  base::startup_mark("window settings");
  w->git_runner = git::runner_create();
  return w;
}

void window_close(App_Window *w) {
  look_activate(w);
  // The find jobs write into the window's find state: they end before it goes.
  find_shutdown(w);
  quick_open_destroy(w);
  shortcuts_destroy(w);
  // Its attach is stopped and its session disconnected.
  add_database_destroy(w);
  // The search reads the project's documents and wakes the window: it ends first.
  search_window_close(w);
  // The pending open, the paths, the project and its scanner threads, the repository.
  folder_close(w);
  // A window without a folder that the user closed is gone for good; at quit it is kept.
  if (w->forget_session && !shared.quitting)
    session_forget(w);
  else
    session_shutdown(w);
  // After the session kept them: their shells are hung up.
  terminals_destroy(w);
  // The servers are asked to shut down together, and waited for once.
  lsp_destroy(w);
  w->workspace.on_tab_free = nullptr;
  // The documents' hook stays: other windows' discards may have noted these documents.
  // Its jobs read the documents' snapshots and write into the runner's log.
  timeline_destroy(w);
  graph_destroy(w);
  commit_card_destroy(w);
  git_destroy(w);
  scm_view_destroy(w);
  db_view_destroy(w);
  documents_watch_stop(w);
  workspace_destroy(w->workspace);
  history_destroy(w->history);
  // After every job of the window: they write into its log.
  git::runner_destroy(w->git_runner);
  w->git_runner = nullptr;
  config_destroy(w);
  vim::shared_destroy(w->vim);
  keymap::destroy(w->keymap);
  platform::gui_context_destroy(w->platform->handle, w->gui);
  w->gui = nullptr;
  platform::destroy(w->platform);
  shared.windows.erase(std::remove(shared.windows.begin(), shared.windows.end(), w), shared.windows.end());
  if (shared.windows.empty())
    ui::indent_rainbow_style_clear(ui::indent_rainbow_style);
  delete w;
}

}
