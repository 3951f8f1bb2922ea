// Native windows on a private X server: the window-id lines, windows that never take the focus,
// and the title band of undecorated windows (drag, double-click, the three buttons, full screen).
#include "gui_fixture.h"

#include "platform/clock.h"
#include "platform/input.h"
#include "platform/gui.h"
#include "platform/titlebar.h"
#include "platform/window.h"

#include <gtest/gtest.h>
// After gtest: the X headers define macros such as None.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <GL/gl.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

namespace {

using fixture::Test_Window;

struct Windows : ::testing::Test {
  std::vector<Test_Window *> opened;
  void SetUp() override { fixture::start(); }
  void TearDown() override {
    for (Test_Window *t : opened) fixture::close(t);
    unsetenv("ORVEX_BACKGROUND");
    unsetenv("ORVEX_PRINT_WINDOW_ID");
    platform::titlebar_double_click_action.clear();
  }
  Test_Window *open(int x, int y, int w, int h) {
    Test_Window *t = fixture::open(x, y, w, h);
    EXPECT_NE(t, nullptr);
    opened.push_back(t);
    return t;
  }
  static bool shown(Test_Window *t) { return fixture::shown(t); }
  static bool focused(Test_Window *t) { return fixture::focused(t->p); }
  static void position(Test_Window *t, int *x, int *y, int *w, int *h) {
    glfwGetWindowPos(t->p->handle, x, y);
    glfwGetWindowSize(t->p->handle, w, h);
  }
  // Runs xdotool; the events it caused have been handled when this returns.
  static void xdo(const std::string &args) { ASSERT_TRUE(fixture::xdo(args)); }
};

TEST_F(Windows, PrintsOneWindowIdLinePerWindowUnlessTheVariableIsEmpty) {
  setenv("ORVEX_PRINT_WINDOW_ID", "1", 1);
  testing::internal::CaptureStdout();
  Test_Window *a = open(0, 0, 300, 200);
  Test_Window *b = open(320, 0, 300, 200);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "window id: " + fixture::id(a) + "\nwindow id: " + fixture::id(b) + "\n");
  EXPECT_NE(a->p->x11_window, 0u);

  setenv("ORVEX_PRINT_WINDOW_ID", "", 1);
  testing::internal::CaptureStdout();
  open(0, 220, 300, 200);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Windows, BackgroundWindowsNeverTakeTheFocus) {
  Test_Window *a = open(0, 0, 400, 300);
  ASSERT_TRUE(shown(a));
  ASSERT_TRUE(fixture::wait_until("a to take the focus", [&] { return focused(a); }))
      << "a window takes the focus when shown";

  setenv("ORVEX_BACKGROUND", "1", 1);
  Test_Window *b = open(420, 0, 400, 300);
  platform::activate_window(b->p);  // asked before its first frame
  ASSERT_TRUE(shown(b));
  EXPECT_EQ(glfwGetWindowAttrib(b->p->handle, GLFW_VISIBLE), GLFW_TRUE);
  fixture::deliver();  // whatever showing it did has reached the server
  EXPECT_FALSE(focused(b));
  EXPECT_TRUE(focused(a));
  platform::activate_window(b->p);
  fixture::deliver();
  EXPECT_FALSE(focused(b)) << "activation brings it forward without the focus";

  setenv("ORVEX_BACKGROUND", "", 1);  // an empty value counts as unset
  Test_Window *c = open(0, 320, 400, 300);
  ASSERT_TRUE(shown(c));
  EXPECT_TRUE(fixture::wait_until("c to take the focus", [&] { return focused(c); }));
}

TEST_F(Windows, DraggingTheBandMovesTheWindow) {
  Test_Window *t = open(100, 100, 600, 400);
  ASSERT_TRUE(shown(t));
  xdo("mousemove --window " + fixture::id(t) + " 300 15 mousedown 1");
  xdo("mousemove_relative 60 30");
  xdo("mousemove_relative 60 30");
  xdo("mouseup 1");
  int x, y, w, h;
  position(t, &x, &y, &w, &h);
  EXPECT_EQ(x, 220);
  EXPECT_EQ(y, 160);
  EXPECT_EQ(w, 600);
  EXPECT_FALSE(t->p->dragging);

  // Below the band the window stays put: the press is the content's.
  xdo("mousemove --window " + fixture::id(t) + " 300 100 mousedown 1");
  xdo("mousemove_relative 50 50");
  xdo("mouseup 1");
  position(t, &x, &y, &w, &h);
  EXPECT_EQ(x, 220);
  EXPECT_EQ(y, 160);
}

