// Two application windows whose settings name different colour themes, then the user's settings
// file rewritten on disk by a rename (as sed -i does) while they run. Run it with tools/capture:
//   ORVEX_BIN=build/release/tests/app_config_capture tools/capture OUTDIR
// It prints "capture: config-two-themes" once both windows drew in their themes, and
// "capture: config-reloaded" once the watcher's reload reached the first window.
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "app/commands/commands.h"
#include "app/settings/config_files.h"
#include "app/shell/run.h"
#include "app/shell/window.h"
#include "platform/gui.h"
#include "platform/window.h"
#include "support/temp_dir.h"
#include "ui/font_layer.h"

namespace {

// Turns the main loop until the condition holds (at most a minute), then for `extra_ms` more.
bool turn_until(const std::function<bool()> &condition, int extra_ms = 0) {
  using clock = std::chrono::steady_clock;
  auto end = clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (clock::now() > end)
      return false;
    app::loop_turn();
  }
  auto settle = clock::now() + std::chrono::milliseconds(extra_ms);
  while (clock::now() < settle) app::loop_turn();
  return true;
}

void place(app::App_Window *w, int x) {
  glfwSetWindowPos(w->platform->handle, x, 40);
  glfwSetWindowSize(w->platform->handle, 600, 380);
  w->platform->wants_frame = true;
  platform::resume(w->platform);
}

}

int main() {
  test_support::Temp_Dir dir;
  ui::use_font_layer();
  if (!glfwInit() || !platform::init() || !platform::gui_init())
    return 1;
  dir.write("config/settings.json", R"({ "workbench.colorTheme": "Catppuccin Latte" })");
  app::register_commands();
  app::register_config_commands();
  app::shared.conf.config_dir = dir / "config";
  app::load_extensions();
  app::config_watch_start();
  app::App_Window *a = app::window_open();
  app::App_Window *b = app::window_open();
  if (!a || !b)
    return 1;
  std::string macchiato = R"({ "workbench.colorTheme": "Catppuccin Macchiato" })";
  app::config_set_project(b, dir / "b", &macchiato);
  place(a, 20);
  place(b, 660);
  bool drawn = turn_until([&] { return a->platform->shown && b->platform->shown; }, 500);
  std::printf("capture: config-two-themes\n");
  std::fflush(stdout);
  turn_until([] { return true; }, 1500);

  dir.write("config/settings.tmp", R"({ "workbench.colorTheme": "Catppuccin Mocha" })");
  std::filesystem::rename(dir / "config/settings.tmp", dir / "config/settings.json");
  bool reloaded = turn_until([&] { return a->conf.active_theme == "Catppuccin Mocha"; }, 500);
  std::printf("capture: config-reloaded\n");
  std::fflush(stdout);
  turn_until([] { return true; }, 1500);
  std::fprintf(stderr, "drawn %d reloaded %d\n", drawn, reloaded);

  app::config_watch_stop();
  app::window_close(b);
  app::window_close(a);
  platform::gui_shutdown();
  platform::shutdown();
  glfwTerminate();
  return drawn && reloaded ? 0 : 1;
}
