// Cloning a repository into a new folder from a window without one: the URL picker inside quick
// open, the save panel for the new folder (asked again while the choice is not empty), the clone
// job, and its adoption each frame (the new folder opened, or the failure shown).
#pragma once
#include <string>

namespace app {

struct App_Window;

// "git.clone": the URL picker (a theme preview running is put back first).
void open_clone_picker(App_Window *window);
// The picker's frame inside quick open, under `top`.
void clone_picker_frame(App_Window *window, float top);
// The URL row accepted: nothing when the window has a folder, is opening one or clones already;
// else the save panel proposes the URL's folder name, asks again while the choice is not an empty
// folder or free, and the clone job starts.
void clone_chosen(App_Window *window, const std::string &url);
// Each frame: a finished clone job is adopted (Ok opens its folder; a failure is shown; a cancel
// shows nothing).
void clone_update(App_Window *window);
// The status bar's text while the clone runs ("Cloning…" with git's phase and percentage).
std::string clone_status_text(App_Window *window);

// Tests: the folder chosen in the save panel instead of a panel; empty cancels.
extern std::string (*clone_panel_answer)(const std::string &proposed);

}
