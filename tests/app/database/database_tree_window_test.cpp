// The Database view's trees in a real window under Xvfb, on the real engine offline, real files and
// the keyring of the test's private bus: what presses, double clicks, releases, right presses and
// drags on the rows do; the context menus; the inline fields' names; Select Top; the sidebar's
// commands with their confirmations and forms; the copy commands read back from the X11 clipboard.
#include "db_window.h"

#include <imgui.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/commands/default_bindings.h"
#include "app/database/database_attach.h"
#include "app/database/database_commands.h"
#include "app/database/database_edit.h"
#include "app/database/database_store.h"
#include "app/database/database_summary.h"
#include "app/database/database_tree.h"
#include "app/database/database_tree_view.h"
#include "app/database/database_view.h"
#include "app/database/sql_tab.h"
#include "app/project/sidebar.h"
#include "app/shell/input.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "base/read_file.h"
#include "db/catalog.h"
#include "platform/keyring.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "text/buffer.h"
// Last: the X headers define macros such as None.
#include "xclip.h"

namespace {

namespace fs = std::filesystem;
using app::Db_Row_Kind;

struct Db_Tree_Window : db_fixture::Db_Window {
  void SetUp() override {
    Db_Window::SetUp();
    ASSERT_TRUE(w);
    app::default_bindings(app::shared.keymap);
    platform::set_frame(w->platform, {0, 0, 1000, 700});
    ASSERT_TRUE(fixture::focus(w->platform));
    app::select_view(w, app::Sidebar_View::Database);
    ASSERT_TRUE(wait("the Database view drawn", [&] { return w->db_tree && w->db_tree->view[3] > 400; }));
  }
  app::Db_Tree &tree() { return *w->db_tree; }
  std::string queries() { return app::queries_dir(); }

