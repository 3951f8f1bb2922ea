// Cut, copy and paste of files in the explorer through the system clipboard's file list, so that
// other programs can paste what the explorer copied and the explorer can paste what they copied.
// A cut is remembered with the clipboard's change count: pasting moves the item only while the
// clipboard still holds the explorer's own list, and copies otherwise.
#pragma once
#include "app/shell/window.h"

namespace app {

// Puts the selected item on the clipboard as one file URL, remembered as cut when `cut`.
void explorer_copy(App_Window *window, bool cut);
// Pastes the clipboard's files into the selected folder, the selected file's folder, or the root:
// moved after a cut, else copied under a free name (" copy", " copy 2", ...). Each failure has its
// alert and the other files are still pasted.
void explorer_paste(App_Window *window);
// Whether the node is the one cut and still on the clipboard (it is drawn dimmed).
bool explorer_is_cut(const App_Window *window, project::Node_Id node);

}
