#include "app/commands.h"

#include "app/window.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>

namespace app {

Command_Map<Command_Proc> commands;
Command_Map<Editor_Command_Proc> editor_commands;

void register_commands() {
  // Quitting ends the main loop, which then closes every window.
  commands["workbench.action.quit"] = [](App_Window *) {
    platform::quit_requested = true;
    platform::post_empty_event();
  };
}

void free_commands() {
  commands.clear();
  editor_commands.clear();
}

Tab *editor_tab(App_Window *w) {
  Tab *tab = active_tab(w);
  if (!tab) return nullptr;
  if (tab->viewer == Viewer::Diff && tab->diff_shows_inner) return tab->inner;
  if (tab->viewer == Viewer::Commit && tab->inner) return tab->inner;
  return tab;
}

bool run_command(App_Window *w, std::string_view id) {
  if (auto it = commands.find(id); it != commands.end()) {
    it->second(w);
  } else if (auto e = editor_commands.find(id); e != editor_commands.end()) {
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
  if (w->platform && !w->platform->closed) platform::stamp_activity(w->platform);
  return true;
}

std::string_view key_name(int key) {
  static const char *const LETTERS[26] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                          "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
  static const char *const DIGITS[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  static const char *const FUNCTION[12] = {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12"};
  if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) return LETTERS[key - GLFW_KEY_A];
  if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9) return DIGITS[key - GLFW_KEY_0];
  if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F12) return FUNCTION[key - GLFW_KEY_F1];
  switch (key) {
  case GLFW_KEY_APOSTROPHE: return "'";
  case GLFW_KEY_COMMA: return ",";
  case GLFW_KEY_MINUS: return "-";
  case GLFW_KEY_PERIOD: return ".";
  case GLFW_KEY_SLASH: return "/";
  case GLFW_KEY_SEMICOLON: return ";";
  case GLFW_KEY_EQUAL: return "=";
  case GLFW_KEY_LEFT_BRACKET: return "[";
  case GLFW_KEY_BACKSLASH: return "\\";
  case GLFW_KEY_RIGHT_BRACKET: return "]";
  case GLFW_KEY_GRAVE_ACCENT: return "`";
  case GLFW_KEY_SPACE: return "space";
  case GLFW_KEY_ESCAPE: return "escape";
  case GLFW_KEY_ENTER:
  case GLFW_KEY_KP_ENTER: return "enter";
  case GLFW_KEY_TAB: return "tab";
  case GLFW_KEY_BACKSPACE: return "backspace";
  case GLFW_KEY_DELETE: return "delete";
  case GLFW_KEY_RIGHT: return "right";
  case GLFW_KEY_LEFT: return "left";
  case GLFW_KEY_DOWN: return "down";
  case GLFW_KEY_UP: return "up";
  case GLFW_KEY_PAGE_UP: return "pageup";
  case GLFW_KEY_PAGE_DOWN: return "pagedown";
  case GLFW_KEY_HOME: return "home";
  case GLFW_KEY_END: return "end";
  default: return {};
  }
}

}
