// Navigation history: one entry per visit of a file with the last offset the cursor had there,
// and the two most-recently-used lists of folders and files shared by all windows.
#pragma once
#include "app/shell/window.h"

#include <string>
#include <string_view>
#include <vector>

namespace app {

// Appends a place as the current entry, cutting off the forward entries; the oldest goes beyond
// HISTORY_MAX.
void history_push(Nav_History &h, const Place &place);
// Records a move: the current entry follows the cursor inside its file; a new file adds an entry.
void history_visit(Nav_History &h, const Place &from, const Place &to);
// One entry back or forward; opens the entry's file at its offset.
void navigate(App_Window *w, bool back);
// Each frame, before the workspace is drawn: a new active tab is a visit; `location` follows the
// cursor. A loading tab in front changes nothing.
void history_frame(App_Window *w);
void history_destroy(Nav_History &h);

constexpr size_t RECENT_MAX = 50;
// The list file `name` in `folder`: one path a line, newest first; blank lines and carriage
// returns are skipped, at most RECENT_MAX paths. A missing or unreadable file gives an empty list.
std::vector<std::string> recent_load(std::string_view folder, std::string_view name);
// Moves or puts the path at the front and keeps RECENT_MAX; `recent_add` also saves the list.
void recent_put(std::vector<std::string> &list, std::string_view path);
void recent_add(std::vector<std::string> &list, std::string_view path, std::string_view folder, std::string_view name);
void recent_drop(std::vector<std::string> &list, std::string_view path);
// Writes the list file through a temporary file renamed over it; false when it could not be written
// (the file on disk is then as it was), or when there is no folder to keep it in (`folder` empty).
bool recent_save(const std::vector<std::string> &list, std::string_view folder, std::string_view name);
// The recent folders other than the window's own root folder (empty for none), in list order.
std::vector<std::string_view> other_recent(const std::vector<std::string> &folders, std::string_view root);
// The path with the home folder shown as "~".
std::string tilde_path(std::string_view path, std::string_view home);

}
