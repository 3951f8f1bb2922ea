// A screenshot program for tools/capture (not a test): the update toast of a fake update framework.
//   ORVEX_BIN=build/release/tests/app_update_capture tools/capture OUTDIR
// It prints "capture: update-offer" (a found update), "capture: update-half" (half downloaded)
// and "capture: update-full" (downloaded, installing).
#include "gui_fixture.h"

#include "../capture_steps.h"

#include "app/shell/window.h"
#include "icons/icons.h"
#include "platform/updates.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>

#include <string>

namespace {

struct Capture_Updater : platform::Updater {
  bool start(std::string &) override { return true; }
  bool can_check_now() override { return true; }
  void check_in_background() override {}
  void check_by_user() override {}
  std::string user_agent() override { return "x"; }
  void set_user_agent(std::string_view) override {}
};

}

int main() {
  fixture::start();
  icons::init();
  app::App_Window *w = app::window_open();
  if (!w)
    return 1;
  glfwSetWindowPos(w->platform->handle, 0, 0);
  glfwSetWindowSize(w->platform->handle, 1280, 800);
  fixture::shown(w->platform);
  fixture::focus(w->platform);
  fixture::wait_until("the icons decoded", [] { return icons::decoded(); });
  Capture_Updater fake;
  platform::update_state.updater = &fake;
  platform::on_found("0.2.0");
  capture_steps::capture(w, "update-offer");
  platform::update_answer(false);
  platform::on_download_length(1'000'000);
  platform::on_download_data(500'000);
  capture_steps::capture(w, "update-half");
  platform::on_download_done();
  capture_steps::capture(w, "update-full");
  platform::update_state = {};
  app::window_close(w);
  return 0;
}
