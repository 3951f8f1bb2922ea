// Which window gets opened paths: a folder goes to the window that already has it as its root or
// to a new window; files go to the main window, or to a new one when there is none. New windows
// are cascaded from the main window. Paths arrive from the command line, from another instance
// (the hand-over) and from drops on a window.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/project/folder_open.h"

namespace app {

struct App_Window;

struct Split_Paths {
  std::string folder;  // the first directory; empty when none
  std::vector<std::string> files;
};
// The first path that is a directory is the folder; later directories are dropped; every other
// path, one that does not exist or cannot be examined included, is a file, in order.
Split_Paths split_documents(const std::vector<std::string> &paths);
// The real path of a folder without a trailing "/"; empty when it is not a folder that can be
// opened.
std::string folder_real_path(std::string_view folder);
// The id of the other instance whose session lock holds the folder (a real path), or 0.
int32_t root_owner(std::string_view real_folder);
// The path made absolute (lexically, against the working folder) without resolving links.
std::string absolute_path(std::string_view path);

// The focused window, else the last focused one that is still open; null when neither is.
App_Window *focused_or_last_main();
// The window the user works in: focused_or_last_main, else the newest; nothing when no window is
// open.
App_Window *main_window();
App_Window *app_for_folder(std::string_view folder);
// Opens the paths in the right window; true when every path was opened. Outside start-up the
// window is brought forward.
bool open_routed(const std::vector<std::string> &paths, bool at_start_up);
bool open_documents(App_Window *window, const std::vector<std::string> &paths, bool fresh);
// Opens the files in the window, each at the place its name may end with; only the last one's tab
// is in front (waited for as any open), the others load in the background. With `remember`, each
// file that opened goes to the front of the recent files. False when one could not be opened.
bool open_files(App_Window *window, const std::vector<std::string> &files, bool remember);
App_Window *cascaded_window();
// A new cascaded window without a folder, brought to the front.
App_Window *new_window();

constexpr int CASCADE_OFFSET = 22;

}
