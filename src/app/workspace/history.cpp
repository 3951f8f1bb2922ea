// The navigation history of a window and the recent folders and files of the process.
#include "app/workspace/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/documents/open.h"
#include "editor/editor.h"

namespace app {

// Everything after `index` is dropped before the new place goes in: with four entries and index 1,
// two are kept, the place becomes the third and index becomes 2.
void history_push(Nav_History &h, const Place &place) {
  h.entries.resize(size_t(h.index + 1));
  h.entries.push_back(place);
  // One push adds one entry, so removing one is enough to get back to the limit; the index is then
  // taken from the final size.
  if (h.entries.size() > HISTORY_MAX)
    h.entries.erase(h.entries.begin());
  h.index = int64_t(h.entries.size()) - 1;
}

// `from` is where the cursor was last seen and `to` where it is now. An empty history that goes
// from a.cpp to b.cpp gets both, with b.cpp current.
void history_visit(Nav_History &h, const Place &from, const Place &to) {
  if (h.entries.empty()) {
    if (!from.path.empty())
      history_push(h, from);
  } else if (h.entries[size_t(h.index)].path == from.path) {
    // Only the offset is refreshed, so going back returns to where the cursor left the file, not
    // to where it entered.
    h.entries[size_t(h.index)].offset = from.offset;
  } else if (!from.path.empty()) {
    history_push(h, from);
  }
  // Switching between two tabs of the same file is no move and adds no entry.
  if (to.path != from.path)
    history_push(h, to);
}

void navigate(App_Window *w, bool back) {
  Nav_History &h = w->history;
  int64_t next = h.index + (back ? -1 : 1);
  if (next < 0 || next >= int64_t(h.entries.size()))
    return;
  // The entry being left takes the cursor's last offset first, so that the opposite step returns
  // there.
  Place &current = h.entries[size_t(h.index)];
  if (current.path == w->location.path)
    current.offset = w->location.offset;
  h.index = next;
  // A copy, so that the path and offset stay valid whatever opening the file does to the entries.
  Place entry = h.entries[size_t(next)];
  open_path(w, entry.path, false, Open_History{entry.offset});
}

void history_frame(App_Window *w) {
  Tab *tab = active_tab(w);
  // Returns before `last_tab` is updated, so the visit is still recorded once the loading has
  // ended.
  if (tab && tab->loading)
    return;
  // Stays empty for a tab without a file: no visit is recorded, but `location` is cleared and the
  // next visit starts from nowhere.
  Place here;
  if (tab && tab->document && tab->document->has_path) {
    const editor::Editor &ed = tab->editor;
    here = {tab->document->path, ed.selections[size_t(ed.primary)].head};
  }
  // Compares tabs, not paths. `close_tab_asking` clears `last_tab` when that tab goes, so a new
  // tab at the same address still counts as a change.
  if (tab != w->last_tab && !here.path.empty())
    history_visit(w->history, w->location, here);
  w->last_tab = tab;
  w->location = here;
}

void history_destroy(Nav_History &h) { h = {}; }

std::vector<std::string> recent_load(std::string_view folder, std::string_view name) {
  std::vector<std::string> out;
  std::ifstream in(std::filesystem::path(folder) / name, std::ios::binary);
  std::string line;
  while (out.size() < RECENT_MAX && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!line.empty())
      out.push_back(line);
  }
  return out;
}

void recent_drop(std::vector<std::string> &list, std::string_view path) {
  auto it = std::find(list.begin(), list.end(), path);
  if (it != list.end())
    list.erase(it);
}

// Dropping the path first keeps it in the list once, and moves a known path to the front.
void recent_put(std::vector<std::string> &list, std::string_view path) {
  recent_drop(list, path);
  list.insert(list.begin(), std::string(path));
  while (list.size() > RECENT_MAX) list.pop_back();
}

void recent_add(std::vector<std::string> &list, std::string_view path, std::string_view folder, std::string_view name) {
  recent_put(list, path);
  recent_save(list, folder, name);
}

bool recent_save(const std::vector<std::string> &list, std::string_view folder, std::string_view name) {
  // No session folder (no home folder at all): nothing is stored, never a file in the working
  // folder.
  if (folder.empty())
    return false;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(folder), error);
  std::string text;
  for (const std::string &path : list) {
    // Line feeds go between paths only, so the file has none at its end; `recent_load` reads the
    // last line all the same.
    if (!text.empty())
      text += '\n';
    text += path;
  }
  // Written beside the list and renamed over it, so that a failed or interrupted write, or a
  // second instance writing at the same time, never leaves half a list.
  std::string target = (std::filesystem::path(folder) / name).string();
  // The process id gives each running instance its own temporary file.
  std::string temporary = target + "." + std::to_string(getpid()) + ".tmp";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    // A write may take only part of the text, so the loop goes on from `done`. An interrupted call
    // is repeated; any other result that isn't positive ends the loop as a failure.
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    ok = n > 0;
    if (ok)
      done += size_t(n);
  }
  // The data must be on disk before the rename, or a crash could leave the new name on an
  // incomplete file. The call stands left of `ok` here and in the close below, so both run even
  // after a failed write.
  ok = fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok)
    ok = rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok)
    unlink(temporary.c_str());
  return ok;
}

std::vector<std::string_view> other_recent(const std::vector<std::string> &folders, std::string_view root) {
  std::vector<std::string_view> out;
  for (const std::string &f : folders)
    if (f != root)
      out.push_back(f);
  return out;
}

// With the home folder /home/u, /home/u/src becomes ~/src; an empty home leaves the path
// unchanged.
std::string tilde_path(std::string_view path, std::string_view home) {
  if (!home.empty() && path_under(path, home))
    return "~" + std::string(path.substr(home.size()));
  return std::string(path);
}

}
