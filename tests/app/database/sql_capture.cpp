// A screenshot program for tools/capture (not a test): an SQL tab's toolbar idle, with the pointer
// on Run, and while a long statement runs; then the Database view's three panes in the dark
// theme, with the pointer on an action, and in a light theme.
//   ORVEX_BIN=build/release/tests/app_sql_capture tools/capture OUTDIR
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <cstdlib>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/database/database_store.h"
#include "app/database/database_attach.h"
#include "app/database/database_summary.h"
#include "app/database/database_tree.h"
#include "app/project/sidebar.h"
#include "theme/theme.h"
#include "ui/widgets.h"
#include "app/database/sql_tab.h"
#include "app/documents/open.h"
#include "db/db.h"
#include "editor/selection.h"
#include "support/temp_dir.h"

int main() {
  test_support::Temp_Dir dir;
  app::db_shared.folder = dir / "database";
  setenv("ORVEX_DATABASE_OPTIONS", ("autoinstall_known_extensions=false;extension_directory=" + dir / "ext").c_str(),
         1);
  app::App_Window *w = capture_steps::open_window(900, 800);
  if (!w)
    return 1;
  std::string path =
      dir.write("report.sql", "-- weekly report\nselect 42 as answer;\nselect count(*) from range(10_000_000_000);\n");
  app::open_path(w, path, false, {});
  fixture::wait_until("the SQL tab", [&] { return app::is_sql_tab(app::active_tab(w)); });
  app::Tab *tab = app::active_tab(w);
  capture_steps::capture(w, "sql-toolbar");
  // The pointer on Run (the fourth button from the right: x + width − 30 − 30 − 24 − 24).
  fixture::xdo("mousemove " + std::to_string(900 - 30 - 30 - 24 - 24 + 11) + " " +
               std::to_string(int(w->content[1]) - 30 + 4 + 11));
  capture_steps::capture(w, "sql-toolbar-hover");
  fixture::xdo("mousemove 450 300");
  app::sql_bind(tab, "memory");
  editor::Selection at{60, 60};
  editor::set_selections(tab->editor, std::span<const editor::Selection>(&at, 1), 0);
  app::run_command(w, "database.runStatement");
  fixture::wait_until("the statement running",
                      [&] { return tab->sql && tab->sql->job && tab->sql->job->current.load() == 0; });
  capture_steps::settle(w);
  capture_steps::announce("sql-toolbar-running", true);
  app::run_command(w, "database.cancel");
  fixture::wait_until("the run adopted", [&] {
    platform::stamp_activity(w->platform);
    return tab->sql && !tab->sql->job;
  });
  app::select_view(w, app::Sidebar_View::Database);
  fixture::wait_until("the Database view", [&] { return w->db_tree && w->db_tree->view[3] > 0; });
  capture_steps::capture(w, "database-view-dark");
  // The pointer on the Databases pane's first action ("Add Database…").
  const app::Db_Tree &tree = *w->db_tree;
  const float top = tree.view[1] + tree.heights[0] + 6;
  fixture::xdo("mousemove " + std::to_string(int(tree.view[0] + tree.view[2] - 8 - 66 + 10)) + " " +
               std::to_string(int(top + 11)));
  fixture::wait_until("the tooltip's delay", [&] {
    platform::stamp_activity(w->platform);
    return ImGui::GetCurrentContext() && ImGui::GetIO().MouseDownDuration[0] < 0 && ImGui::GetHoveredID() != 0 &&
           ImGui::GetCurrentContext()->HoveredIdTimer > 1.0f;
  });
  capture_steps::capture(w, "database-view-tip");
  fixture::xdo("mousemove 700 500");
  ui::set_look(*theme::find("Catppuccin Latte"));
  capture_steps::capture(w, "database-view-light");
  // The Summary pane: a numeric and a temporal histogram, frequent values, and a failed column.
  ui::set_look(*theme::find("Catppuccin Mocha"));
  app::exec_now(
      {"CREATE OR REPLACE TABLE memory.main.orders AS SELECT range AS id, "
       "round(abs(sin(range) * 200 + (range % 50)), 2)::DECIMAL(10,2) AS amount, "
       "TIMESTAMP '2024-03-01' + INTERVAL (range * 7) MINUTE AS placed, "
       "['north', 'south', 'east', 'west', NULL][1 + range % 5] AS region "
       "FROM range(2000)",
       "CREATE OR REPLACE TABLE memory.main.broken AS SELECT CASE WHEN range = 0 THEN 'infinity'::TIMESTAMP "
       "ELSE TIMESTAMP '2024-01-01' END AS at FROM range(3)"});
  app::Db_Tree &t = app::db_tree(w);
  t.collapsed[0] = true;
  t.heights[2] = 560;
  app::Db_Row row;
  row.kind = app::Db_Row_Kind::Table;
  row.database = "memory";
  row.schema = "main";
  row.table = "orders";
  app::db_summary_show(w, row);
  app::Db_Summary &s = app::db_summary(w);
  auto adopted = [&](const char *what) {
    fixture::wait_until(what, [&] {
      platform::stamp_activity(w->platform);
      return !s.start && !s.job;
    });
  };
  adopted("the summary");
  auto open_column = [&](const char *name) {
    for (size_t i = 0; i < s.columns.size(); i++)
      if (s.columns[i].name == name)
        s.details[i].open = true;
    app::summary_next(w, s);
    adopted(name);
  };
  open_column("amount");
  capture_steps::capture(w, "summary-number");
  s.details[1].open = false;
  open_column("placed");
  capture_steps::capture(w, "summary-temporal");
  s.details[2].open = false;
  open_column("region");
  capture_steps::capture(w, "summary-values");
  row.table = "broken";
  app::db_summary_show(w, row);
  adopted("the broken table");
  open_column("at");
  capture_steps::capture(w, "summary-failed");
  app::window_close(w);
  app::db_store_destroy();
  return 0;
}
