// Quick open in a real application window under Xvfb, driven by real keys: Ctrl+Shift+P opens the
// palette with the cursor after ">", typing narrows it and puts the selection back on the first
// row, Enter runs the chosen command once the popup has closed, Enter without rows keeps it open
// and Escape closes it.
#include "gui_fixture.h"

#include "app/commands/commands.h"
#include "app/shell/window.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Quick_Open_Window : ::testing::Test {
  app::App_Window *w = nullptr;

  void SetUp() override {
    fixture::start();
    app::register_commands();
    w = app::window_open();
    ASSERT_TRUE(w);
    ASSERT_TRUE(fixture::shown(w->platform));
    ASSERT_TRUE(fixture::focus(w->platform));
  }
  void TearDown() override {
    if (w)
      app::window_close(w);
    app::free_commands();
  }
  // Keys to the window, then frames until one saw them.
  void keys(const std::string &args) {
    ASSERT_TRUE(fixture::xdo(args));
    uint64_t seen = w->platform->frames;
    fixture::wait_until("a frame after " + args, [&] {
      platform::stamp_activity(w->platform);
      return w->platform->frames > seen + 1;
    });
  }
  bool popup_ready() {
    platform::stamp_activity(w->platform);
    return w->quick.open && !w->quick.focus_pending;
  }
  std::string seen() {
    return std::string("open ") + (w->quick.open ? "yes" : "no") + ", text \"" + w->quick.text + "\", selected " +
           std::to_string(w->quick.selected);
  }
};

TEST_F(Quick_Open_Window, PaletteKeys) {
  keys("key ctrl+shift+p");
  ASSERT_TRUE(fixture::wait_until(
      "the palette's field to take the keyboard", [&] { return popup_ready(); }, [&] { return seen(); }));
  EXPECT_STREQ(w->quick.text, ">");
  // The cursor is after the prefix: typed text follows it.
  keys("key Down Down");
  EXPECT_EQ(w->quick.selected, 2);
  keys("type 'show all'");
  ASSERT_TRUE(fixture::wait_until(
      "the query typed", [&] { return std::string(w->quick.text) == ">show all"; }, [&] { return seen(); }));
  EXPECT_EQ(w->quick.selected, 0) << "typing goes back to the first row";

  // Enter runs "Show All Commands" after the popup closed: it opens the palette again.
  const int32_t generation = w->quick.generation;
  keys("key Return");
  ASSERT_TRUE(fixture::wait_until(
      "the palette opened again by its own command",
      [&] {
        platform::stamp_activity(w->platform);
        return w->quick.generation > generation && w->quick.open;
      },
      [&] { return seen(); }));
  EXPECT_STREQ(w->quick.text, ">");
  ASSERT_FALSE(w->quick.recent_commands.empty());
  EXPECT_EQ(w->quick.recent_commands.front(), "workbench.action.showCommands");

  // A line query without a document: no rows, and Enter leaves the popup open.
  ASSERT_TRUE(fixture::wait_until(
      "the field ready", [&] { return popup_ready(); }, [&] { return seen(); }));
  keys("key BackSpace");
  keys("type :12");
  ASSERT_TRUE(fixture::wait_until(
      "the line query typed", [&] { return std::string(w->quick.text) == ":12"; }, [&] { return seen(); }));
  keys("key Return");
  EXPECT_TRUE(w->quick.open);
  keys("key Escape");
  EXPECT_TRUE(fixture::wait_until(
      "the popup closed",
      [&] {
        platform::stamp_activity(w->platform);
        return !w->quick.open;
      },
      [&] { return seen(); }));
  EXPECT_STREQ(w->quick.text, ":12") << "Escape changes nothing else";

  // Go to line needs an active tab: Ctrl+G without one opens nothing.
  keys("key ctrl+g");
  EXPECT_FALSE(w->quick.open);
}

}
