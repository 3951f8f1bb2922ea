// The program as a process (exit statuses, the window-id line), and an application window's
// frame: its title band and the full-screen rule.
#include "gui_fixture.h"

#include "app/shell/run.h"
#include "app/shell/window.h"
#include "platform/gui.h"
#include "platform/scheduler.h"
#include "platform/titlebar.h"
#include "platform/window.h"
#include "ui/font_layer.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Runs the built program through a shell and checks its exit status and combined output, then
// opens an application window inside the test process and follows its title band into full screen
// and back. The band's height is read after display_link, and a full-screen change needs the
// window system's events delivered before that call.
struct Result {
  int status;
  std::string out;
};

// In a settings folder of its own: a launch while the user's Orvex runs would go to that one.
Result run(const std::string &env) {
  // Declared before the pipe is opened so that it outlives the child: pclose waits for the command
  // to end before this goes out of scope.
  test_support::Temp_Dir config;
  std::string command =
      "ORVEX_CONFIG_DIR='" + config.path.string() + "' " + env + " " + std::string(ORVEX_BINARY) + " 2>&1";
  FILE *p = popen(command.c_str(), "r");
  Result r{-1, {}};
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  int status = pclose(p);
  // A shell ended by a signal has no exit code, so it becomes -1, which matches no status expected
  // below.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(Process, ExitsWithStatusAndLinesAsDocumented) {
  Result r = run("env -u DISPLAY -u WAYLAND_DISPLAY");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "orvex: cannot start GLFW\n");

  r = run("ORVEX_PRINT_WINDOW_ID=1 ORVEX_EXIT_AFTER_FRAMES=3");
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.out.rfind("window id: ", 0), 0u) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  // The prefix "window id: " is 11 characters long, so the number starts at index 11.
  EXPECT_GT(std::stol(r.out.substr(11)), 0);

  r = run("ORVEX_PRINT_WINDOW_ID= ORVEX_EXIT_AFTER_FRAMES=2");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "") << "an empty value counts as unset";
}

TEST(Frame, TheTitleBandIs38PointsAndGoneInFullScreen) {
  ui::use_font_layer();
  ASSERT_TRUE(glfwInit() && platform::init() && platform::gui_init());
  app::App_Window *w = app::window_open();
  ASSERT_NE(w, nullptr);
  platform::Platform_Window *p = w->platform;
  // Neither expected height, so the 38 below must have been set by display_link.
  p->titlebar_height = -1;
  platform::display_link(p);
  EXPECT_TRUE(p->shown);
  EXPECT_EQ(p->titlebar_height, 38);
  platform::set_full_screen(p, true);
  fixture::deliver();
  platform::display_link(p);
  EXPECT_EQ(p->titlebar_height, 0);
  platform::set_full_screen(p, false);
  fixture::deliver();
  platform::display_link(p);
  EXPECT_EQ(p->titlebar_height, 38);
  app::window_close(w);
  EXPECT_TRUE(p->closed);
  EXPECT_TRUE(app::shared.windows.empty());
}

}
