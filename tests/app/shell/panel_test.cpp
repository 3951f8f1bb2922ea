/*
 * Checks the bottom panel's state and text rules without opening a real window. The panel
 * functions act on a default-built App_Window, whose visible, height and tab fields are then read
 * back, while the height limits and the output lines are checked as plain functions of their
 * inputs. Tables of cases name the failing one in the message. Expected colours come from the
 * current palette, so the colour checks hold under any theme.
 */
#include <gtest/gtest.h>

#include "app/git/git_log.h"
#include "app/shell/panel.h"
#include "ui/lsp_output.h"
#include "ui/widgets.h"

namespace {

// The minimum wins over the 80 % limit: with 60 available, 80 % is 48, yet the panel gets 90. With
// 500 available the limit is 400, which cuts the stored 600.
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

// Showing the Git log starts from a hidden panel, so it has to make the panel visible as well as
// pick the tab.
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

// Unlike toggling, showing a tab never hides the panel. Tab names must also survive the trip to
// text and back, and an unknown name gives nullopt instead of some default tab.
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

TEST(Panel, OutputLinesAndColours) {
  const theme::Palette &p = ui::look().palette;
  // Whole days drop out of the time of day, leaving 25,509 seconds, which is 07:05:09.
  const int64_t day = 20'000LL * 86400 + 7 * 3600 + 5 * 60 + 9;  // 07:05:09 UTC
  // Each entry gets an id, a duration and a text whatever its kind, so the expected lines also
  // show what a kind leaves out: Sent prints neither "#3" nor "12.5 ms".
  auto entry = [&](lsp::Log_Kind kind) {
    lsp::Log_Entry e;
    // One nanosecond short of the next second: the line must cut the fraction off, as rounding
    // would print 07:05:10.
    e.time = day * 1'000'000'000 + 999'999'999;
    e.kind = kind;
    e.method = "textDocument/hover";
    e.id = 3;
    // In nanoseconds: 12.54 ms, printed with one decimal as 12.5.
    e.duration = 12'540'000;
    e.text = "some text";
    return e;
  };
  struct Case {
    lsp::Log_Entry entry;
    const char *line;
    uint32_t colour;
  } cases[] = {
      {entry(lsp::Log_Kind::Request), "07:05:09 [clangd] \u2192 textDocument/hover #3  12.5 ms", p.subtext0},
      {[&] {
         auto e = entry(lsp::Log_Kind::Request);
         // A note is added after the duration and turns the request red.
         e.note = "cancelled";
         return e;
       }(),
       "07:05:09 [clangd] \u2192 textDocument/hover #3  12.5 ms  cancelled", p.red},
      {entry(lsp::Log_Kind::Sent), "07:05:09 [clangd] \u2192 textDocument/hover", p.subtext0},
      {entry(lsp::Log_Kind::Received), "07:05:09 [clangd] \u2190 textDocument/hover", p.overlay1},
      {entry(lsp::Log_Kind::Stderr), "07:05:09 [clangd] some text", p.peach},
      {entry(lsp::Log_Kind::Info), "07:05:09 [clangd] some text", p.subtext0},
      {[&] {
         auto e = entry(lsp::Log_Kind::Server_Log);
         e.message_type = lsp::Message_Type::Error;
         return e;
       }(),
       "07:05:09 [clangd] some text", p.red},
      {[&] {
         auto e = entry(lsp::Log_Kind::Info);
         // The same kind without an error type is subtext0 above, so here the message type decides
         // the colour.
         e.message_type = lsp::Message_Type::Error;
         return e;
       }(),
       "07:05:09 [clangd] some text", p.red},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ui::lsp_output_line("clangd", c.entry), c.line);
    EXPECT_EQ(ui::lsp_output_colour(c.entry), c.colour) << c.line;
  }
}

}