TEST_F(Windows, ADoubleClickInTheBandZoomsAndRestores) {
  Test_Window *t = open(100, 100, 600, 400);
  ASSERT_TRUE(shown(t));
  xdo("mousemove --window " + fixture::id(t) + " 300 15 click --repeat 2 --delay 80 1");
  int x, y, w, h;
  position(t, &x, &y, &w, &h);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 800);
  EXPECT_TRUE(t->p->zoomed);
  xdo("mousemove --window " + fixture::id(t) + " 300 15 click --repeat 2 --delay 80 1");
  position(t, &x, &y, &w, &h);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 100);
  EXPECT_EQ(w, 600);
  EXPECT_EQ(h, 400);

  // A slow second click is a new press, not a double click.
  xdo("mousemove --window " + fixture::id(t) + " 300 15 click 1");
  int64_t first = t->p->last_band_press;
  ASSERT_NE(first, 0);
  fixture::wait_until("the double-click time to pass",
                      [&] { return platform::now_ns() - first > platform::DOUBLE_CLICK_NS; });
  xdo("click 1");
  position(t, &x, &y, &w, &h);
  EXPECT_EQ(w, 600);
}

TEST_F(Windows, TheDoubleClickActionNoneStillReleasesTheButtonForTheGui) {
  Test_Window *t = open(100, 100, 600, 400);
  ASSERT_TRUE(shown(t));
  platform::titlebar_double_click_action = "None";
  ASSERT_EQ(fixture::sh("xdotool mousemove --window " + fixture::id(t) + " 300 15 click --repeat 2 --delay 80 1"), 0);
  t->p->titlebar_clicked = false;
  // Events only: no frame runs to clear the flag.
  XSync(glfwGetX11Display(), False);
  glfwPollEvents();
  EXPECT_TRUE(t->p->titlebar_clicked);
  int x, y, w, h;
  position(t, &x, &y, &w, &h);
  EXPECT_EQ(w, 600);
  int frames = t->frames;
  fixture::wait_until("a frame of the window", [&] { return t->frames > frames; });
  EXPECT_FALSE(t->p->titlebar_clicked) << "the next frame sends the release";

  // A hot button of the frame's own title bar takes the press: no drag, no double click.
  platform::titlebar_double_click_action.clear();
  t->p->titlebar_hot = true;
  xdo("mousemove --window " + fixture::id(t) + " 300 15 click --repeat 2 --delay 80 1");
  position(t, &x, &y, &w, &h);
  EXPECT_EQ(w, 600);
  EXPECT_FALSE(t->p->zoomed);
}

// Listens on the root window as a window manager would, for the request a minimised window sends.
struct Root_Listener {
  Display *display = XOpenDisplay(nullptr);
  Atom change_state = XInternAtom(display, "WM_CHANGE_STATE", False);
  Root_Listener() {
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
  }
  ~Root_Listener() { XCloseDisplay(display); }
  bool iconify_request_for(unsigned long window) {
    bool found = false;
    XSync(display, False);  // what the server sent before this round trip has arrived
    while (XPending(display)) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type == ClientMessage && e.xclient.message_type == change_state && e.xclient.window == window &&
          e.xclient.data.l[0] == IconicState)
        found = true;
    }
    return found;
  }
};

