// The menu bar and a context menu in a real window under Xvfb: Alt pressed alone opens the first
// menu, Right moves to the next, Down and Return run a row, Escape closes with no choice; a text
// menu shown at the pointer runs its row only after it has closed, with the modal depth raised
// while it is open.
#include "gui_fixture.h"

#include "app/commands.h"
#include "app/context_menus.h"
#include "app/frame.h"
#include "app/window.h"
#include "app/workspace.h"
#include "platform/menu.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> ran;
int depth_while_running = -1;

struct Menu_Window : ::testing::Test {
  app::App_Window *w = nullptr;
  platform::Platform_Window *p = nullptr;
  fixture::Test_Window *pump = nullptr;  // draws while a menu runs over the window

  void SetUp() override {
    fixture::start();
    ran.clear();
    pump = fixture::open(1020, 0, 200, 200);
    ASSERT_TRUE(fixture::shown(pump));
    w = app::window_open();
    ASSERT_NE(w, nullptr);
    p = w->platform;
    glfwSetWindowPos(p->handle, 0, 0);
    glfwSetWindowSize(p->handle, 1000, 700);
    app::commands["workbench.action.files.newUntitledFile"] = [](app::App_Window *) {
      ran.push_back("new");
      depth_while_running = platform::modal_depth;
    };
    app::commands["workbench.action.showAboutDialog"] = [](app::App_Window *) { ran.push_back("about"); };
    app::editor_commands["editor.action.clipboardCutAction"] = [](app::App_Window *, app::Tab *) {
      ran.push_back("cut");
      depth_while_running = platform::modal_depth;
    };
    ASSERT_TRUE(fixture::focus(p));
    // The bar's titles are placed by a frame.
    ASSERT_TRUE(fixture::wait_until("the menu bar drawn", [&] {
      platform::stamp_activity(p);
      return w->menu_bar.count == 9;
    }));
  }
  void TearDown() override {
    app::commands.erase("workbench.action.files.newUntitledFile");
    app::commands.erase("workbench.action.showAboutDialog");
    app::editor_commands.erase("editor.action.clipboardCutAction");
    if (w)
      app::window_close(w);
    fixture::close(pump);
    platform::current = nullptr;
  }
  std::function<bool()> menu_open(int index) {
    return [this, index] {
      return platform::tracked_menu && platform::tracked_title == index && fixture::dialog_ready(p);
    };
  }
};

TEST_F(Menu_Window, AltOpensTheBarArrowsMoveReturnRuns) {
  fixture::Driver d = fixture::drive(pump, {{"the Orvex menu open", menu_open(0), "key Right"},
                                            {"the File menu open", menu_open(1), "key Down"},
                                            {"the first row highlighted", menu_open(1), "key Return"}});
  platform::current = p;
  ASSERT_TRUE(fixture::xdo("key alt"));
  fixture::finish(d);
  EXPECT_EQ(ran, std::vector<std::string>{"new"});
  EXPECT_EQ(depth_while_running, 0) << "the row runs after the menu has closed";
  EXPECT_EQ(platform::tracked_menu, nullptr);
  EXPECT_FALSE(w->menu_bar.open);
}

TEST_F(Menu_Window, EscapeClosesTheMenuWithNoChoice) {
  fixture::Driver d = fixture::drive(
      pump, {{"the Orvex menu open", menu_open(0), "key Down"}, {"a row highlighted", menu_open(0), "key Escape"}});
  platform::current = p;
  ASSERT_TRUE(fixture::xdo("key alt"));
  fixture::finish(d);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(platform::modal_depth, 0);
  // The window goes on drawing and taking the pointer.
  ASSERT_TRUE(fixture::xdo("mousemove --window " + std::to_string(p->x11_window) + " 600 300"));
  uint64_t seen = p->frames;
  EXPECT_TRUE(fixture::wait_until("frames after the menu", [&] {
    platform::stamp_activity(p);
    return p->frames > seen + 3;
  }));
}

TEST_F(Menu_Window, ATextMenuRunsItsRowAfterClosing) {
  app::Workspace &ws = w->workspace;
  app::Tab *tab = app::tab_new(ws);
  app::tab_bind(tab, app::document_new(ws, "text"));
  app::place_tab(ws, ws.active, tab, false);
  int depth_open = -1;
  fixture::Driver d =
      fixture::drive(pump, {{"the text menu open",
                             [&] {
                               if (platform::tracked_menu && fixture::dialog_ready(p)) {
                                 depth_open = platform::modal_depth;
                                 return true;
                               }
                               return false;
                             },
                             "key Down"},
                            {"Cut highlighted", [&] { return fixture::dialog_ready(p); }, "key Return"}});
  platform::current = p;
  app::show_text_menu(w, 0, true);
  fixture::finish(d);
  EXPECT_EQ(depth_open, 1);
  EXPECT_EQ(ran, std::vector<std::string>{"cut"});
  EXPECT_EQ(depth_while_running, 0);
}

}
