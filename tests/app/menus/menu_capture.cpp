// A screenshot program for tools/capture (not a test): the File menu opened with Alt and walked
// by the keyboard into its Open Recent submenu, then the editor's text menu opened by a right
// click, then the window switcher.
//   ORVEX_BIN=build/release/tests/app_menu_capture tools/capture OUTDIR
// It prints "capture: menu-file", "capture: menu-text" and "capture: switch-window".
#include "gui_fixture.h"

#include "../capture_steps.h"

#include "app/commands/commands.h"
#include "app/commands/default_bindings.h"
#include "app/menus/menu_tables.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "icons/icons.h"
#include "platform/dialogs.h"
#include "platform/menu.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// One picture of a menu, taken in the turns of the menu's own loop (on the main thread): once the
// menu has drawn, its keys are posted; once they have led where `there` says and the menu has
// drawn again, the picture is named and waited for, then the menu is closed.
struct Menu_Shot {
  const char *name;
  std::vector<int> keys;
  std::function<bool()> there;
  int stage = 0;  // 0 waiting for the menu, 1 its keys posted, 2 taken
};
Menu_Shot *shot = nullptr;
platform::Platform_Window *shot_window = nullptr;

void on_turn() {
  Menu_Shot *s = shot;
  if (!s || s->stage == 2 || !platform::tracked.rows || !fixture::dialog_ready(shot_window))
    return;
  if (s->stage == 0) {
    s->stage = 1;
    platform::post_keys_after(0, s->keys);
    return;
  }
  if (!s->there())
    return;
  s->stage = 2;
  capture_steps::announce(s->name, false);
  // An Escape a level: one more would reach the window after the menu has gone.
  platform::post_keys_after(0, std::vector<int>(size_t(platform::tracked.levels), GLFW_KEY_ESCAPE));
}

// Opens the menu with the xdotool command and runs the loop until its picture is taken and it
// has closed.
void take(Menu_Shot s, platform::Platform_Window *p, const std::string &xdotool) {
  shot = &s;
  shot_window = p;
  platform::on_modal_turn = on_turn;
  platform::current = p;
  fixture::xdo(xdotool);
  fixture::wait_until(std::string("the picture ") + s.name + " taken and the menu closed", [&] {
    platform::stamp_activity(p);
    return s.stage == 2 && !platform::tracked.rows;
  });
  platform::on_modal_turn = nullptr;
  shot = nullptr;
}

}

int main() {
  fixture::start();
  icons::init();
  app::register_commands();
  app::App_Window *w = app::window_open();
  if (!w)
    return 1;
  platform::Platform_Window *p = w->platform;
  glfwSetWindowPos(p->handle, 0, 0);
  glfwSetWindowSize(p->handle, 1280, 800);
  fixture::focus(p);
  // The built-in key bindings, as a window of the program has them.
  keymap::destroy(w->keymap);
  app::build_keymap(w->keymap, "");
  w->folder = "/tmp";
  app::Workspace &ws = w->workspace;
  app::Tab *tab = app::tab_new(ws);
  app::tab_bind(tab, app::document_new(ws, "int main() {\n  return 0;\n}\n"));
  app::place_tab(ws, ws.active, tab, false);
  fixture::wait_until("the menu bar drawn", [&] {
    platform::stamp_activity(p);
    return w->menu_bar.count == app::MENU_COUNT && p->frames > 10;
  });

  app::shared.recent_folders = {"/home/user/projects/orvex", "/home/user/projects/notes"};
  app::shared.recent_files = {"/etc/hosts"};
  // Alt opens the first menu, File; Down five times passes the separators to Open Recent, Right
  // opens it on its first row and Down moves to the first recent folder.
  take({"menu-file",
        {GLFW_KEY_DOWN, GLFW_KEY_DOWN, GLFW_KEY_DOWN, GLFW_KEY_DOWN, GLFW_KEY_DOWN, GLFW_KEY_RIGHT, GLFW_KEY_DOWN},
        [] {
          return platform::tracked.levels == 2 && platform::tracked.depth == 1 &&
                 platform::tracked.row.find("projects/orvex") != std::string::npos;
        }},
       p, "key alt");

  // The right click after a menu opened by Alt (the window's GUI must not believe Alt held): Down
  // twice, onto the second row.
  take({"menu-text",
        {GLFW_KEY_DOWN, GLFW_KEY_DOWN},
        [] {
          int k = 0;
          for (const platform::Menu_Row &r : *platform::tracked.rows)
            if (r.enabled && r.kind != platform::Menu_Row_Kind::Separator && ++k == 2)
              return platform::tracked.row == r.title;
          return false;
        }},
       p, "mousemove --window " + std::to_string(p->x11_window) + " 600 300 click 3");

  // The window switcher over a second window, narrowed by a typed query.
  app::App_Window *other = app::window_open();
  if (!other)
    return 1;
  other->folder = "/tmp/beta";
  fixture::shown(other->platform);
  glfwSetWindowSize(other->platform->handle, 400, 300);
  glfwSetWindowPos(other->platform->handle, 1300, 0);
  fixture::focus(p);
  app::run_command(w, "workbench.action.switchWindow");
  fixture::wait_until("the switcher's field to take the keyboard", [&] {
    platform::stamp_activity(p);
    return w->quick.open && !w->quick.focus_pending;
  });
  fixture::xdo("type t");
  fixture::wait_until("the query typed", [&] {
    platform::stamp_activity(p);
    return std::string(w->quick.text) == "t" && p->frames > 0;
  });
  capture_steps::capture(w, "switch-window");
  return 0;
}
