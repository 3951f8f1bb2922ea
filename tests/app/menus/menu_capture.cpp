// A screenshot program for tools/capture (not a test): the File menu opened with Alt and walked
// by the keyboard into its Open Recent submenu, then the editor's text menu opened by a right
// click, then the window switcher.
//   ORVEX_BIN=build/release/tests/app_menu_capture tools/capture OUTDIR
// It prints "capture: menu-file", "capture: menu-text" and "capture: switch-window".
#include "gui_fixture.h"

#include "app/commands/commands.h"
#include "app/commands/default_bindings.h"
#include "app/menus/menu_tables.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "icons/icons.h"
#include "platform/menu.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::atomic<bool> shot{false};

// Runs beside the menu's own loop: once a menu is up, sends the keys, names the picture, leaves
// it up while the tool takes it, then closes it with Escape and says so. A capture program, so
// it may poll and sleep.
std::thread shoot(const char *name, const char *keys) {
  shot = false;
  return std::thread([name, keys] {
    while (!platform::tracked.rows) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (*keys) {
      std::system((std::string("xdotool key --delay 150 ") + keys).c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::printf("capture: %s\n", name);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::system("xdotool key Escape key Escape");
    shot = true;
  });
}

// Runs the loop until the shooting thread is done and no menu is up, then joins it.
void finish(std::thread &t, platform::Platform_Window *p) {
  fixture::wait_until("the menu shot and closed", [&] {
    platform::stamp_activity(p);
    return shot && !platform::tracked.rows;
  });
  t.join();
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
  std::thread a = shoot("menu-file", "Down Down Down Down Down Right Down");
  platform::current = p;
  fixture::xdo("key alt");
  finish(a, p);

  // The right click after a menu opened by Alt (the window's GUI must not believe Alt held).
  std::thread b = shoot("menu-text", "Down Down");
  fixture::xdo("mousemove --window " + std::to_string(p->x11_window) + " 600 300 click 3");
  finish(b, p);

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
  std::printf("capture: switch-window\n");
  std::fflush(stdout);
  fixture::observe_for(1500);
  return 0;
}
