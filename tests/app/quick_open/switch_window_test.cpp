// The window switcher over two real application windows under Xvfb: the command opens the popup
// afresh, typing narrows the windows by title, Enter brings the chosen window forward, Escape
// closes the popup and leaves the windows as they were.
#include "gui_fixture.h"

#include "app/commands/commands.h"
#include "app/shell/title_bar.h"
#include "app/shell/window.h"
#include "platform/window.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>

namespace {

struct Switch_Window : ::testing::Test {
  app::App_Window *a = nullptr, *b = nullptr;

  void SetUp() override {
    fixture::start();
    app::register_commands();
    a = app::window_open();
    b = app::window_open();
    ASSERT_TRUE(a && b);
    a->folder = "/tmp/alpha";
    b->folder = "/tmp/beta";
    glfwSetWindowPos(b->platform->handle, 300, 200);
    ASSERT_TRUE(fixture::shown(a->platform));
    ASSERT_TRUE(fixture::shown(b->platform));
    ASSERT_TRUE(fixture::focus(a->platform));
  }
  void TearDown() override {
    for (app::App_Window *w : {a, b})
      if (w)
        app::window_close(w);
    app::free_commands();
  }
  // Keys to the window, then frames until one saw them.
  void keys(app::App_Window *w, const std::string &args) {
    ASSERT_TRUE(fixture::xdo(args));
    uint64_t seen = w->platform->frames;
    fixture::wait_until("a frame after " + args, [&] {
      platform::stamp_activity(w->platform);
      return w->platform->frames > seen + 1;
    });
  }
  bool popup_ready(app::App_Window *w) {
    platform::stamp_activity(w->platform);
    return w->quick.open && !w->quick.focus_pending;
  }
};

TEST_F(Switch_Window, TypingATitleAndEnterBringsThatWindowForward) {
  int32_t generation = a->quick.generation;
  app::run_command(a, "workbench.action.switchWindow");
  EXPECT_EQ(a->quick.kind, ui::Picker_Kind::Switch_Window);
  EXPECT_EQ(a->quick.generation, generation + 1);
  ASSERT_TRUE(fixture::wait_until("the switcher's field to take the keyboard", [&] { return popup_ready(a); }));
  keys(a, "type bet");
  ASSERT_TRUE(fixture::wait_until(
      "the query typed", [&] { return std::string(a->quick.text) == "bet"; }, [&] { return a->quick.text; }));
  keys(a, "key Return");
  EXPECT_TRUE(fixture::wait_until("the beta window in front", [&] { return fixture::focused(b->platform); }));
  EXPECT_FALSE(a->quick.open);
  EXPECT_EQ(a->quick.kind, ui::Picker_Kind::Quick_Open);
}

TEST_F(Switch_Window, EscapeClosesThePopupAndActivatesNothing) {
  app::run_command(a, "workbench.action.switchWindow");
  ASSERT_TRUE(fixture::wait_until("the switcher's field to take the keyboard", [&] { return popup_ready(a); }));
  // The arrows move the selection; Down from the last of the two rows wraps to the first.
  keys(a, "key Down");
  EXPECT_EQ(a->quick.selected, 1);
  keys(a, "key Down");
  EXPECT_EQ(a->quick.selected, 0);
  keys(a, "key Escape");
  EXPECT_TRUE(fixture::wait_until("the popup closed", [&] {
    platform::stamp_activity(a->platform);
    return !a->quick.open;
  }));
  EXPECT_TRUE(fixture::focused(a->platform));
  EXPECT_FALSE(fixture::focused(b->platform));
  EXPECT_EQ(a->quick.kind, ui::Picker_Kind::Quick_Open);
}

}
