// The Database view's panes in a real window under Xvfb: header clicks collapse and open panes,
// splitters follow the pointer with the vertical-resize cursor, the view's first frame opens the
// workbench, and the Queries and Summary heights go with the window's session (Databases never).
#include "db_window.h"

#include <imgui.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/commands/commands.h"
#include "app/database/database_attach.h"
#include "app/database/database_store.h"
#include "app/database/database_summary.h"
#include "app/database/database_tree.h"
#include "app/database/database_view.h"
#include "app/project/sidebar.h"
#include "app/session/app_session.h"
#include "app/shell/window.h"
#include "platform/window.h"
#include "platform/work_area.h"
#include "support/temp_dir.h"

namespace {

struct Db_View_Window : db_fixture::Db_Window {
  void SetUp() override {
    Db_Window::SetUp();
    ASSERT_TRUE(w);
    platform::set_frame(w->platform, {0, 0, 1000, 700});
    ASSERT_TRUE(fixture::focus(w->platform));
    app::select_view(w, app::Sidebar_View::Database);
    ASSERT_TRUE(wait("the Database view drawn", [&] { return w->db_tree && w->db_tree->view[3] > 400; }));
  }
  app::Db_Tree &tree() { return *w->db_tree; }
  app::Db_Pane_Layout layout() { return app::db_pane_layout(tree().collapsed, tree().view[3], tree().heights); }
  ImGuiMouseCursor cursor() {
    ImGui::SetCurrentContext(w->gui);
    return ImGui::GetMouseCursor();
  }
};

TEST_F(Db_View_Window, TheFirstFrameOpensTheWorkbenchAndBuildsTheTrees) {
  EXPECT_TRUE(app::db_engine.opened);
  EXPECT_TRUE(tree().built);
  // The heights of the two panes with splitters come from their shares and are kept.
  const float h = tree().view[3];
  EXPECT_FLOAT_EQ(tree().heights[0], h * 0.30f);
  EXPECT_FLOAT_EQ(tree().heights[2], h * 0.35f);
  EXPECT_FLOAT_EQ(tree().heights[1], 0);
}

TEST_F(Db_View_Window, HeaderClicksCollapseAndOpenPanes) {
  const float x = tree().view[0], y = tree().view[1];
  input(at(x + 60, y + layout().top[0] + 11));
  input("click 1");
  ASSERT_TRUE(wait("Queries collapsed", [&] { return tree().collapsed[0]; }));
  EXPECT_FLOAT_EQ(layout().height[0], 22);
  // Summary's header, then Databases': Queries becomes the filler.
  input(at(x + 60, y + layout().top[2] + 11));
  input("click 1");
  ASSERT_TRUE(wait("Summary collapsed", [&] { return tree().collapsed[2]; }));
  input(at(x + 60, y + layout().top[1] + 11));
  input("click 1");
  ASSERT_TRUE(wait("Databases collapsed", [&] { return tree().collapsed[1]; }));
  EXPECT_FLOAT_EQ(layout().top[2], 44);
  // A click on an action button (Queries' Collapse All, the last of four) is the button's, not the
  // header's.
  input(at(x + tree().view[2] - 30 + 10, y + layout().top[0] + 11));
  input("click 1");
  EXPECT_TRUE(tree().collapsed[0]);
  input(at(x + 60, y + layout().top[0] + 11));
  input("click 1");
  ASSERT_TRUE(wait("Queries open", [&] { return !tree().collapsed[0]; }));
  EXPECT_EQ(layout().filler, app::Db_Pane::Queries);
}

TEST_F(Db_View_Window, SplittersFollowThePointerWithTheResizeCursor) {
  const float x = tree().view[0], y = tree().view[1];
  const float queries = tree().heights[0], summary = tree().heights[2];
  // The Queries band lies below it: its centre is 3 px below the pane.
  const float band = y + layout().top[0] + layout().height[0] + 3;
  input(at(x + 100, band));
  EXPECT_EQ(cursor(), ImGuiMouseCursor_ResizeNS);
  input("mousedown 1");
  input(at(x + 100, band + 50));
  input(at(x + 100, band + 80));
  input("mouseup 1");
  EXPECT_NEAR(tree().heights[0], queries + 80, 1);
  EXPECT_FALSE(tree().dragging);
  // Dragged up past its minimum: it stops at 66.
  const float band2 = y + layout().top[0] + layout().height[0] + 3;
  input(at(x + 100, band2));
  input("mousedown 1");
  input(at(x + 100, y + 5));
  input("mouseup 1");
  EXPECT_FLOAT_EQ(tree().heights[0], 66);
  // The Summary band lies above it; dragging it up grows Summary.
  const float sband = y + layout().top[2] - 3;
  input(at(x + 100, sband));
  input("mousedown 1");
  input(at(x + 100, sband - 40));
  input("mouseup 1");
  EXPECT_NEAR(tree().heights[2], summary + 40, 1);
  // Away from the bands, the arrow.
  input(at(x + 100, y + layout().top[1] + 60));
  EXPECT_NE(cursor(), ImGuiMouseCursor_ResizeNS);
}

// The list keys move the Database view's tree while it is shown; a selection in a collapsed pane
// opens that pane on the next frame.
TEST_F(Db_View_Window, ListKeysMoveTheTreeAndASelectionOpensItsPane) {
  dir.write("database/queries/a.sql", "");
  dir.write("database/queries/b.sql", "");
  app::db_shared.db_generation++;
  ASSERT_TRUE(wait("the scripts listed", [&] { return tree().query_rows.size() == 2; }));
  app::run_command(w, "list.focusDown");
  EXPECT_EQ(tree().selected, "q/a.sql");
  app::run_command(w, "list.focusDown");
  EXPECT_EQ(tree().selected, "q/b.sql");
  tree().collapsed[0] = true;
  app::run_command(w, "list.focusUp");
  EXPECT_EQ(tree().selected, "q/a.sql");
  ASSERT_TRUE(wait("Queries opened by the selection", [&] { return !tree().collapsed[0]; }));
}

// The Summary pane of a table with 40 columns scrolls under the wheel and stops at its end.
TEST_F(Db_View_Window, TheSummaryScrollsUnderTheWheel) {
  std::string columns;
  for (int i = 0; i < 40; i++) columns += std::string(i ? ", " : "") + "range AS c" + std::to_string(i);
  ASSERT_EQ(app::exec_now({"CREATE TABLE memory.main.wide AS SELECT " + columns + " FROM range(10)"}), "");
  app::Db_Row row;
  row.kind = app::Db_Row_Kind::Table;
  row.database = "memory";
  row.schema = "main";
  row.table = "wide";
  app::db_summary_show(w, row);
  app::Db_Summary &s = app::db_summary(w);
  ASSERT_TRUE(wait("the summary drawn", [&] { return !s.start && !s.job && s.columns.size() == 40; }));
  const float x = tree().view[0], y = tree().view[1];
  const float mid = y + layout().top[2] + layout().height[2] / 2;
  input(at(x + 100, mid));
  input("click 4");  // the wheel up at the top: nothing
  EXPECT_FLOAT_EQ(s.scroll, 0);
  input("click 5");
  ASSERT_TRUE(wait("scrolled down", [&] { return s.scroll > 0; }));
  EXPECT_FLOAT_EQ(s.scroll, 66);
  for (int i = 0; i < 20; i++) input("click 5");
  const float end = 30 + 22 * 40 - (layout().height[2] - 22);
  ASSERT_TRUE(wait("at the end", [&] { return std::fabs(s.scroll - end) < 0.5f; })) << s.scroll << " " << end;
}

TEST_F(Db_View_Window, QueriesAndSummaryHeightsGoWithTheSession) {
  tree().heights[0] = 123;
  tree().heights[2] = 234;
  tree().heights[1] = 345;
  const session::Session s = app::session_capture(w);
  EXPECT_FLOAT_EQ(s.sidebar.queries_height, 123);
  EXPECT_FLOAT_EQ(s.sidebar.summary_height, 234);
  app::App_Window *other = app::window_open();
  ASSERT_TRUE(other);
  app::session_restore(other, s);
  ASSERT_TRUE(other->db_tree);
  EXPECT_FLOAT_EQ(other->db_tree->heights[0], 123);
  EXPECT_FLOAT_EQ(other->db_tree->heights[2], 234);
  EXPECT_FLOAT_EQ(other->db_tree->heights[1], 0);
  app::window_close(other);
}

// A window whose side bar showed the Database view shows it again when its session comes back;
// the other views come back as the Explorer, as before.
TEST_F(Db_View_Window, TheDatabaseViewComesBackWithTheSession) {
  struct Case {
    app::Sidebar_View saved, restored;
  };
  const Case cases[] = {{app::Sidebar_View::Database, app::Sidebar_View::Database},
                        {app::Sidebar_View::Search, app::Sidebar_View::Explorer},
                        {app::Sidebar_View::Explorer, app::Sidebar_View::Explorer}};
  for (const Case &c : cases) {
    w->sidebar_view = c.saved;
    const session::Session s = app::session_capture(w);
    app::App_Window *other = app::window_open();
    ASSERT_TRUE(other);
    other->sidebar_view = app::Sidebar_View::Source_Control;
    app::session_restore(other, s);
    EXPECT_EQ(other->sidebar_view, c.restored) << int(c.saved);
    EXPECT_TRUE(other->sidebar_visible);
    app::window_close(other);
  }
}

}  // namespace
