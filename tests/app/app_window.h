// The application's window in the window tests under Xvfb: the commands with their default keys, a
// configuration folder of the test's own, a window placed at the screen's top left, shown and
// given the keyboard, a window that keeps drawing while a menu or dialog runs over it, and a
// tear-down that closes every window. A fixture derives from `Window_Test`, calls the steps its
// set-up needs and keeps its own waits (what they stamp, tick and describe differs); the
// screenshot programs' window (capture_steps.h) is made with the same steps.
#pragma once
#include "gui_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>

#include "app/commands/commands.h"
#include "app/commands/default_bindings.h"
#include "app/shell/window.h"
#include "app/viewers/image_view.h"
#include "platform/window.h"
#include "../support/temp_dir.h"

namespace app_window {

// The commands registered and bound to their default keys.
inline void commands() {
  app::register_commands();
  app::default_bindings(app::shared.keymap);
}

// Moves the window to (x, y) of the screen and gives it the size.
inline void place(app::App_Window *window, int x, int y, int width, int height) {
  glfwSetWindowPos(window->platform->handle, x, y);
  glfwSetWindowSize(window->platform->handle, width, height);
}

struct Window_Test : ::testing::Test {
  test_support::Temp_Dir dir;
  app::App_Window *w = nullptr;
  fixture::Test_Window *pump = nullptr;  // draws while a dialog or menu runs over the window

  // The window system started, `settings` as the user's settings.json in dir/config, that folder
  // named by ORVEX_CONFIG_DIR and the shared configuration, and the commands with their keys.
  void start(const std::string &settings) {
    fixture::start();
    dir.write("config/settings.json", settings);
    setenv("ORVEX_CONFIG_DIR", (dir / "config").c_str(), 1);
    app::shared.conf.config_dir = dir / "config";
    commands();
  }
  // The window that draws while a menu or dialog runs: 200 × 200 at the screen's top, `x` from
  // its left, beside the application's window.
  void open_pump(int x) {
    pump = fixture::open(x, 0, 200, 200);
    ASSERT_TRUE(fixture::shown(pump));
  }
  // Another application window, placed and shown; null when none could be made.
  app::App_Window *open_window(int x, int y, int width, int height) {
    app::App_Window *made = app::window_open();
    if (!made)
      return nullptr;
    place(made, x, y, width, height);
    EXPECT_TRUE(fixture::shown(made->platform));
    return made;
  }
  // `w`, at the screen's top left of the size, shown and with the keyboard.
  void open_main(int width, int height) {
    w = app::window_open();
    ASSERT_TRUE(w);
    place(w, 0, 0, width, height);
    ASSERT_TRUE(fixture::shown(w->platform));
    ASSERT_TRUE(fixture::focus(w->platform));
  }
  // `w` where the window system puts a new window, at its first size, shown and with the keyboard.
  void open_main() {
    w = app::window_open();
    ASSERT_TRUE(w);
    ASSERT_TRUE(fixture::shown(w->platform));
    ASSERT_TRUE(fixture::focus(w->platform));
  }
  // Every application window closed, and the pump.
  void close_windows() {
    for (app::App_Window *o : std::vector<app::App_Window *>(app::shared.windows)) app::window_close(o);
    if (pump)
      fixture::close(pump);
  }
  void TearDown() override {
    close_windows();
    // The jobs of the pictures the closed windows showed end on their own threads; a program
    // that ended meanwhile would destroy the decoders' state under them.
    app::image_jobs_wait_freed(60000);
    app::free_commands();
    unsetenv("ORVEX_CONFIG_DIR");
  }

  // Loop turns until `done` holds, the window kept drawing; a failure names what it waited for
  // and, when given, what `seen` says.
  bool wait(const std::string &what, const std::function<bool()> &done,
            const std::function<std::string()> &seen = nullptr) {
    return fixture::wait_until(
        what,
        [&] {
          platform::stamp_activity(w->platform);
          return done();
        },
        seen);
  }

  // xdotool's name for the window (`w` when none is given).
  std::string window_id(const app::App_Window *in = nullptr) const {
    return std::to_string((in ? in : w)->platform->x11_window);
  }
  bool key(const std::string &keys) { return fixture::xdo("key --window " + window_id() + " " + keys); }
  bool type(const std::string &text) { return fixture::xdo("type --window " + window_id() + " '" + text + "'"); }
};

}
