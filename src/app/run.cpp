#include "app/run.h"

#include "app/commands.h"
#include "app/config_files.h"
#include "app/default_bindings.h"
#include "app/window.h"
#include "icons/icons.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/scheduler.h"
#include "platform/temp.h"
#include "platform/watch.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>

namespace app {
namespace {

// ORVEX_EXIT_AFTER_FRAMES=N: scripts and tests open the window, draw N frames and stop.
long frames_left = -1;

void on_glfw_error(int, const char *) {
  // Start-up failures are reported once by `run`; later errors change nothing we do.
}

void on_activate(platform::Platform_Window *p) {
  if (App_Window *w = window_of(p))
    look_activate(w);
}

}

void frame_hook(App_Window *w) {
  if (frames_left < 0 || shared.windows.empty() || w != shared.windows.front())
    return;
  if (frames_left > 0)
    frames_left--;
  if (frames_left == 0) {
    platform::quit_requested = true;
    platform::post_empty_event();
  } else {
    w->platform->wants_frame = true;
  }
}

void loop_turn() {
  platform::run_turn();
  // The watcher only raised its flag: the reload runs here, once per burst of changes.
  if (platform::watch_take(shared.conf.config_watcher))
    config_folder_changed();
  for (size_t i = shared.windows.size(); i-- > 0;) {
    App_Window *w = shared.windows[i];
    if (glfwWindowShouldClose(w->platform->handle))
      window_close(w);
  }
  // Closing the last window ends the program: on Linux nothing would be left to reopen one.
  if (shared.windows.empty())
    platform::quit_requested = true;
  platform::free_temp();
}

int run(int argc, char **argv) {
  (void)argc;
  (void)argv;
  glfwSetErrorCallback(on_glfw_error);
  if (!glfwInit()) {
    std::fprintf(stderr, "orvex: cannot start GLFW\n");
    return 1;
  }
  if (!platform::init() || !platform::gui_init()) {
    std::fprintf(stderr, "orvex: cannot create window\n");
    glfwTerminate();
    return 1;
  }
  platform::on_activate = on_activate;
  register_commands();
  register_config_commands();
  default_bindings(shared.keymap);
  shared.conf.config_dir = settings_folder();
  load_extensions();
  config_watch_start();
  // The icons decode on a thread of their own while the first window is made.
  icons::init();
  if (const char *v = std::getenv("ORVEX_EXIT_AFTER_FRAMES"); v && *v)
    frames_left = std::strtol(v, nullptr, 10);

  if (!window_open()) {
    std::fprintf(stderr, "orvex: cannot create window\n");
    platform::gui_shutdown();
    platform::shutdown();
    glfwTerminate();
    return 1;
  }

  int64_t now = platform::now_ns();
  for (platform::Platform_Window *p : platform::windows) {
    p->last_activity = now;
    platform::resume(p);
  }
  if (frames_left == 0)
    platform::quit_requested = true;
  while (!platform::quit_requested) loop_turn();

  shared.quitting = true;
  config_watch_stop();
  while (!shared.windows.empty()) window_close(shared.windows.back());
  free_commands();
  keymap::destroy(shared.keymap);
  platform::clipboard_shutdown();
  platform::gui_shutdown();
  platform::shutdown();
  glfwTerminate();
  return 0;
}

}
