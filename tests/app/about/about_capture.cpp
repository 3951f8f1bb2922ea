// A screenshot program for tools/capture (not a test): "Help: About" over a window.
//   ORVEX_BIN=build/release/tests/app_about_capture tools/capture OUTDIR
// It prints "capture: about" once the dialog has drawn, keeps it up while the tool grabs the
// screen, then closes it.
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <GLFW/glfw3.h>

#include <cstdio>

#include "app/commands/commands.h"
#include "app/shell/window.h"
#include "icons/icons.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/window.h"

namespace {

app::App_Window *window = nullptr;
int64_t shown_at = 0;

void on_turn() {
  if (!fixture::dialog_ready(window->platform))
    return;
  int64_t now = platform::now_ns();
  if (shown_at == 0) {
    shown_at = now;
    std::printf("capture: about\n");
    std::fflush(stdout);
  } else if (now - shown_at > 1'500'000'000) {
    platform::dialog_answer_after(0, platform::FIRST_BUTTON);
  }
}

}

int main() {
  fixture::start();
  icons::init();
  app::register_commands();
  window = app::window_open();
  if (!window)
    return 1;
  glfwSetWindowPos(window->platform->handle, 0, 0);
  glfwSetWindowSize(window->platform->handle, 900, 600);
  fixture::shown(window->platform);
  capture_steps::settle(window);
  platform::on_modal_turn = on_turn;
  platform::current = window->platform;
  app::run_command(window, "workbench.action.showAboutDialog");
  platform::on_modal_turn = nullptr;
  app::window_close(window);
  return 0;
}
