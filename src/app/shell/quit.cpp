#include "app/shell/quit.h"

#include "app/session/app_session.h"
#include "app/shell/window.h"
#include "app/shell/windows_list.h"
#include "app/workspace/workspace.h"
#include "platform/dialogs.h"
#include "platform/signals.h"
#include "platform/window.h"

namespace app {
namespace {

void end_loop() {
  platform::quit_requested = true;
  platform::post_empty_event();
}

// Every window's session written. They stay claimed until their windows close: the list of
// windows names each by its session folder, and the list is written again after the quit.
void save_sessions() {
  for (App_Window *w : shared.windows) session_save(w);
}

}  // namespace

bool ask_close(App_Window *w, bool keep_in_session) {
  // The restored documents are asked about like the others.
  session_restore_wait(w);
  if (keep_in_session && !w->session.folder.empty() && session_save(w))
    return true;
  // Tab by tab in layout order, so that an untitled document gets its path from the save panel
  // and the save command's trimming and final newline apply.
  for (Split_Node *leaf : leaves(w->workspace)) {
    // A save may finish with a question that runs frames; the tabs are taken as they stand.
    std::vector<Tab *> tabs = leaf->group->tabs;
    for (Tab *tab : tabs) {
      Document *doc = tab->document;
      if (!doc)
        continue;
      // A save still running finishes first, so that its result decides.
      save_wait(doc);
      if (!document_modified(doc))
        continue;
      int answer = platform::confirm_save(document_name(doc));
      if (answer == 2)
        return false;
      if (answer == 0 && !save_and_wait(w, tab))
        return false;
    }
  }
  return true;
}

bool quit_requested() {
  for (App_Window *w : shared.windows) {
    look_activate(w);
    if (!ask_close(w, true))
      return false;
  }
  shared.quitting = true;
  windows_save();
  save_sessions();
  end_loop();
  return true;
}

void request_quit() {
  if (platform::frame_running) {
    // A quit inside a frame would close the window that draws it: the loop asks again after it.
    platform::quit_pending = true;
    platform::post_empty_event();
    return;
  }
  quit_requested();
}

void request_close(App_Window *w) {
  if (shared.windows.size() == 1 && shared.windows.front() == w) {
    // Nothing would be left to reopen a window from: the last window's close is a quit, which
    // also keeps it in the windows list.
    request_quit();
    return;
  }
  bool has_folder = !w->folder.empty();
  if (!ask_close(w, has_folder))
    return;
  w->forget_session = !has_folder;
  platform::set_close_asked(w->platform, true);
  platform::post_empty_event();
}

void keep_everything() {
  shared.quitting = true;
  windows_save();
  save_sessions();
}

void quit_without_asking() {
  keep_everything();
  end_loop();
}

}
