#include "app/shell/windows_list.h"

#include "app/session/app_session.h"
#include "app/shell/routing.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "session/store.h"

namespace app {
namespace {

session::Window_Entry entry_of(const App_Window *w) {
  session::Window_Entry e;
  e.project = w->folder;
  if (e.project.empty() && !w->session.folder.empty())
    e.slot = std::string(last_element(w->session.folder));
  return e;
}

}  // namespace

std::vector<session::Window_Entry> windows_entries() {
  App_Window *main = main_window();
  std::vector<session::Window_Entry> out;
  for (const App_Window *w : shared.windows)
    if (w != main)
      out.push_back(entry_of(w));
  if (main)
    out.push_back(entry_of(main));
  return out;
}

void windows_save() {
  // Another instance owns the list: two writers would undo each other's windows.
  if (shared.app_lock < 0)
    return;
  std::vector<session::Window_Entry> entries = windows_entries();
  std::string key = session::windows_key(entries);
  if (key == shared.windows_key)
    return;
  // A failed write keeps the old key, so the next turn tries again.
  if (session::windows_write(shared.session_base, entries))
    shared.windows_key = std::move(key);
}

void windows_key_load() {
  if (shared.app_lock < 0)
    return;
  if (std::optional<std::vector<session::Window_Entry>> entries = session::windows_read(shared.session_base))
    shared.windows_key = session::windows_key(*entries);
}

int windows_reopen() {
  std::optional<std::vector<session::Window_Entry>> entries = session::windows_read(shared.session_base);
  if (!entries)
    return 0;
  int opened = 0;
  for (const session::Window_Entry &e : *entries) {
    // A list written before windows were one per folder may name a folder twice.
    if (!e.project.empty() && app_for_folder(e.project))
      continue;
    App_Window *w = window_open();
    if (!w)
      continue;
    opened++;
    if (!e.project.empty() && open_folder(w, e.project, {}))
      continue;
    session_switch(w, "", true, session::valid_slot(e.slot) ? std::string_view(e.slot) : std::string_view());
    w->sidebar_visible = false;
  }
  return opened;
}

}
