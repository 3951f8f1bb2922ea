// The list of open windows that the next start reopens: written by the instance that holds the
// application lock, only when the set of windows changed and only by a whole atomic write.
#pragma once
#include <vector>

#include "session/windows_file.h"

namespace app {

// Every window except the main one in opening order, then the main window.
std::vector<session::Window_Entry> windows_entries();
// Writes "windows.json" when the list changed since the last good write.
void windows_save();
// Takes the key of the list on disk as the last one written (with the application lock held), so
// that a start that opens the same windows again leaves the file alone.
void windows_key_load();
// Opens the windows of "windows.json" (start-up, with the application lock held and no paths
// given); nothing when the file is missing or malformed. The count of windows opened.
int windows_reopen();

}
