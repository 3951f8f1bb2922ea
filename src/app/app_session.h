// A window's session: the folder it is kept in (claimed for the window's life), what of the
// window goes into it, and the saves at quit and close. Writing is the session writer's; this is
// the window's side of it.
#pragma once
#include <string_view>

#include "session/session_file.h"

namespace app {

struct App_Window;

// Claims the window's session folder: the root's own for a window with a folder, else the slot
// asked for (when free) or the first free slot. Any folder the window held before is released
// first (its session saved). False when none could be claimed; the window then has no session.
bool session_switch(App_Window *window, std::string_view root, std::string_view slot);
// The window as a session: its frame, layout with tabs, and every listed document.
session::Session session_capture(App_Window *window);
// Writes the session now and waits; true when it was written whole (also true without a folder,
// when there is nothing to keep).
bool session_save(App_Window *window);
// Saves, stops the writer and releases the folder's lock. Answers the save's result.
bool session_shutdown(App_Window *window);
// Deletes the session folder with everything in it and releases it.
void session_forget(App_Window *window);

}
