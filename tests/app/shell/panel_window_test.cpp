// The bottom panel of a real window under Xvfb: its first height, the divider dragged past its
// limit, a click on a tab label, the Terminal tab's button, and the panel kept with the session.
#include "gui_fixture.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/commands/commands.h"
#include "app/session/app_session.h"
#include "app/shell/panel.h"
#include "app/shell/window.h"
#include "platform/window.h"
#include "ui/widgets.h"

namespace {

struct Panel_Window : ::testing::Test {
  app::App_Window *w = nullptr;
  platform::Platform_Window *p = nullptr;

  void SetUp() override {
    fixture::start();
    w = app::window_open();
    ASSERT_NE(w, nullptr);
    p = w->platform;
    glfwSetWindowPos(p->handle, 0, 0);
    glfwSetWindowSize(p->handle, 1000, 700);
    ASSERT_TRUE(fixture::focus(p));
    app::register_commands();
  }
  void TearDown() override {
    if (w)
      app::window_close(w);
  }
  void frames(int n = 2) {
    uint64_t seen = p->frames;
    fixture::wait_until("frames", [&] {
      platform::stamp_activity(p);
      return p->frames > seen + uint64_t(n);
    });
  }
  // The active child region whose name holds `id` ("##problems", ...), or nothing.
  ImGuiWindow *region(std::string_view id) {
    ImGui::SetCurrentContext(w->gui);
    for (ImGuiWindow *win : GImGui->Windows)
      if (std::string_view(win->Name).find(id) != std::string_view::npos && win->Active)
        return win;
    return nullptr;
  }
  bool mouse(const std::string &args) { return fixture::xdo("mousemove --window " + std::to_string(p->x11_window) + " " + args); }
  std::string at(float x, float y) { return std::to_string(int(x)) + " " + std::to_string(int(y)); }
};

TEST_F(Panel_Window, FirstHeightDragLimitAndTabs) {
  EXPECT_FALSE(w->panel.visible);
  app::run_command(w, "workbench.action.togglePanel");
  frames();
  ImGuiWindow *body = region("##problems");
  ASSERT_NE(body, nullptr) << "the panel opens on Problems";
  EXPECT_EQ(body->Size.y, app::PANEL_DEFAULT_HEIGHT - app::PANEL_STRIP_HEIGHT) << "first shown 240 pixels high";
  float top = body->Pos.y - app::PANEL_STRIP_HEIGHT, bottom = body->Pos.y + body->Size.y, left = body->Pos.x;

  // The divider dragged to 20 pixels above the area's bottom: the panel stays 90 high, the stored
  // height follows the pointer.
  ASSERT_TRUE(mouse(at(left + 200, top)));
  frames();
  ASSERT_TRUE(fixture::xdo("mousedown 1"));
  frames();
  ASSERT_TRUE(mouse(at(left + 200, bottom - 20)));
  frames();
  ASSERT_TRUE(fixture::xdo("mouseup 1"));
  frames();
  EXPECT_NEAR(w->panel.height, 20, 1.5);
  body = region("##problems");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->Size.y, app::PANEL_MIN_HEIGHT - app::PANEL_STRIP_HEIGHT);

  // A click on the OUTPUT label (the second, 24 pixels after the first).
  ImGui::SetCurrentContext(w->gui);
  float output_x = left + 16 + ui::text_width(app::PANEL_TITLES[0]) + 24 + 10;
  float strip_y = bottom - app::PANEL_MIN_HEIGHT + app::PANEL_STRIP_HEIGHT / 2;
  ASSERT_TRUE(mouse(at(output_x, strip_y) + " click 1"));
  frames();
  EXPECT_EQ(w->panel.tab, app::Panel_Tab::Output);
  EXPECT_NE(region("##lsp-output"), nullptr);

  // Toggled twice: hidden, then shown again at the height it had.
  app::run_command(w, "workbench.action.togglePanel");
  frames();
  EXPECT_EQ(region("##lsp-output"), nullptr);
  app::run_command(w, "workbench.action.togglePanel");
  EXPECT_NEAR(w->panel.height, 20, 1.5);
}

int terminal_new_runs = 0;

TEST_F(Panel_Window, TerminalTabWithoutTerminalsOffersOne) {
  app::commands["workbench.action.terminal.new"] = [](app::App_Window *) { terminal_new_runs++; };
  app::run_command(w, "workbench.action.togglePanel");
  w->panel.tab = app::Panel_Tab::Problems;
  frames();
  ImGuiWindow *body = region("##problems");
  ASSERT_NE(body, nullptr);
  float left = body->Pos.x, body_top = body->Pos.y;
  w->panel.tab = app::Panel_Tab::Terminal;
  frames();
  EXPECT_EQ(region("##problems"), nullptr);
  // "New Terminal" at 16 pixels from the panel's left and 12 below its strip.
  ASSERT_TRUE(mouse(at(left + 16 + 8, body_top + 12 + 6) + " click 1"));
  EXPECT_TRUE(fixture::wait_until("the button ran the command", [&] { return terminal_new_runs == 1; }));
  app::register_commands();
}

TEST_F(Panel_Window, KeptWithTheSession) {
  w->panel.visible = true;
  w->panel.height = 321;
  w->panel.tab = app::Panel_Tab::Git_Log;
  session::Session s = app::session_capture(w);
  EXPECT_TRUE(s.panel.visible);
  EXPECT_EQ(s.panel.height, 321);
  EXPECT_EQ(s.panel.tab, "Git_Log");

  struct Case {
    const char *tab;
    app::Panel_Tab expected;
  } cases[] = {{"Terminal", app::Panel_Tab::Terminal}, {"Problems", app::Panel_Tab::Problems},
               {"no such tab", app::Panel_Tab::Problems}, {"Git_Log", app::Panel_Tab::Git_Log}};
  for (const Case &c : cases) {
    session::Session t = app::session_capture(w);
    t.panel = {false, 150, c.tab};
    app::session_restore(w, std::move(t));
    EXPECT_FALSE(w->panel.visible) << c.tab;
    EXPECT_EQ(w->panel.height, 150) << c.tab;
    EXPECT_EQ(w->panel.tab, c.expected) << c.tab;
  }
  frames();
}

}