  // Waits until the tree lists the key (its rows rebuilt by the view's frames).
  bool listed(const std::string &key) {
    return wait(("the row " + key).c_str(), [&] { return app::find_row(tree(), key) != nullptr; });
  }
  // The centre of a row's label in window coordinates.
  std::pair<float, float> row_at(const std::string &key) {
    const bool q = app::in_queries_pane(key);
    const std::vector<app::Db_Row> &rows = q ? tree().query_rows : tree().rows;
    const app::Db_Pane_Layout l = app::db_pane_layout(tree().collapsed, tree().view[3], tree().heights);
    const float top = tree().view[1] + l.top[q ? 0 : 1] + 22 - (q ? tree().query_scroll : tree().scroll);
    for (size_t i = 0; i < rows.size(); i++)
      if (rows[i].key == key)
        return {tree().view[0] + 28 + 8 * float(rows[i].depth) + 40, top + 22 * float(i) + 11};
    ADD_FAILURE() << "no row " << key;
    return {0, 0};
  }
  void point_at(const std::string &key) {
    auto [x, y] = row_at(key);
    input(at(x, y));
  }
  // Settles the workbench's jobs and the tree's rows.
  bool settled() {
    return wait("the workbench's jobs done", [&] {
      bool busy = app::db_engine.catalog_job != nullptr;
      for (app::Db_Connection *c : app::db_shared.connections) busy |= c->job != nullptr;
      return !busy && !app::rebuild_if_needed(tree());
    });
  }
  app::Db_Connection *connection(const std::string &name) {
    for (app::Db_Connection *c : app::db_shared.connections)
      if (c->saved.name == name)
        return c;
    return nullptr;
  }
  std::string menu(const std::string &selected) {
    app::select_key(tree(), selected);
    std::string out;
    platform::menu_dump(out, "menu", app::db_menu_rows(w));
    return out;
  }
  std::string path_of_active_tab() {
    app::Tab *tab = app::active_tab(w);
    return tab && tab->document ? tab->document->path : std::string();
  }
};

// Presses on container rows: one press toggles; a double click toggles on its first press only.
TEST_F(Db_Tree_Window, APressTogglesAContainerAndADoubleClicksSecondPressDoesNot) {
  dir.write("database/queries/sales/a.sql", "");
  app::db_shared.db_generation++;
  ASSERT_TRUE(listed("q/sales"));
  point_at("q/sales");
  input("click 1");
  ASSERT_TRUE(wait("sales open", [&] { return app::is_expanded(tree(), "q/sales"); }));
  EXPECT_EQ(tree().selected, "q/sales");
  EXPECT_EQ(w->focus, app::Focus::Sidebar);
  ASSERT_TRUE(listed("q/sales/a.sql"));
  {
    fixture::Long_Double_Click slow(w->platform);
    input("click --repeat 2 --delay 80 1");
    ASSERT_TRUE(wait("the double click seen", [&] {
      ImGui::SetCurrentContext(w->gui);
      return ImGui::GetIO().MouseClickedLastCount[0] >= 2 || !app::is_expanded(tree(), "q/sales");
    }));
    input("mousemove_relative 0 0");
  }
  EXPECT_FALSE(app::is_expanded(tree(), "q/sales"));
}

// A plain click released on a script opens a preview tab and keeps the keyboard in the side bar;
// a double click opens it for good, bound to its folder's connection.
TEST_F(Db_Tree_Window, AClickOnAScriptPreviewsItAndADoubleClickOpensItForGood) {
  const std::string path = dir.write("database/queries/report.sql", "select 1;\n");
  app::db_shared.db_generation++;
  ASSERT_TRUE(listed("q/report.sql"));
  point_at("q/report.sql");
  input("click 1");
  ASSERT_TRUE(wait("the preview tab", [&] { return path_of_active_tab() == path; }));
  EXPECT_TRUE(app::active_tab(w)->preview);
  EXPECT_EQ(w->focus, app::Focus::Sidebar);
  EXPECT_EQ(tree().selected, "q/report.sql");
  {
    fixture::Long_Double_Click slow(w->platform);
    input("click --repeat 2 --delay 80 1");
    ASSERT_TRUE(wait("the tab kept", [&] { return app::active_tab(w) && !app::active_tab(w)->preview; }));
  }
  EXPECT_EQ(path_of_active_tab(), path);
  EXPECT_EQ(app::active_tab(w)->sql ? app::active_tab(w)->sql->connection : "", "memory");
}

// A click on a table shows it in the Summary pane; a double click runs Select Top in a new SQL tab.
TEST_F(Db_Tree_Window, AClickOnATableSummarizesItAndADoubleClickRunsSelectTop) {
  ASSERT_EQ(app::exec_now({"CREATE TABLE memory.main.orders AS SELECT range AS id FROM range(3)"}), "");
  app::db_load_catalog();
  ASSERT_TRUE(settled());
  app::set_expanded(tree(), "d/memory", true);
  app::set_expanded(tree(), "d/memory/s/main", true);
  ASSERT_TRUE(listed("d/memory/s/main/orders"));
  point_at("d/memory/s/main/orders");
  input("click 1");
  ASSERT_TRUE(wait("the summary", [&] { return tree().summary && app::db_summary(w).object_name == "orders"; }));
  {
    fixture::Long_Double_Click slow(w->platform);
    input("click --repeat 2 --delay 80 1");
    ASSERT_TRUE(wait("the Select Top tab", [&] { return app::is_sql_tab(app::active_tab(w)); }));
  }
  app::Tab *tab = app::active_tab(w);
  EXPECT_EQ(text::to_string(tab->document->buffer->root), "SELECT * FROM memory.main.orders LIMIT 1000;\n");
  EXPECT_TRUE(tab->document->language_chosen);
  ASSERT_TRUE(tab->sql);
  EXPECT_EQ(tab->sql->connection, "memory");
  ASSERT_TRUE(wait("the statement run", [&] { return !tab->sql->job && tab->sql->done_job; }));
  EXPECT_EQ(w->focus, app::Focus::Editor);
}

TEST(Select_Top, TheQualifiedNameQuotesWhatNeedsIt) {
  struct Case {
    const char *database, *schema, *table, *text;
  } cases[] = {
      {"sales", "main", "orders", "SELECT * FROM sales.main.orders LIMIT 1000;\n"},
      {"sales", "main", "Order Lines", "SELECT * FROM sales.main.\"Order Lines\" LIMIT 1000;\n"},
      {"my db", "sch\"ema", "select", "SELECT * FROM \"my db\".\"sch\"\"ema\".\"select\" LIMIT 1000;\n"},
  };
  for (const Case &c : cases) {
    app::Db_Row row;
    row.kind = Db_Row_Kind::Table;
    row.database = c.database;
    row.schema = c.schema;
    row.table = c.table;
    EXPECT_EQ(app::select_top_text(row), c.text) << c.table;
  }
}

// The menus a right click opens, taken from the menu while it runs: the row is selected first; the
// empty area of the Queries pane offers the queries folder's rows, and a left press there clears
// the selection.
platform::Platform_Window *menu_window = nullptr;
std::string menu_seen;
void record_menu() {
  if (!platform::tracked.rows || !fixture::dialog_ready(menu_window) || !menu_seen.empty())
    return;
  platform::menu_dump(menu_seen, "menu", *platform::tracked.rows);
  platform::post_keys_after(0, {GLFW_KEY_ESCAPE});
}

TEST_F(Db_Tree_Window, ARightPressSelectsTheRowAndShowsItsMenu) {
  dir.write("database/queries/a.sql", "");
  app::db_shared.db_generation++;
  ASSERT_TRUE(listed("q/a.sql"));
  menu_window = w->platform;
  platform::on_modal_turn = record_menu;
  auto right_click = [&](float x, float y) {
    menu_seen.clear();
    platform::current = w->platform;
    input(at(x, y));
    input("click 3");
    EXPECT_TRUE(wait("the menu shown and closed", [&] { return !menu_seen.empty() && !platform::tracked.rows; }));
  };
  auto [x, y] = row_at("q/a.sql");
  right_click(x, y);
  EXPECT_EQ(tree().selected, "q/a.sql");
  EXPECT_EQ(menu_seen,
            "# menu\n  Open\n  New Query\n  ----\n  Copy Path\n  Reveal in File Manager\n  ----\n"
            "  Rename…\n  Delete  [Ctrl+Backspace]\n");
  // The empty area under the rows.
  right_click(x, y + 44);
  EXPECT_EQ(tree().selected, "q");
  EXPECT_EQ(menu_seen, "# menu\n  New Query\n  New Folder\n  ----\n  Reveal in File Manager\n");
  platform::on_modal_turn = nullptr;
  input("click 1");
  EXPECT_EQ(tree().selected, "");
}

TEST_F(Db_Tree_Window, EachKindOfRowHasTheMenuOfItsKind) {
  ASSERT_EQ(app::exec_now({"CREATE TABLE memory.main.orders AS SELECT 1 AS id"}), "");
  const std::string file = dir / "sales.duckdb";
  app::db_add({"sales", "duckdb", file});
  app::db_add({"scratchpad", "duckdb", ""});
  app::Db_Saved pg{"warehouse", "postgres"};
  pg.host = "localhost";
  pg.database = "analytics";
  app::db_add(pg);
  app::Db_Saved my{"shop", "mysql"};
  my.host = "localhost";
  my.database = "shop";
  app::db_add(my);
  app::Db_Saved lite{"lite", "sqlite", dir / "missing/lite.db"};
  app::db_add(lite);
  auto *cred = new app::Db_Credential{"s3-prod", "s3", "s3://reports"};
  app::db_shared.credentials.push_back(cred);
  app::db_shared.db_generation++;
  ASSERT_TRUE(settled());
  for (const char *key : {"d/memory", "d/memory/s/main", "k"}) app::set_expanded(tree(), key, true);
  ASSERT_TRUE(listed("d/memory/s/main/orders"));
  ASSERT_TRUE(listed("k/s3-prod"));
  ASSERT_TRUE(app::exec_now({"ATTACH ':memory:' AS handmade"}).empty());
  app::db_load_catalog();
  ASSERT_TRUE(settled());
  ASSERT_TRUE(listed("d/handmade"));

  EXPECT_EQ(menu("k/s3-prod"),
            "# menu\n  Copy Name  [Ctrl+C]\n  ----\n  Edit Credential…\n  Remove Credential  [Ctrl+Backspace]\n");
  EXPECT_EQ(menu("k"), "# menu\n  Add Credential…\n");
  EXPECT_EQ(menu("d/memory/s/main/orders"),
            "# menu\n  Select Top 1000 Rows\n  ----\n  Copy Name  [Ctrl+C]\n  Copy Qualified Name\n");
  EXPECT_EQ(menu("d/memory/s/main"), "# menu\n  Copy Name  [Ctrl+C]\n");
  // The scratch database can be neither kept nor detached; a database attached by hand can.
  EXPECT_EQ(menu("d/memory"), "# menu\n  Refresh\n  ----\n  Copy Name  [Ctrl+C]\n");
  EXPECT_EQ(menu("d/handmade"), "# menu\n  Refresh\n  Keep Connection\n  Detach\n  ----\n  Copy Name  [Ctrl+C]\n");
  // A file connection that is attached; an in-memory one has no path to copy or reveal.
  EXPECT_EQ(menu("c/sales"),
            "# menu\n  Refresh\n  Detach\n  ----\n  Copy Path\n  Reveal in File Manager\n  ----\n"
            "  Rename…\n  Remove Connection  [Ctrl+Backspace]\n");
  EXPECT_EQ(menu("c/scratchpad"),
            "# menu\n  Refresh\n  Detach\n  ----\n  Rename…\n  Remove Connection  [Ctrl+Backspace]\n");
  // Not attached: Detach is greyed; only PostgreSQL and MySQL can be edited.
  EXPECT_EQ(menu("c/warehouse"),
            "# menu\n  Refresh\n  Detach  (disabled)\n  Edit Connection…\n  ----\n  Rename…\n"
            "  Remove Connection  [Ctrl+Backspace]\n");
  EXPECT_EQ(menu("c/shop"),
            "# menu\n  Refresh\n  Detach  (disabled)\n  Edit Connection…\n  ----\n  Rename…\n"
            "  Remove Connection  [Ctrl+Backspace]\n");
  EXPECT_EQ(menu("c/lite"),
            "# menu\n  Refresh\n  Detach  (disabled)\n  ----\n  Copy Path\n  Reveal in File Manager\n"
            "  ----\n  Rename…\n  Remove Connection  [Ctrl+Backspace]\n");
  // Nothing selected in the Databases pane, or a key no row has.
  EXPECT_EQ(menu(""), "# menu\n  Add Database…\n");
  EXPECT_EQ(menu("c/gone"), "# menu\n  Add Database…\n");
  // "Detach" on the scratch database does nothing.
  app::select_key(tree(), "d/memory");
  app::run_command(w, "database.disconnect");
  app::db_load_catalog();
  ASSERT_TRUE(settled());
  EXPECT_TRUE(app::find_row(tree(), "d/memory"));
}

// Scripts dragged onto rows: onto a script of their own folder nothing happens; onto a folder, or
// a script of another folder, they move there and their open documents follow.
TEST_F(Db_Tree_Window, ADraggedScriptMovesIntoTheFolderItIsDroppedOn) {
  const std::string a = dir.write("database/queries/a.sql", "select 'a';\n");
  dir.write("database/queries/b.sql", "");
  dir.write("database/queries/sales/c.sql", "");
  app::set_expanded(tree(), "q/sales", true);
  app::db_shared.db_generation++;
  ASSERT_TRUE(listed("q/sales/c.sql"));
  ASSERT_TRUE(app::open_script(w, a));
  ASSERT_TRUE(wait("a.sql open", [&] { return path_of_active_tab() == a; }));
  auto drag = [&](const std::string &from, const std::string &to) {
    auto [fx, fy] = row_at(from);
    auto [tx, ty] = row_at(to);
    input(at(fx, fy));
    input("mousedown 1");
    input(at(fx + 12, fy + 4));
    input(at(tx, ty - 3));
    input(at(tx, ty));
    input("mouseup 1");
  };
  drag("q/a.sql", "q/b.sql");
  EXPECT_TRUE(fs::exists(a));
  drag("q/a.sql", "q/sales/c.sql");
  const std::string moved = queries() + "/sales/a.sql";
  ASSERT_TRUE(wait("a.sql moved", [&] { return fs::exists(moved); }));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(tree().selected, "q/sales/a.sql");
  EXPECT_EQ(path_of_active_tab(), moved);
  ASSERT_TRUE(listed("q/sales/a.sql"));
  // Back onto the folder row of the queries folder's own scripts: the empty area.
  auto [ex, ey] = row_at("q/sales/a.sql");
  drag("q/sales/a.sql", "q/b.sql");
  ASSERT_TRUE(wait("a.sql back", [&] { return fs::exists(a); }));
  (void)ex;
  (void)ey;
}

TEST_F(Db_Tree_Window, ADropOnAFolderWithTheNameTakenTellsWhy) {
  answer_dialogs();
  const std::string a = dir.write("database/queries/a.sql", "mine");
  const std::string other = dir.write("database/queries/sales/a.sql", "theirs");
  EXPECT_FALSE(app::move_script(w, a, queries() + "/sales", "q/sales"));
  EXPECT_EQ(dialogs, std::vector<std::string>{"Could not move 'a.sql'|A script named 'a.sql' is already in sales."});
  std::string text;
  base::read_file(other, text);
  EXPECT_EQ(text, "theirs");
  EXPECT_TRUE(fs::exists(a));
  // Onto its own folder: nothing, and no word.
  EXPECT_FALSE(app::move_script(w, a, queries(), "q"));
  EXPECT_EQ(dialogs.size(), 1u);
}

// What the inline fields make of a typed name.
TEST_F(Db_Tree_Window, TheInlineFieldsNamesAreCheckedBeforeAnythingIsMade) {
  answer_dialogs();
  dir.write("database/queries/sales/weekly.sql", "");
  app::set_expanded(tree(), "q/sales", true);
  app::db_shared.db_generation++;
  ASSERT_TRUE(listed("q/sales/weekly.sql"));
  const std::string sales = queries() + "/sales";
  struct Case {
    bool folder;
    const char *typed;
    const char *made;   // the item made in sales, or empty
    const char *alert;  // the alert, or empty
  } cases[] = {
      {false, "  report  ", "report.sql", ""},
      {false, "REPORT.SQL", "REPORT.SQL", ""},
      {false, ".hidden", "", "Could not create the query|'.hidden' isn't a valid name for a query."},
      {false, "a/b", "", "Could not create the query|'a/b' isn't a valid name for a query."},
      {false, "a:b", "", "Could not create the query|'a:b' isn't a valid name for a query."},
      {true, "x:y", "", "Could not create the folder|'x:y' isn't a valid name for a folder."},
      {false, "weekly", "", "Could not create the query|A query named 'weekly.sql' is already in sales."},
      {true, "archive", "archive", ""},
      {true, "archive", "", "Could not create the folder|A folder named 'archive' is already in sales."},
      {false, "   ", "", ""},
  };
  for (const Case &c : cases) {
    dialogs.clear();
    app::begin_db_create(w, sales, "q/sales", c.folder);
    std::snprintf(tree().edit_name, sizeof tree().edit_name, "%s", c.typed);
    app::finish_db_edit(w, true);
    EXPECT_TRUE(tree().edit_key.empty());
    if (*c.made) {
      EXPECT_TRUE(fs::exists(sales + "/" + c.made)) << c.typed;
      EXPECT_EQ(tree().selected, std::string("q/sales/") + c.made);
      if (!c.folder) {
        EXPECT_EQ(path_of_active_tab(), sales + "/" + c.made);
      }
    }
    EXPECT_EQ(dialogs, *c.alert ? std::vector<std::string>{c.alert} : std::vector<std::string>{}) << c.typed;
  }
  EXPECT_FALSE(fs::exists(sales + "/report.sql.sql"));
  EXPECT_FALSE(fs::exists(sales + "/REPORT.SQL.sql"));
  // A cancelled edit makes nothing.
  app::begin_db_create(w, sales, "q/sales", false);
  std::snprintf(tree().edit_name, sizeof tree().edit_name, "cancelled");
  app::finish_db_edit(w, false);
  EXPECT_FALSE(fs::exists(sales + "/cancelled.sql"));

  // Renames: a ":" is allowed; a name taken is refused and nothing is replaced.
  app::rebuild(tree());
  auto rename = [&](const char *key, const char *typed) {
    dialogs.clear();
    app::rebuild(tree());
    app::select_key(tree(), key);
    EXPECT_TRUE(app::begin_db_rename(w)) << key;
    std::snprintf(tree().edit_name, sizeof tree().edit_name, "%s", typed);
    app::finish_db_edit(w, true);
  };
  rename("q/sales/report.sql", "a:b");
  EXPECT_TRUE(fs::exists(sales + "/a:b.sql"));
  EXPECT_EQ(tree().selected, "q/sales/a:b.sql");
  EXPECT_TRUE(dialogs.empty());
  rename("q/sales/a:b.sql", "weekly");
  EXPECT_EQ(dialogs, std::vector<std::string>{"Could not rename the script|weekly.sql"});
  EXPECT_TRUE(fs::exists(sales + "/a:b.sql"));
  app::set_expanded(tree(), "q/sales/archive", true);
  rename("q/sales/archive", "old");
  EXPECT_TRUE(fs::is_directory(sales + "/old"));
  EXPECT_TRUE(app::is_expanded(tree(), "q/sales/old"));
  EXPECT_FALSE(app::is_expanded(tree(), "q/sales/archive"));
  // A table row cannot be renamed.
  app::select_key(tree(), "d/memory");
  EXPECT_FALSE(app::begin_db_rename(w));
}

// A connection is renamed through the store's rename: its record, its query folder and its key.
TEST_F(Db_Tree_Window, AConnectionIsRenamedEverywhere) {
  answer_dialogs();
  app::db_add({"sales", "duckdb", dir / "sales.duckdb"});
  dir.write("database/queries/sales/q.sql", "");
  ASSERT_TRUE(settled());
  app::set_expanded(tree(), "c/sales", true);
  ASSERT_TRUE(listed("c/sales"));
  app::select_key(tree(), "c/sales");
  ASSERT_TRUE(app::begin_db_rename(w));
  EXPECT_STREQ(tree().edit_name, "sales");
  std::snprintf(tree().edit_name, sizeof tree().edit_name, "ledger");
  app::finish_db_edit(w, true);
  ASSERT_TRUE(connection("ledger"));
  EXPECT_EQ(tree().selected, "c/ledger");
  EXPECT_TRUE(app::is_expanded(tree(), "c/ledger"));
  EXPECT_TRUE(fs::exists(queries() + "/ledger/q.sql"));
  EXPECT_TRUE(dialogs.empty());
}

// The field typed in the window: a new query named in the folder of the selected script.
TEST_F(Db_Tree_Window, ANewQueryIsNamedInTheTreeAndOpened) {
  dir.write("database/queries/sales/weekly.sql", "");
  app::set_expanded(tree(), "q/sales", true);
  app::db_shared.db_generation++;
  ASSERT_TRUE(listed("q/sales/weekly.sql"));
  app::select_key(tree(), "q/sales/weekly.sql");
  app::run_command(w, "database.newScript");
  EXPECT_EQ(tree().edit_key, "q/sales");
  ASSERT_TRUE(
      wait("the name field has the keyboard", [&] { return app::holds_keyboard(w, app::Keyboard_Field::Item_Name); }));
  // The tree's keys are off while the field has the keyboard.
  EXPECT_EQ(app::key_context(w)["databaseViewFocus"], keymap::Context_Value(false));
  input("type --delay 30 report");
  input("key Return");
  const std::string made = queries() + "/sales/report.sql";
  ASSERT_TRUE(wait("report.sql made and opened", [&] { return path_of_active_tab() == made; }));
  EXPECT_TRUE(tree().edit_key.empty());
  EXPECT_FALSE(app::holds_keyboard(w, app::Keyboard_Field::Item_Name));
}

// A new item's field whose folder went away is no longer drawn, and the tree's keys work again.
TEST_F(Db_Tree_Window, AFieldWhoseRowIsGoneLeavesTheTreesKeysOn) {
  dir.write("database/queries/sales/a.sql", "");
  app::set_expanded(tree(), "q/sales", true);
  app::db_shared.db_generation++;
  ASSERT_TRUE(listed("q/sales/a.sql"));
  app::begin_db_create(w, queries() + "/sales", "q/sales", false);
  ASSERT_TRUE(
      wait("the name field has the keyboard", [&] { return app::holds_keyboard(w, app::Keyboard_Field::Item_Name); }));
  fs::remove_all(queries() + "/sales");
  app::db_shared.db_generation++;
  ASSERT_TRUE(fixture::wait_until(
      "the field gone",
      [&] {
        platform::stamp_activity(w->platform);
        return !app::find_row(tree(), "q/sales") && !app::holds_keyboard(w, app::Keyboard_Field::Item_Name);
      },
      [&] {
        return "row " + std::to_string(app::find_row(tree(), "q/sales") != nullptr) + ", field " +
               std::to_string(app::holds_keyboard(w, app::Keyboard_Field::Item_Name)) + ", focus " +
               std::to_string(int(w->focus)) + ", view " + std::to_string(int(w->sidebar_view)) + ", frames " +
               std::to_string(w->platform->frames) + ", edit row " + std::to_string(app::db_edit_row(tree()).index) +
               ", query rows " + std::to_string(tree().query_rows.size()) + ", drawn " + std::to_string(tree().view[3]);
      }));
  EXPECT_EQ(app::key_context(w)["databaseViewFocus"], keymap::Context_Value(true));
  EXPECT_EQ(tree().edit_key, "q/sales");
}

// Deleting asks first, with the texts of each kind; a script goes to the Trash with its record.
TEST_F(Db_Tree_Window, DeletingAsksWithTheTextsOfEachKind) {
  answer_dialogs();
  const std::string data_home = dir / "data";
  const char *kept = getenv("XDG_DATA_HOME");
  const std::string kept_value = kept ? kept : "";
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  const std::string script = dir.write("database/queries/old.sql", "select 1;\n");
  dir.write("database/queries/folder/x.sql", "");
  app::db_add({"scratchpad", "duckdb", ""});
  app::db_add({"sales", "duckdb", dir / "sales.duckdb"});
  ASSERT_TRUE(settled());
  ASSERT_TRUE(listed("q/old.sql"));

  app::select_key(tree(), "q/old.sql");
  answers.push_back([](const platform::Alert &) { return "Cancel"; });
  app::run_command(w, "database.delete");
  EXPECT_TRUE(fs::exists(script));
  answers.push_back([](const platform::Alert &a) {
    EXPECT_EQ(a.buttons, (std::vector<std::string>{"Cancel", "Move to Trash"}));
    return "Move to Trash";
  });
  app::run_command(w, "database.delete");
  EXPECT_FALSE(fs::exists(script));
  EXPECT_TRUE(fs::exists(data_home + "/Trash/files/old.sql"));
  EXPECT_TRUE(fs::exists(data_home + "/Trash/info/old.sql.trashinfo"));

  app::select_key(tree(), "q/folder");
  answers.push_back([](const platform::Alert &) { return "Move to Trash"; });
  app::run_command(w, "database.delete");
  EXPECT_TRUE(fs::exists(data_home + "/Trash/files/folder/x.sql"));

  app::select_key(tree(), "c/scratchpad");
  answers.push_back([](const platform::Alert &) { return "Remove"; });
  app::run_command(w, "database.delete");
  EXPECT_FALSE(connection("scratchpad"));
  app::rebuild_if_needed(tree());
  app::select_key(tree(), "c/sales");
  app::run_command(w, "database.delete");  // cancelled
  EXPECT_TRUE(connection("sales"));
  EXPECT_TRUE(fs::exists(dir / "sales.duckdb"));
  EXPECT_EQ(
      dialogs,
      (std::vector<std::string>{
          "Are you sure you want to delete 'old.sql'?|You can restore this file from the Trash.",
          "Are you sure you want to delete 'old.sql'?|You can restore this file from the Trash.",
          "Are you sure you want to delete 'folder' and its contents?|You can restore this folder from the Trash.",
          "Remove the connection 'scratchpad'?|Its in-memory data is lost.",
          "Remove the connection 'sales'?|Its database file is left as it is.",
      }));
  if (kept)
    setenv("XDG_DATA_HOME", kept_value.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

// Refresh attaches again only the connections whose last attach failed.
TEST_F(Db_Tree_Window, RefreshAttachesOnlyTheFailedConnectionsAgain) {
  const std::string later = dir / "later";
  app::db_add({"good", "duckdb", dir / "good.duckdb"});
  app::db_add({"late", "duckdb", later + "/late.duckdb"});
  ASSERT_TRUE(settled());
  ASSERT_FALSE(connection("late")->error.empty());
  ASSERT_TRUE(app::find_row(tree(), "c/good"));
  app::select_key(tree(), "c/good");
  app::run_command(w, "database.disconnect");
  app::db_load_catalog();
  ASSERT_TRUE(settled());
  fs::create_directories(later);
  app::run_command(w, "database.refresh");
  ASSERT_TRUE(settled());
  EXPECT_TRUE(connection("late")->error.empty());
  EXPECT_TRUE(app::is_connected(*connection("late")));
  EXPECT_FALSE(app::is_connected(*connection("good")));
}

// The copy commands put their text on the X11 clipboard, where other programs read it.
TEST_F(Db_Tree_Window, TheCopyCommandsReachTheClipboard) {
  ASSERT_EQ(app::exec_now({"CREATE TABLE memory.main.\"Order Lines\" AS SELECT 1 AS id"}), "");
  const std::string script = dir.write("database/queries/report.sql", "");
  app::db_load_catalog();
  ASSERT_TRUE(settled());
  app::set_expanded(tree(), "d/memory", true);
  app::set_expanded(tree(), "d/memory/s/main", true);
  ASSERT_TRUE(listed("d/memory/s/main/Order Lines"));
  auto clipboard = [] { return fixture::xclip_output({"-selection", "clipboard", "-o"}); };
  app::select_key(tree(), "d/memory/s/main/Order Lines");
  input("key ctrl+c");
  EXPECT_EQ(clipboard(), "Order Lines");
  app::run_command(w, "database.copyQualifiedName");
  EXPECT_EQ(clipboard(), "memory.main.\"Order Lines\"");
  app::select_key(tree(), "q/report.sql");
  app::run_command(w, "database.copyPath");
  EXPECT_EQ(clipboard(), script);
}

// The credential form: its fields, the problems it shows again with, and a save the engine refuses
// offline (nothing is stored then).
TEST_F(Db_Tree_Window, TheCredentialFormChecksWhatItSaves) {
  answer_dialogs();
  auto *taken = new app::Db_Credential{"Prod", "s3", ""};
  app::db_store();
  app::db_shared.credentials.push_back(taken);
  auto fill = [](std::vector<std::pair<const char *, const char *>> values) {
    return [values](const platform::Alert &a) {
      for (auto [label, value] : values)
        for (platform::Form_Field &f : *a.fields)
          if (f.label == label)
            f.value = value;
      return std::string("Save");
    };
  };
  std::vector<std::string> kinds;
  answers.push_back([&](const platform::Alert &a) {
    for (const platform::Form_Field &f : *a.fields)
      kinds.push_back(f.label + ":" + std::to_string(f.kind) + ":" + f.value + ":" + f.placeholder);
    return fill({{"Key ID", "AKIA"}})(a);
  });
  answers.push_back(fill({{"Key ID", ""}}));
  answers.push_back(fill({{"Name", "PROD"}, {"Key ID", "AKIA"}, {"Secret", "s3cr3t"}}));
  answers.push_back(fill({{"Name", "fresh"}}));
  w->menu_argument = "s3";
  app::run_command(w, "database.newCredential");
  w->menu_argument.clear();
  ASSERT_GE(kinds.size(), 4u);
  EXPECT_EQ(kinds[0], "Name:0:s3:");
  EXPECT_EQ(kinds[1], "Scope:0::every URL of its kind");
  EXPECT_EQ(kinds[2], "Key ID:0::");
  EXPECT_EQ(kinds[3], "Secret:1::");
  ASSERT_EQ(dialogs.size(), 5u);
  const std::string title = "Add a Amazon S3 Credential|";
  EXPECT_EQ(dialogs[0], title + "Its keys are kept in the keyring, and every query can use them.");
  EXPECT_EQ(dialogs[1], title + "It needs a secret.");
  EXPECT_EQ(dialogs[2], title + "It needs a key id.");
  EXPECT_EQ(dialogs[3], title + "There is already a credential named 'PROD'.");
  // Offline the engine has no S3 support to make the secret with: its message, and nothing kept.
  EXPECT_NE(dialogs[4].find("httpfs"), std::string::npos) << dialogs[4];
  EXPECT_EQ(app::db_shared.credentials.size(), 1u);
  EXPECT_FALSE(platform::keychain_get(platform::CREDENTIALS_SERVICE, "fresh").found);
  EXPECT_FALSE(app::is_expanded(tree(), "k"));

  // Editing a credential whose keyring item is missing opens the form at once, its keys empty.
  dialogs.clear();
  app::db_shared.db_generation++;
  app::set_expanded(tree(), "k", true);
  ASSERT_TRUE(listed("k/Prod"));
  app::select_key(tree(), "k/Prod");
  std::vector<std::string> edit_fields;
  answers.push_back([&](const platform::Alert &a) {
    for (const platform::Form_Field &f : *a.fields) edit_fields.push_back(f.label + "=" + f.value);
    return std::string("Cancel");
  });
  app::run_command(w, "database.editCredential");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0], "Edit 'Prod'|Its keys are kept in the keyring, and every query can use them.");
  ASSERT_FALSE(edit_fields.empty());
  EXPECT_EQ(edit_fields[0], "Scope=");

  // With its keys in the keyring: a plain key shows its value, a secret only that it has one.
  ASSERT_EQ(platform::keychain_set(platform::CREDENTIALS_SERVICE, "Prod", R"({"KEY_ID":"AKIAOLD","SECRET":"old"})"),
            "");
  dialogs.clear();
  std::vector<std::string> stored;
  answers.push_back([&](const platform::Alert &a) {
    for (const platform::Form_Field &f : *a.fields) stored.push_back(f.label + "=" + f.value + ":" + f.placeholder);
    return std::string("Cancel");
  });
  app::run_command(w, "database.editCredential");
  ASSERT_GE(stored.size(), 3u);
  EXPECT_EQ(stored[1], "Key ID=AKIAOLD:");
  EXPECT_EQ(stored[2], "Secret=:unchanged");
  EXPECT_EQ(dialogs.size(), 1u);
  platform::keychain_delete(platform::CREDENTIALS_SERVICE, "Prod");
}

// The connection form of a PostgreSQL connection: the port and the host are checked with the typed
// values kept, an attach the engine refuses offline shows its message, and Cancel attaches the old
// settings again.
TEST_F(Db_Tree_Window, TheConnectionFormChecksAndKeepsWhatWasTyped) {
  answer_dialogs();
  app::Db_Saved pg{"warehouse", "postgres"};
  pg.host = "db.example";
  pg.database = "analytics";
  pg.user = "report";
  app::db_add(pg);
  ASSERT_TRUE(settled());
  app::select_key(tree(), "c/warehouse");
  std::vector<std::string> seen;
  auto set = [](platform::Form_Field &f, const char *v) { f.value = v; };
  answers.push_back([&](const platform::Alert &a) {
    for (const platform::Form_Field &f : *a.fields)
      seen.push_back(f.label + "=" + f.value + (f.kind == platform::Form_Check_Box ? (f.checked ? "[x]" : "[ ]") : ""));
    set((*a.fields)[1], "70000");
    return std::string("Save");
  });
  answers.push_back([&](const platform::Alert &a) {
    EXPECT_EQ((*a.fields)[1].value, "70000");
    set((*a.fields)[1], "abc");
    return std::string("Save");
  });
  answers.push_back([&](const platform::Alert &a) {
    EXPECT_EQ((*a.fields)[1].value, "abc");
    set((*a.fields)[1], "0x1538");
    set((*a.fields)[0], "  ");
    return std::string("Save");
  });
  answers.push_back([&](const platform::Alert &a) {
    set((*a.fields)[0], "db2.example");
    return std::string("Save");
  });
  answers.push_back([&](const platform::Alert &) { return std::string("Cancel"); });
  app::run_command(w, "database.editConnection");
  EXPECT_EQ(seen, (std::vector<std::string>{"Host=db.example", "Port=5432", "Database=analytics", "User=report",
                                            "Password=", "Read-only=[ ]"}));
  ASSERT_EQ(dialogs.size(), 5u);
  EXPECT_EQ(dialogs[0], "Edit 'warehouse'|Its password is kept in the keyring.");
  EXPECT_EQ(dialogs[1], "Edit 'warehouse'|The port must be a number from 0 to 65535.");
  EXPECT_EQ(dialogs[2], "Edit 'warehouse'|The port must be a number from 0 to 65535.");
  EXPECT_EQ(dialogs[3], "Edit 'warehouse'|It needs a host and a database.");
  // Offline the engine has no PostgreSQL extension to attach with.
  EXPECT_NE(dialogs[4].find("postgres"), std::string::npos) << dialogs[4];
  // Cancelled: the record is as it was and its attach runs again.
  app::Db_Connection *c = connection("warehouse");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->saved.host, "db.example");
  EXPECT_EQ(c->saved.port, 0);
  ASSERT_TRUE(settled());
  EXPECT_FALSE(c->error.empty());
}

}  // namespace
