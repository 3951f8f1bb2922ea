#include "app/shell/windows_list.h"

#include "app/session/app_session.h"
#include "app/shell/routing.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "session/session_file.h"
#include "session/store.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace app {
namespace {

namespace fs = std::filesystem;

session::Window_Entry entry_of(const App_Window *w) {
  session::Window_Entry e;
  e.project = w->folder;
  if (e.project.empty() && !w->session.folder.empty())
    e.slot = std::string(last_element(w->session.folder));
  return e;
}

// Sessions of windows without a folder that the list does not name but that hold unsaved text
// (a process without the application lock kept them, so no list names them): opened as windows
// too, so that no text stays on disk with nothing to show it. Slots another process holds are
// left to it.
int reopen_unlisted_slots(const std::vector<session::Window_Entry> &listed) {
  std::vector<std::string> slots;
  std::error_code ec;
  for (const fs::directory_entry &d : fs::directory_iterator(shared.session_base + "/sessions", ec)) {
    std::string slot = d.path().filename().string();
    if (!session::valid_slot(slot) || !d.is_directory(ec))
      continue;
    bool named = false;
    for (const session::Window_Entry &e : listed) named |= e.project.empty() && e.slot == slot;
    if (!named)
      slots.push_back(std::move(slot));
  }
  std::sort(slots.begin(), slots.end());
  int opened = 0;
  for (const std::string &slot : slots) {
    const std::string folder = shared.session_base + "/sessions/" + slot;
    if (session::lock_owner(session::lock_path(folder)) != 0)
      continue;
    std::optional<session::Session> s = session::read(folder);
    if (!s || !has_unsaved(*s))
      continue;
    App_Window *w = window_open();
    if (!w)
      continue;
    opened++;
    session_switch(w, "", true, slot);
    w->sidebar_visible = false;
  }
  return opened;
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
    // A folder that cannot be opened any more is dealt with by the open itself.
    if (!e.project.empty()) {
      open_folder(w, e.project, {}, true);
      continue;
    }
    session_switch(w, "", true, session::valid_slot(e.slot) ? std::string_view(e.slot) : std::string_view());
    w->sidebar_visible = false;
  }
  return opened + reopen_unlisted_slots(*entries);
}

}
