// Two application windows side by side, then the save-changes question over the second one,
// answered by the scripted-answer hook. Run it with tools/capture:
//   ORVEX_BIN=build/release/tests/platform_capture_demo tools/capture OUTDIR
// It prints "capture: two-windows" and "capture: dialog" for the screenshot tool.
#include "app/shell/run.h"
#include "app/shell/window.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/gui.h"
#include "platform/scheduler.h"
#include "platform/window.h"
#include "ui/font_layer.h"

#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

void run_for(int64_t ns) {
  int64_t end = platform::now_ns() + ns;
  while (platform::now_ns() < end) {
    for (platform::Platform_Window *p : platform::windows) platform::stamp_activity(p);
    app::loop_turn();
  }
}

void print_later(const char *line, int ms) {
  std::thread([line, ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    std::printf("%s\n", line);
    std::fflush(stdout);
  }).detach();
}

}

int main() {
  ui::use_font_layer();
  if (!glfwInit() || !platform::init() || !platform::gui_init()) {
    std::fprintf(stderr, "capture_demo: no display\n");
    return 1;
  }
  app::App_Window *a = app::window_open();
  app::App_Window *b = app::window_open();
  if (!a || !b)
    return 1;
  glfwSetWindowPos(a->platform->handle, 0, 0);
  glfwSetWindowSize(a->platform->handle, 636, 800);
  glfwSetWindowPos(b->platform->handle, 644, 0);
  glfwSetWindowSize(b->platform->handle, 636, 800);
  run_for(600'000'000);
  std::printf("capture: two-windows\n");
  std::fflush(stdout);
  run_for(600'000'000);

  platform::current = b->platform;
  platform::dialog_answer_after(2'500'000'000, platform::THIRD_BUTTON);
  print_later("capture: dialog", 1200);
  int answer = platform::confirm_save("notes.txt");
  std::printf("confirm_save answered %d\n", answer);
  run_for(300'000'000);
  std::fflush(stdout);
  return 0;
}
