// A screenshot program for tools/capture (not a test): the Database view's two trees with script
// folders, an attached database file with its schema open, a connection whose file cannot be
// opened, a PostgreSQL connection that cannot attach offline and a credential whose keys are not
// in the keyring; in the dark and a light theme, with a table's context menu open, a script being
// renamed in place, and the credential form with a secret typed into it.
//   ORVEX_BIN=build/release/tests/app_database_tree_capture tools/capture OUTDIR
#include "gui_fixture.h"

#include "../capture_steps.h"

#include <cstdlib>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/database/database_attach.h"
#include "app/database/database_edit.h"
#include "app/database/database_store.h"
#include "app/database/database_tree.h"
#include "app/database/database_tree_view.h"
#include "app/database/database_view.h"
#include "app/project/sidebar.h"
#include "app/shell/input.h"
#include "db/db.h"
#include "platform/dialogs.h"
#include "platform/menu.h"
#include "support/temp_dir.h"
#include "theme/theme.h"
#include "ui/widgets.h"

namespace {

// One picture taken in the turns of a menu's or dialog's own loop: once it has drawn, its keys are
// posted; once it has drawn them, the picture is named and waited for, then it is closed.
struct Shot {
  const char *name;
  std::vector<std::string> typing;  // xdotool commands, run on a thread of their own while the loop turns
  size_t chars = 0;                 // the characters they type
  int stage = 0;                    // 0 waiting, 1 keys posted, 2 taken
};
Shot *shot = nullptr;
platform::Platform_Window *shot_window = nullptr;

void on_turn() {
  Shot *s = shot;
  if (!s || s->stage == 2 || !fixture::dialog_ready(shot_window))
    return;
  if (s->stage == 0) {
    s->stage = 1;
    if (!s->typing.empty())
      std::thread([commands = s->typing] {
        for (const std::string &c : commands) fixture::sh("xdotool " + c);
      }).detach();
    return;
  }
  if (fixture::dialog_typed(shot_window).size() < s->chars)
    return;
  s->stage = 2;
  capture_steps::announce(s->name, false);
  platform::post_keys_after(0, std::vector<int>(size_t(std::max(1, platform::tracked.levels)), GLFW_KEY_ESCAPE));
}

void take(Shot s, app::App_Window *w, const std::function<void()> &open) {
  shot = &s;
  shot_window = w->platform;
  platform::on_modal_turn = on_turn;
  platform::current = w->platform;
  open();
  fixture::wait_until(std::string("the picture ") + s.name, [&] {
    platform::stamp_activity(w->platform);
    return s.stage == 2 && fixture::dialog_depth(w->platform) == 0;
  });
  platform::on_modal_turn = nullptr;
  shot = nullptr;
}

}  // namespace

