/*
 * Keeps two maps from command id to handler and runs one by id. The global map is searched first,
 * so an id in both runs its global handler. Editor handlers get the tab that editor_tab picks,
 * which is also the workspace target while they run.
 */
#include "app/commands.h"

#include "app/quit.h"
#include "app/window.h"
#include "platform/window.h"

namespace app {

Command_Map<Command_Proc> commands;
Command_Map<Editor_Command_Proc> editor_commands;

void register_commands() {
  // Asks about unsaved work; the main loop then ends and closes every window.
  commands["workbench.action.quit"] = [](App_Window *) { request_quit(); };
}

void free_commands() {
  commands.clear();
  editor_commands.clear();
}

Tab *editor_tab(App_Window *w) {
  Tab *tab = active_tab(w);
  if (!tab)
    return nullptr;
  if (tab->viewer == Viewer::Diff && tab->diff_shows_inner)
    return tab->inner;
  if (tab->viewer == Viewer::Commit && tab->inner)
    return tab->inner;
  return tab;
}

bool run_command(App_Window *w, std::string_view id) {
  if (auto it = commands.find(id); it != commands.end()) {
    it->second(w);
  } else if (auto e = editor_commands.find(id); e != editor_commands.end()) {
    // With no tab the handler is skipped, yet the id counts as known and the result is true.
    Tab *tab = editor_tab(w);
    if (tab) {
      Tab *previous = w->workspace.target;
      w->workspace.target = tab;
      e->second(w, tab);
      w->workspace.target = previous;
    }
  } else {
    return false;
  }
  if (w->platform && !w->platform->closed)
    platform::stamp_activity(w->platform);
  return true;
}

}
