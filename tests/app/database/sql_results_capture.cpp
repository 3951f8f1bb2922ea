// A screenshot program for tools/capture (not a test): an SQL tab's results panel with a sorted,
// filtered grid and a selection, and its messages after a failed run and after a cancelled one,
// each in a dark and a light theme.
//   ORVEX_BIN=build/release/tests/app_sql_results_capture tools/capture OUTDIR
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/database/database_attach.h"
#include "app/database/database_store.h"
#include "app/database/sql_grid.h"
#include "app/database/sql_tab.h"
#include "app/documents/open.h"
#include "app/settings/apply_settings.h"
#include "db/db.h"
#include "support/temp_dir.h"

namespace {

// Drives one window through three scripts, each opened as its own tab, run to completion and
// captured in both themes. Nothing here runs in the background by itself: the wait loops call
// db_tick until the finished job has moved from job to done_job, and only then may a caller touch
// the grids or take a picture. The grid's filter, sort and selection are set directly on its
// fields rather than through input.
app::Tab *run(app::App_Window *w, test_support::Temp_Dir &dir, const char *name, const char *text,
              bool cancel = false) {
  app::open_path(w, dir.write(name, text), false, {});
  fixture::wait_until("the SQL tab", [&] { return app::is_sql_tab(app::active_tab(w)); });
  app::Tab *tab = app::active_tab(w);
  app::run_command(w, "database.runScript");
  if (cancel) {
    fixture::wait_until("the long statement running", [&] {
      platform::stamp_activity(w->platform);
      // The index counts from 0, so with two statements this waits for 1: the first has its result
      // before the cancel hits the second.
      return tab->sql->job && tab->sql->job->current.load() == int64_t(tab->sql->job->spans.size()) - 1;
    });
    app::run_command(w, "database.cancel");
  }
  fixture::wait_until("the run adopted", [&] {
    platform::stamp_activity(w->platform);
    app::db_tick();
    return tab->sql && !tab->sql->job && tab->sql->done_job;
  });
  return tab;
}

// Writes name-dark and name-light, and leaves the light theme applied.
void both_looks(app::App_Window *w, const std::string &name) {
  for (const auto &look : {std::pair{"dark", "Catppuccin Mocha"}, std::pair{"light", "Catppuccin Latte"}}) {
    app::apply_color_theme(w, look.second);
    capture_steps::capture(w, (name + "-" + look.first).c_str());
  }
}

}  // namespace

int main() {
  // Declared first, so the folder outlives the store, which is destroyed before main returns.
  test_support::Temp_Dir dir;
  app::db_shared.folder = dir / "database";
  setenv("ORVEX_DATABASE_OPTIONS", ("autoinstall_known_extensions=false;extension_directory=" + dir / "ext").c_str(),
         1);
  app::App_Window *w = capture_steps::open_window(1000, 640);
  if (!w)
    return 1;
  app::Tab *tab =
      run(w, dir, "orders.sql",
          "-- orders of the week\n"
          "select range + 1 as id, 'order ' || (range * 37 % 1000) as name, round(range * 1.75 % 97, 2) as price,\n"
          "  case when range % 4 = 0 then null else 'café ' || range % 7 end as note,\n"
          "  timestamp '2026-12-14 09:00' + to_minutes(range * 13) as placed\n"
          "from range(240);\n");
  app::Sql_Grid &g = tab->sql->grids.back();
  // Notes hold "café 5" where range % 7 is 5 and range % 4 is not 0: range 5 gives one, range 12
  // gives null.
  std::strcpy(g.filter, "CAFÉ 5");
  // Columns count from 0, so 2 is price; direction 2 is descending.
  g.sort_column = 2;
  g.sort_direction = 2;
  // Must follow the filter and sort fields, which change the row order only through this call.
  app::grid_reorder(g);
  g.selecting = true;
  // Opposite corners, both included: four rows by three columns.
  g.anchor_row = 1, g.anchor_column = 1, g.cursor_row = 4, g.cursor_column = 3;
  tab->sql->results_focused = true;
  both_looks(w, "sql-grid");

  run(w, dir, "failed.sql",
      "create table items (id integer, name varchar);\n"
      "insert into items values (1, 'one'), (2, 'two'), (3, 'three');\n"
      "select * from items\nwhere id > 1;\n"
      "select * from missing_table;\n");
  both_looks(w, "sql-messages-failed");

  // Ten billion rows keep the count running long enough to be cancelled.
  run(w, dir, "cancelled.sql", "select 42 as answer;\nselect count(*) from range(10_000_000_000);\n", true);
  both_looks(w, "sql-messages-cancelled");
  app::window_close(w);
  app::db_store_destroy();
  return 0;
}