int main() {
  test_support::Temp_Dir dir;
  app::db_shared.folder = dir / "database";
  setenv("ORVEX_DATABASE_OPTIONS", ("autoinstall_known_extensions=false;extension_directory=" + dir / "ext").c_str(),
         1);
  dir.write("database/queries/sales/orders report.sql", "select 1;\n");
  dir.write("database/queries/sales/weekly.sql", "select 2;\n");
  dir.write("database/queries/scratch/try.sql", "");
  dir.write("database/queries/adhoc.sql", "");
  dir.write("database/credentials.json", app::credentials_text({{"s3-prod", "s3", "s3://reports"}}));
  app::App_Window *w = capture_steps::open_window(900, 800);
  if (!w)
    return 1;
  const std::string file = dir / "sales.duckdb";
  {
    db::Database *maker = db::database_make(file, false, false);
    db::Session *session = db::session_make(maker);
    db::Job *job = db::exec(
        session,
        {"CREATE TABLE orders AS SELECT range AS id FROM range(10)", "CREATE TABLE \"Order Lines\" AS SELECT 1 AS line",
         "CREATE VIEW big_orders AS SELECT * FROM orders WHERE id > 5"},
        nullptr);
    fixture::wait_until("the sales file", [&] { return job->done.load(); });
    db::job_destroy(job);
    db::session_destroy(session);
    db::database_destroy(maker);
  }
  app::Db_Saved sales{"sales", "duckdb", file};
  app::db_add(sales);
  app::Db_Saved broken{"archive", "duckdb", "/nonexistent/archive.duckdb"};
  app::db_add(broken);
  app::Db_Saved pg{"warehouse", "postgres"};
  pg.host = "db.internal";
  pg.port = 5432;
  pg.database = "analytics";
  pg.user = "report";
  app::db_add(pg);
  app::select_view(w, app::Sidebar_View::Database);
  app::Db_Tree &tree = app::db_tree(w);
  for (const char *key : {"q/sales", "c/sales", "c/sales/s/main", "c/archive", "c/warehouse", "k"})
    app::set_expanded(tree, key, true);
  fixture::wait_until(
      "the connections tried",
      [&] {
        platform::stamp_activity(w->platform);
        app::db_tick();
        bool busy = app::db_engine.catalog_job != nullptr;
        for (app::Db_Connection *c : app::db_shared.connections) busy |= c->job != nullptr;
        return !busy && app::find_row(tree, "c/sales/s/main/orders") && app::find_row(tree, "c/archive/!");
      },
      [&] {
        std::string out = "catalog job " + std::to_string(app::db_engine.catalog_job != nullptr) + "; rows:";
        for (const app::Db_Row &r : tree.rows) out += " " + std::string(r.key);
        for (app::Db_Connection *c : app::db_shared.connections)
          out += "; " + c->saved.name + " job " + std::to_string(c->job != nullptr) + " error " + c->error;
        return out;
      });
  app::select_key(tree, "c/sales/s/main/orders");
  capture_steps::capture(w, "database-tree-dark");
  ui::set_look(*theme::find("Catppuccin Latte"));
  capture_steps::capture(w, "database-tree-light");
  ui::set_look(*theme::find("Catppuccin Mocha"));

  // An error row's whole text in its tooltip.
  const app::Db_Pane_Layout layout = app::db_pane_layout(tree.collapsed, tree.view[3], tree.heights);
  auto row_y = [&](const char *key) {
    for (size_t i = 0; i < tree.rows.size(); i++)
      if (tree.rows[i].key == key)
        return tree.view[1] + layout.top[1] + 22 + 22 * float(i) - tree.scroll + 11;
    return 0.0f;
  };
  fixture::xdo("mousemove " + std::to_string(int(tree.view[0] + 120)) + " " +
               std::to_string(int(row_y("c/archive/!"))));
  fixture::wait_until("the tooltip shown", [&] {
    platform::stamp_activity(w->platform);
    ImGui::SetCurrentContext(w->gui);
    return ImGui::GetCurrentContext()->HoveredIdTimer > 1.2f;
  });
  capture_steps::capture(w, "database-tree-tooltip");

  // The table's menu, opened by a right click on its row.
  take({"database-tree-menu", {}, 0}, w, [&] {
    fixture::xdo("mousemove " + std::to_string(int(tree.view[0] + 120)) + " " +
                 std::to_string(int(row_y("c/sales/s/main/orders"))));
    fixture::xdo("click 3");
  });

  // A script renamed in place.
  app::select_key(tree, "q/sales/weekly.sql");
  app::run_command(w, "database.rename");
  fixture::wait_until("the name field", [&] {
    platform::stamp_activity(w->platform);
    return app::holds_keyboard(w, app::Keyboard_Field::Item_Name);
  });
  fixture::xdo("type --delay 20 weekly-totals");
  capture_steps::capture(w, "database-tree-rename");
  fixture::xdo("key Escape");

  // The credential form with a secret typed: its text is never shown.
  fixture::xdo("mousemove 700 700");
  take({"database-credential-form", {"key Tab Tab", "type AKIAEXAMPLE", "key Tab", "type s3cr3t-value"}, 23}, w, [&] {
    w->menu_argument = "s3";
    app::run_command(w, "database.newCredential");
    w->menu_argument.clear();
  });
  app::window_close(w);
  app::db_store_destroy();
  return 0;
}
