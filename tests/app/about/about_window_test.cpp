// "Help: About" in real windows under Xvfb: the dialog goes over the window current when it is
// chosen, each time; and the welcome page's text link, whose right and bottom edges are outside it.
#include "gui_fixture.h"

#include "app/about/about.h"
#include "app/commands/commands.h"
#include "app/shell/welcome.h"
#include "app/shell/window.h"
#include "platform/dialogs.h"
#include "platform/window.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <string>

namespace {

TEST(About_Window, TheDialogGoesOverTheWindowCurrentEachTime) {
  fixture::start();
  app::register_commands();
  app::App_Window *a = app::window_open();
  app::App_Window *b = app::window_open();
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(fixture::shown(a->platform) && fixture::shown(b->platform));
  static std::vector<std::string> over;
  static app::App_Window *windows[2];
  windows[0] = a;
  windows[1] = b;
  platform::on_modal_turn = [] {
    for (int i = 0; i < 2; i++)
      if (fixture::dialog_ready(windows[i]->platform)) {
        over.push_back(i == 0 ? "a" : "b");
        platform::dialog_answer_after(0, platform::FIRST_BUTTON);
      }
  };
  for (app::App_Window *w : {a, b, a}) {
    platform::current = w->platform;
    size_t before = over.size();
    app::run_command(w, "workbench.action.showAboutDialog");
    EXPECT_EQ(over.size(), before + 1) << "the dialog drew and was answered";
  }
  platform::current = nullptr;
  platform::on_modal_turn = nullptr;
  EXPECT_EQ(over, (std::vector<std::string>{"a", "b", "a"}));
  app::window_close(b);
  app::window_close(a);
  app::free_commands();
}

TEST(About_Window, ALinkIsNotHoveredOnItsRightOrBottomEdge) {
  fixture::start();
  fixture::Test_Window *t = fixture::open(0, 0, 600, 400);
  ASSERT_TRUE(fixture::shown(t));
  ASSERT_TRUE(fixture::focus(t));
  static int clicks = 0;
  t->in_frame = [](fixture::Test_Window &) {
    ImGui::End();  // the fixture's own window
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("links", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBringToFrontOnFocus);
    // Placed so that its right edge is x = 400 and its bottom edge y = 300 exactly.
    const char *text = "Release notes";
    ImVec2 size = ImGui::CalcTextSize(text);
    if (app::link(ImGui::GetWindowDrawList(), text, 0x89B4FA, 400 - size.x, 300 - size.y))
      clicks++;
    ImGui::End();
    ImGui::Begin("test");
  };
  struct Case {
    int x, y;
    bool clicked;
  } cases[] = {{399, 299, true}, {400, 299, false}, {399, 300, false}, {400, 300, false}};
  for (const Case &c : cases) {
    int before = clicks;
    // The pointer first, so that a frame has seen it over the window before the click.
    for (std::string action :
         {"mousemove " + std::to_string(c.x) + " " + std::to_string(c.y), std::string("click 1")}) {
      ASSERT_TRUE(fixture::xdo(action));
      int frames = t->frames;
      fixture::wait_until("frames after " + action, [&] {
        platform::stamp_activity(t->p);
        return t->frames > frames + 2;
      });
    }
    EXPECT_EQ(clicks > before, c.clicked) << c.x << "," << c.y;
  }
  fixture::close(t);
}

}
