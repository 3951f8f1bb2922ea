#include <gtest/gtest.h>

#include "app/git/git_log.h"
#include "app/shell/panel.h"

namespace {

TEST(Panel, HeightWithinItsLimits) {
  struct Case {
    const char *what;
    float stored, available, used;
  } cases[] = {
      {"as stored", 240, 700, 240},
      {"dragged to 20: at least 90", 20, 700, 90},
      {"at most 80 % of the area", 600, 500, 400},
      {"a very short area: still 90", 240, 60, 90},
  };
  for (const Case &c : cases) EXPECT_EQ(app::panel_height(c.stored, c.available), c.used) << c.what;
}

TEST(Panel, ToggleAndShowGitLog) {
  app::App_Window w;
  app::toggle_panel(&w);
  EXPECT_TRUE(w.panel.visible);
  EXPECT_EQ(w.panel.height, app::PANEL_DEFAULT_HEIGHT);
  app::toggle_panel(&w);
  EXPECT_FALSE(w.panel.visible);
  app::show_git_log(&w);
  EXPECT_TRUE(w.panel.visible);
  EXPECT_EQ(w.panel.tab, app::Panel_Tab::Git_Log);
}

TEST(Panel, ShowOnATab) {
  app::App_Window w;
  w.panel.height = 300;
  app::show_output(&w);
  app::show_output(&w);
  EXPECT_TRUE(w.panel.visible) << "showing Output twice leaves it showing";
  EXPECT_EQ(w.panel.tab, app::Panel_Tab::Output);
  app::show_problems(&w);
  EXPECT_TRUE(w.panel.visible);
  EXPECT_EQ(w.panel.tab, app::Panel_Tab::Problems);
  EXPECT_EQ(w.panel.height, 300) << "the height is left alone";
  for (app::Panel_Tab t : {app::Panel_Tab::Problems, app::Panel_Tab::Output, app::Panel_Tab::References,
                           app::Panel_Tab::Terminal, app::Panel_Tab::Git_Log})
    EXPECT_EQ(app::panel_tab_named(app::panel_tab_name(t)), t);
  EXPECT_EQ(app::panel_tab_named("GIT LOG"), std::nullopt);
}

}