TEST_F(Windows, TheThreeWindowButtonsCloseMinimiseAndZoom) {
  Test_Window *t = open(100, 100, 600, 400);
  ASSERT_TRUE(shown(t));
  static int close_requests = 0;
  t->p->close = [](platform::Platform_Window *) { close_requests++; };
  std::string at = "mousemove --window " + fixture::id(t);

  EXPECT_EQ(platform::window_button_at(t->p, 579, 19), platform::Window_Button::Close);
  EXPECT_EQ(platform::window_button_at(t->p, 515, 19), platform::Window_Button::Minimize);
  EXPECT_EQ(platform::window_button_at(t->p, 547, 19), platform::Window_Button::Zoom);

  xdo(at + " 579 19 click 1");
  EXPECT_EQ(close_requests, 1);
  xdo(at + " 579 19 mousedown 1");
  xdo(at + " 200 200 mouseup 1");
  EXPECT_EQ(close_requests, 1) << "released away from the button: nothing";
  int x, y, w, h;
  position(t, &x, &y, &w, &h);
  EXPECT_EQ(x, 100) << "a press on a button starts no drag";

  Root_Listener wm;
  xdo(at + " 515 19 click 1");
  EXPECT_TRUE(wm.iconify_request_for(t->p->x11_window));

  xdo(at + " 547 19 click 1");
  position(t, &x, &y, &w, &h);
  EXPECT_EQ(w, 1280);
  // The controls follow the right edge of the zoomed window.
  xdo(at + " " + std::to_string(w - 53) + " 19 click 1");
  position(t, &x, &y, &w, &h);
  EXPECT_EQ(w, 600);
  EXPECT_EQ(x, 100);
}

TEST_F(Windows, InFullScreenTheBandTakesNoClicks) {
  Test_Window *t = open(100, 100, 600, 400);
  ASSERT_TRUE(shown(t));
  platform::set_full_screen(t->p, true);
  fixture::deliver();
  ASSERT_TRUE(platform::is_full_screen(t->p));
  t->p->titlebar_height = 0;  // as the frame's title bar writes it in full screen
  platform::titlebar_layout(t->p);
  EXPECT_EQ(platform::window_button_at(t->p, 579, 19), platform::Window_Button::No_Button);
  int x, y, w, h;
  position(t, &x, &y, &w, &h);
  t->p->titlebar_clicked = false;
  xdo("mousemove --window " + fixture::id(t) + " 300 10 click --repeat 2 --delay 80 1");
  xdo("mousemove --window " + fixture::id(t) + " 579 19 click 1");
  int x2, y2, w2, h2;
  position(t, &x2, &y2, &w2, &h2);
  EXPECT_EQ(x2, x);
  EXPECT_EQ(w2, w);
  EXPECT_FALSE(t->p->zoomed);
  EXPECT_FALSE(t->p->titlebar_clicked);
  EXPECT_TRUE(platform::is_full_screen(t->p));

  platform::set_full_screen(t->p, false);
  t->p->titlebar_height = 38;
  fixture::deliver();
  position(t, &x, &y, &w, &h);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(w, 600);
  EXPECT_EQ(platform::window_button_at(t->p, 579, 19), platform::Window_Button::Close);
}

TEST_F(Windows, AClosedRecordIsKeptAndSkipped) {
  Test_Window *t = fixture::open(0, 0, 200, 200);
  platform::Platform_Window *p = t->p;
  platform::current = p;
  platform::gui_context_destroy(p->handle, p->gui);
  platform::destroy(p);
  EXPECT_TRUE(p->closed);
  EXPECT_EQ(p->handle, nullptr);
  EXPECT_EQ(platform::current, nullptr);
  EXPECT_EQ(platform::find(nullptr), nullptr);
  for (platform::Platform_Window *w : platform::windows) EXPECT_NE(w, p);
  platform::activate_window(p);  // code still holding it does nothing with it
  platform::release_lifted_modifiers(p);
  delete t;
}

// No context exists before the first window; the last window's context, when it goes, hands
// the share group to a hidden root, so a texture made in it is still there for the next window.
TEST_F(Windows, TheLastContextHandsTheShareGroupToARoot) {
  ASSERT_TRUE(platform::windows.empty()) << "each test closes its windows";
  Test_Window *a = fixture::open(0, 0, 200, 200);
  ASSERT_NE(a, nullptr);
  glfwMakeContextCurrent(a->p->handle);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const unsigned char pixel[4] = {1, 2, 3, 4};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  glBindTexture(GL_TEXTURE_2D, 0);
  glFinish();
  ASSERT_TRUE(glIsTexture(texture));
  fixture::close(a);
  GLFWwindow *root = platform::root_window();
  ASSERT_NE(root, nullptr) << "the share group outlives its last window";
  glfwMakeContextCurrent(root);
  EXPECT_TRUE(glIsTexture(texture));
  Test_Window *b = open(0, 0, 200, 200);
  ASSERT_NE(b, nullptr);
  glfwMakeContextCurrent(b->p->handle);
  EXPECT_TRUE(glIsTexture(texture)) << "the next window shares the same group";
  glDeleteTextures(1, &texture);
}

}
