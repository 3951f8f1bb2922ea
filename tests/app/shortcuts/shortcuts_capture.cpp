// A screenshot program for tools/capture (not a test): the shortcuts editor.
//   ORVEX_BIN=build/release/tests/app_shortcuts_capture tools/capture OUTDIR
// It prints "capture: shortcuts-conflicts" (the table searched for Ctrl+Shift+V, the pointer on
// the first row's conflict mark) and "capture: shortcuts-recording" (the recording panel after
// Ctrl+K, Ctrl+S).
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>  // the hover timer the tooltip waits for

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/commands/commands.h"
#include "app/shell/window.h"
#include "app/shortcuts/shortcuts.h"
#include "icons/icons.h"
#include "platform/window.h"

int main(int argc, char **argv) {
  fixture::start();
  icons::init();
  std::string cfg = (std::filesystem::temp_directory_path() / "orvex-shortcuts-capture").string();
  std::filesystem::remove_all(cfg);
  app::shared.conf.config_dir = cfg;
  app::register_commands();
  app::App_Window *w = app::window_open();
  if (!w)
    return 1;
  glfwSetWindowPos(w->platform->handle, 0, 0);
  glfwSetWindowSize(w->platform->handle, 1100, 700);
  fixture::shown(w->platform);
  fixture::focus(w->platform);
  fixture::xdo("key ctrl+k ctrl+s");
  fixture::xdo("type ctrl+shift+v");
  // The pointer on the first row's conflict mark (its place at this window size).
  const char *at = argc > 2 ? argv[1] : "556";
  const char *row = argc > 2 ? argv[2] : "136";
  fixture::xdo(std::string("mousemove ") + at + " " + row);
  fixture::wait_until("the conflict tooltip shown", [&] {
    platform::stamp_activity(w->platform);
    // The library's hover delay (0.4 s) and the bubble's fade-in (0.12 s) have passed.
    return w->gui->HoverItemDelayTimer > 0.7f;
  });
  capture_steps::capture(w, "shortcuts-conflicts");

  fixture::xdo("mousemove 1000 650");
  fixture::xdo("key Return ctrl+k ctrl+s");
  capture_steps::capture(w, "shortcuts-recording");
  fixture::xdo("key Escape Escape");
  app::window_close(w);
  std::filesystem::remove_all(cfg);
  return 0;
}
