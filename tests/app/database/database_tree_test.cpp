// The Database view's trees as a model: rows rebuilt from saved connections, the real engine's
// catalogue and script folders; keys that keep expansion and selection across rebuilds; keyboard
// navigation; where new scripts go and which connection a script belongs to; and the panes' layout.
#include "app/database/database_tree.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/wait.h>
#include <unistd.h>

#include <duckdb.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/database/database_view.h"
#include "app/shell/window.h"
#include "support/unprivileged.h"
#include "db/lock_holder.h"
#include "workbench.h"

namespace {

using app::Db_Row;
using app::Db_Row_Kind;
using app::Db_Tree;

struct Tree_Fixture : ::testing::Test {
  db_fixture::Workbench bench;
  app::App_Window window;
  Db_Tree &tree = app::db_tree(&window);

  void TearDown() override { app::db_view_destroy(&window); }

  void connections(const std::string &json) { bench.dir.write("database/connections.json", json); }
  void sql(const std::vector<std::string> &statements) {
    ASSERT_EQ(app::exec_now(statements), "");
    app::db_load_catalog();
    ASSERT_TRUE(bench.settle());
  }
  std::string queries() { return app::queries_dir(); }
  const Db_Row *row(std::string_view key) { return app::find_row(tree, key); }
  std::vector<std::string> keys(const std::vector<Db_Row> &rows) {
    std::vector<std::string> out;
    for (const Db_Row &r : rows) out.emplace_back(r.key);
    return out;
  }
  void rebuild() { app::rebuild(tree); }
};

TEST_F(Tree_Fixture, RowsOfConnectionsAttachedDatabasesSchemasAndCredentials) {
  connections(R"([{"name": "sales", "type": "duckdb"},
                  {"name": "pg", "type": "postgres", "host": "db.example.com", "database": "shop", "user": "ann", "read_only": true},
                  {"name": "Zed", "type": "duckdb", "path": "/nonexistent/zed.duckdb"}])");
  bench.dir.write("database/credentials.json",
                  R"([{"name": "aws", "type": "s3", "scope": "s3://bucket"}, {"name": "hf", "type": "huggingface"}])");
  setenv("HOME", bench.dir.path.c_str(), 1);
  app::db_open();
  ASSERT_TRUE(bench.settle());
  // Attached by statements: a database no connection names, and objects of one name.
  sql({"ATTACH ':memory:' AS adhoc", "CREATE SCHEMA sales.crm", "CREATE TABLE sales.crm.thing (a INT)",
       "CREATE VIEW sales.crm.thing_v AS SELECT 1", "CREATE TABLE sales.crm.b (a INT)",
       "CREATE VIEW sales.crm.a AS SELECT 1", "CREATE TABLE adhoc.main.x (a INT)",
       "CREATE VIEW adhoc.main.x2 AS SELECT 1"});
  app::set_expanded(tree, "c/sales", true);
  app::set_expanded(tree, "c/sales/s/crm", true);
  app::set_expanded(tree, "k", true);
  app::set_expanded(tree, "c/Zed", true);
  rebuild();
  // The Attached list in case-blind order: adhoc, memory, pg, sales, Zed; "orvex" never.
  std::vector<std::string> depth1;
  for (const Db_Row &r : tree.rows)
    if (r.depth == 1)
      depth1.emplace_back(r.key);
  EXPECT_EQ(depth1, (std::vector<std::string>{"d/adhoc", "d/memory", "c/pg", "c/sales", "c/Zed", "k"}));
  for (const Db_Row &r : tree.rows) EXPECT_EQ(std::string(r.label).find("orvex"), std::string::npos) << r.key;
  ASSERT_TRUE(row("d/memory"));
  EXPECT_EQ(row("d/memory")->detail, "scratch");
  EXPECT_FALSE(row("d/memory")->detachable);
  EXPECT_EQ(row("d/adhoc")->kind, Db_Row_Kind::Attached);
  EXPECT_TRUE(row("d/adhoc")->detachable);
  EXPECT_EQ(row("d/adhoc")->detail, "not saved");
  EXPECT_EQ(row("c/pg")->detail, "postgres · ann@db.example.com/shop · read-only");
  EXPECT_EQ(row("c/sales")->detail, "in memory");
  EXPECT_EQ(row("c/sales")->connection->saved.name, "sales");
  // An expanded connection whose attach failed shows its error beneath it.
  ASSERT_TRUE(row("c/Zed/!"));
  EXPECT_TRUE(row("c/Zed/!")->error);
  EXPECT_EQ(row("c/Zed/!")->depth, 2);
  EXPECT_EQ(row("c/Zed/!")->text, bench.connection("Zed")->error);
  // Schemas, then tables and views merged by name with the table first on equal names.
  std::vector<std::string> under;
  for (const Db_Row &r : tree.rows)
    if (std::string_view(r.key).starts_with("c/sales/s/crm/"))
      under.emplace_back(std::string(r.label) + (r.is_view ? " (view)" : ""));
  EXPECT_EQ(under, (std::vector<std::string>{"a (view)", "b", "thing", "thing_v (view)"}));
  EXPECT_EQ(row("c/sales/s/crm")->depth, 2);
  EXPECT_EQ(row("c/sales/s/crm/b")->depth, 3);
  EXPECT_EQ(row("c/sales/s/crm/b")->database, "sales");
  EXPECT_EQ(row("c/sales/s/crm/b")->schema, "crm");
  EXPECT_EQ(row("c/sales/s/crm/b")->table, "b");
  // Collapsed rows produce no children.
  EXPECT_FALSE(row("d/adhoc/s/main"));
  // Credentials.
  EXPECT_EQ(row("k/aws")->detail, "Amazon S3 · s3://bucket");
  EXPECT_EQ(row("k/hf")->detail, "Hugging Face");
  EXPECT_EQ(row("k/aws")->credential->name, "aws");
  // Without a keyring their keys cannot be read: the message row under the credential.
  ASSERT_TRUE(row("k/aws/!"));
  EXPECT_TRUE(row("k/aws/!")->error);
}

TEST_F(Tree_Fixture, ATableAndAViewOfOneNameListTheTableFirst) {
  app::db_open();
  ASSERT_TRUE(bench.settle());
  sql({"ATTACH ':memory:' AS two", "CREATE TABLE two.main.same (a INT)", "CREATE SCHEMA two.s2",
       "CREATE TABLE two.s2.same (a INT)", "CREATE VIEW two.s2.same2 AS SELECT 1"});
  app::set_expanded(tree, "d/two", true);
  app::set_expanded(tree, "d/two/s/s2", true);
  rebuild();
  std::vector<std::string> got;
  for (const Db_Row &r : tree.rows)
    if (std::string_view(r.key).starts_with("d/two/"))
      got.emplace_back(r.key);
  EXPECT_EQ(got, (std::vector<std::string>{"d/two/s/main", "d/two/s/s2", "d/two/s/s2/same", "d/two/s/s2/same2"}));
}

// A database attached by hand with a connection string keeps its password in the engine's path:
// no row shows it.
TEST_F(Tree_Fixture, PathsShownWithoutTheirSecrets) {
  setenv("HOME", bench.dir.path.c_str(), 1);
  app::db_open();
  ASSERT_TRUE(bench.settle());
  const std::string file = bench.dir / "password=hunter2 x.duckdb";
  sql({"ATTACH '" + file + "' AS hand"});
  rebuild();
  ASSERT_TRUE(row("d/hand"));
  EXPECT_EQ(std::string(row("d/hand")->detail).find("hunter2"), std::string::npos) << row("d/hand")->detail;
  EXPECT_NE(std::string(row("d/hand")->detail).find("not saved · ~/"), std::string::npos) << row("d/hand")->detail;
  EXPECT_EQ(app::tilde(bench.dir / "a.sqlite"), "~/a.sqlite");
  EXPECT_EQ(app::tilde("/elsewhere/a.sqlite"), "/elsewhere/a.sqlite");
}

TEST_F(Tree_Fixture, InstanceAndCatalogueFailuresAreMessageRows) {
  // Another process holds the engine file's lock (a program of its own: a forked copy of this
  // threaded test would carry its locks).
  std::filesystem::create_directories(bench.dir / "database");
  const std::string file = bench.dir / "database/orvex.duckdb";
  {
    db_test::Lock_Holder holder(file);
    ASSERT_TRUE(holder.holding);
    app::db_open();
    ASSERT_TRUE(bench.settle());
  }
  rebuild();
  ASSERT_FALSE(tree.rows.empty());
  const Db_Row &first = tree.rows.front();
  EXPECT_EQ(first.key, "!instance");
  EXPECT_TRUE(first.error);
  EXPECT_TRUE(std::string(first.text).starts_with("orvex.duckdb didn't open, so orvex keeps nothing in it this time: "))
      << first.text;
  app::db_engine.catalog_error = "Catalog Error: broken\nmore";
  rebuild();
  ASSERT_TRUE(row("!catalog"));
  EXPECT_EQ(row("!catalog")->label, "Catalog Error: broken");
  EXPECT_EQ(row("!catalog")->text, "Catalog Error: broken\nmore");
  app::db_engine.catalog_error.clear();
}

TEST_F(Tree_Fixture, ExpandingAFailedConnectionRetriesItsAttach) {
  const std::string file = bench.dir / "later.duckdb";
  connections(R"([{"name": "later", "type": "duckdb", "path": ")" + file + R"(", "read_only": true}])");
  app::db_open();
  ASSERT_TRUE(bench.settle());
  ASSERT_NE(bench.connection("later")->error, "");
  // The file appears; expanding the row attaches again, "Attaching…" shows while it runs.
  {
    duckdb_database db;
    ASSERT_EQ(duckdb_open(file.c_str(), &db), DuckDBSuccess);
    duckdb_close(&db);
  }
  rebuild();
  app::toggle(tree, *row("c/later"));
  EXPECT_TRUE(app::is_expanded(tree, "c/later"));
  ASSERT_TRUE(bench.connection("later")->job);
  rebuild();
  ASSERT_TRUE(row("c/later/!"));
  EXPECT_EQ(row("c/later/!")->label, "Attaching…");
  EXPECT_FALSE(row("c/later/!")->error);
  ASSERT_TRUE(bench.settle());
  rebuild();
  EXPECT_FALSE(row("c/later/!"));
  EXPECT_TRUE(row("c/later/s/main"));
  // Collapsing never detaches.
  app::toggle(tree, *row("c/later"));
  EXPECT_TRUE(app::is_connected(*bench.connection("later")));
}

TEST_F(Tree_Fixture, ScriptFoldersListFoldersThenScriptsByName) {
  const std::string q = queries();
  bench.dir.write("database/queries/b.SQL", "");
  bench.dir.write("database/queries/A.sql", "");
  bench.dir.write("database/queries/notes.txt", "");
  bench.dir.write("database/queries/z/inner.sql", "");
  bench.dir.write("database/queries/.sql", "");
  std::filesystem::create_symlink(q + "/A.sql", q + "/link.sql");
  std::filesystem::create_directory_symlink(q + "/z", q + "/zlink");
  app::Db_Scripts listed = app::db_scripts(q);
  EXPECT_EQ(listed.folders, (std::vector<std::string>{q + "/z"}));
  EXPECT_EQ(listed.scripts, (std::vector<std::string>{q + "/.sql", q + "/A.sql", q + "/b.SQL"}));
  rebuild();
  EXPECT_EQ(keys(tree.query_rows), (std::vector<std::string>{"q/z", "q/.sql", "q/A.sql", "q/b.SQL"}));
  EXPECT_EQ(tree.queries_root.path, q);
  EXPECT_EQ(row("q/z")->kind, Db_Row_Kind::Folder);
  EXPECT_EQ(row("q/A.sql")->kind, Db_Row_Kind::Script);
  EXPECT_EQ(row("q/A.sql")->depth, 1);
  app::set_expanded(tree, "q/z", true);
  rebuild();
  EXPECT_EQ(keys(tree.query_rows), (std::vector<std::string>{"q/z", "q/z/inner.sql", "q/.sql", "q/A.sql", "q/b.SQL"}));
  EXPECT_EQ(row("q/z/inner.sql")->depth, 2);
  EXPECT_TRUE(app::db_scripts(q + "/missing").scripts.empty());
}

TEST_F(Tree_Fixture, AnUnreadableFolderGivesNoRows) {
  bench.dir.write("database/queries/locked/a.sql", "");
  chmod((queries() + "/locked").c_str(), 0);
  const std::string folder = queries() + "/locked";
  // Root reads any folder: the listings run on a thread whose file-system identity is an ordinary
  // user's (which drops root's file capabilities for that thread alone; a forked child of this
  // threaded program would carry the engine's locks).
  std::string failure;
  std::thread([&] {
    if (geteuid() == 0)
      setfsuid(test_support::NOBODY_UID);
    if (geteuid() == 0 && setfsuid(uid_t(-1)) != int(test_support::NOBODY_UID)) {
      failure = "could not take an ordinary user's identity";
      return;
    }
    const app::Db_Scripts listed = app::db_scripts(folder);
    if (!listed.scripts.empty() || !listed.folders.empty())
      failure = "the unreadable folder was listed";
    // The same thread lists the folder above it (so the case is not empty for another reason).
    if (app::db_scripts(queries()).folders.size() != 1)
      failure += " the queries folder was not listed";
  }).join();
  EXPECT_EQ(failure, "");
  chmod(folder.c_str(), 0755);
}

TEST_F(Tree_Fixture, ExpansionAndSelectionFollowKeysThroughRebuilds) {
  bench.dir.write("database/queries/f/sub/x.sql", "");
  bench.dir.write("database/queries/f/y.sql", "");
  app::set_expanded(tree, "q/f", true);
  app::set_expanded(tree, "q/f/sub", true);
  app::select_key(tree, "q/f/y.sql");
  rebuild();
  EXPECT_EQ(keys(tree.query_rows), (std::vector<std::string>{"q/f", "q/f/sub", "q/f/sub/x.sql", "q/f/y.sql"}));
  // A new script sorts before the selection: the selection is still the same row.
  bench.dir.write("database/queries/f/a.sql", "");
  rebuild();
  EXPECT_EQ(tree.selected, "q/f/y.sql");
  EXPECT_EQ(row(tree.selected)->label, "y.sql");
  // Renamed with its expanded key: the folder stays open, its sub-folder shows collapsed.
  std::filesystem::rename(queries() + "/f", queries() + "/g");
  app::set_expanded(tree, "q/g", true);
  rebuild();
  EXPECT_EQ(keys(tree.query_rows), (std::vector<std::string>{"q/g", "q/g/sub", "q/g/a.sql", "q/g/y.sql"}));
  EXPECT_TRUE(app::is_expanded(tree, "q/f/sub"));  // the old key stays, doing nothing
  // Rebuilds happen only on a change.
  const int64_t rebuilds = tree.rebuilds;
  for (int i = 0; i < 1000; i++) app::rebuild_if_needed(tree);
  EXPECT_EQ(tree.rebuilds, rebuilds);
  app::db_shared.db_generation++;
  EXPECT_TRUE(app::rebuild_if_needed(tree));
  app::set_expanded(tree, "q/g/sub", true);
  EXPECT_TRUE(app::rebuild_if_needed(tree));
  app::set_expanded(tree, "q/g/sub", true);  // already so: nothing
  EXPECT_FALSE(app::rebuild_if_needed(tree));
}

TEST_F(Tree_Fixture, KeyboardMovesSkipMessagesAndLeftSelectsTheParent) {
  connections(R"([{"name": "bad", "type": "duckdb", "path": "/nonexistent/bad.duckdb", "read_only": true},
                  {"name": "good", "type": "duckdb"}])");
  bench.dir.write("database/queries/f/x.sql", "");
  app::db_open();
  ASSERT_TRUE(bench.settle());
  app::set_expanded(tree, "c/bad", true);
  rebuild();
  ASSERT_TRUE(row("c/bad/!"));
  // Nothing selected, Queries open: the first move selects in Queries.
  app::db_tree_move(&window, 1);
  EXPECT_EQ(tree.selected, "q/f");
  EXPECT_TRUE(tree.reveal);
  app::db_tree_expand(&window, true);  // opens the folder
  app::rebuild_if_needed(tree);
  app::db_tree_move(&window, 1);
  EXPECT_EQ(tree.selected, "q/f/x.sql");
  app::db_tree_move(&window, 1);  // the last row keeps it
  EXPECT_EQ(tree.selected, "q/f/x.sql");
  app::db_tree_expand(&window, false);  // Left on a script selects its folder
  EXPECT_EQ(tree.selected, "q/f");
  app::db_tree_expand(&window, false);  // collapses it
  EXPECT_FALSE(app::is_expanded(tree, "q/f"));
  app::rebuild_if_needed(tree);
  app::db_tree_expand(&window, false);  // depth 1 of Queries: nothing above
  EXPECT_EQ(tree.selected, "q/f");
  // In Databases: the message row under "bad" is skipped both ways.
  app::select_key(tree, "c/bad");
  app::db_tree_move(&window, 1);
  EXPECT_EQ(tree.selected, "c/good");
  app::db_tree_move(&window, -1);
  EXPECT_EQ(tree.selected, "c/bad");
  // With Queries collapsed and nothing selected, the Databases pane is moved.
  tree.selected.clear();
  tree.collapsed[int(app::Db_Pane::Queries)] = true;
  app::db_tree_move(&window, 1);
  EXPECT_EQ(tree.selected, "c/bad");
}

TEST_F(Tree_Fixture, WhereNewScriptsGoAndWhichConnectionAScriptBelongsTo) {
  connections(R"([{"name": "sales", "type": "duckdb"}])");
  bench.dir.write("database/queries/Sales/report.sql", "");
  bench.dir.write("database/queries/top.sql", "");
  app::db_open();
  ASSERT_TRUE(bench.settle());
  sql({"ATTACH ':memory:' AS side"});
  app::set_expanded(tree, "q/Sales", true);
  rebuild();
  const std::string q = queries();
  struct Row {
    const char *selected;
    std::string folder, key;
  } rows[] = {
      {"", q, "q"},
      {"q", q, "q"},
      {"q/Sales", q + "/Sales", "q/Sales"},
      {"q/Sales/report.sql", q + "/Sales", "q/Sales"},
      {"q/top.sql", q, "q"},
      {"c/sales", q, "q"},
      {"gone", q, "q"},
  };
  for (const Row &r : rows) {
    tree.selected = r.selected;
    EXPECT_EQ(app::query_folder(tree), std::make_pair(r.folder, r.key)) << r.selected;
  }
  EXPECT_EQ(app::query_database(q + "/Sales/report.sql"), "sales");
  EXPECT_EQ(app::query_database(q + "/sales/deeper/x.sql"), "sales");
  EXPECT_EQ(app::query_database(q + "/top.sql"), "memory");
  EXPECT_EQ(app::query_database(q + "/side/x.sql"), "side");
  EXPECT_EQ(app::query_database(q + "/orvex/x.sql"), "memory");
  EXPECT_EQ(app::query_database(q + "/nobody/x.sql"), "memory");
  EXPECT_EQ(app::query_database("/elsewhere/x.sql"), "memory");
  EXPECT_EQ(app::query_database(q + "/Sales/"), "memory");
}

TEST(Db_Panes, Layout) {
  struct Row {
    const char *what;
    bool collapsed[3];
    float view;
    float saved[3];
    float top[3], height[3];
    app::Db_Pane filler;
  } rows[] = {
      {"nothing saved, 600 px",
       {false, false, false},
       600,
       {0, 0, 0},
       {0, 186, 390},
       {180, 198, 210},
       app::Db_Pane::Databases},
      {"Databases collapsed: Summary fills",
       {false, true, false},
       600,
       {180, 0, 210},
       {0, 186, 208},
       {180, 22, 392},
       app::Db_Pane::Summary},
      {"Databases and Summary collapsed: Queries fills",
       {false, true, true},
       600,
       {180, 0, 210},
       {0, 556, 578},
       {556, 22, 22},
       app::Db_Pane::Queries},
      {"all collapsed", {true, true, true}, 600, {180, 0, 210}, {0, 22, 44}, {22, 22, 22}, app::Db_Pane::Databases},
      {"Queries dragged to the end",
       {false, false, false},
       600,
       {5000, 0, 210},
       {0, 462, 534},
       {456, 66, 66},
       app::Db_Pane::Databases},
      {"too short for the minimums",
       {false, false, false},
       100,
       {0, 0, 0},
       {0, 72, 100},
       {66, 22, 66},
       app::Db_Pane::Databases},
  };
  for (const Row &r : rows) {
    const app::Db_Pane_Layout l = app::db_pane_layout(r.collapsed, r.view, r.saved);
    for (int p = 0; p < 3; p++) {
      EXPECT_FLOAT_EQ(l.top[p], r.top[p]) << r.what << " pane " << p;
      EXPECT_FLOAT_EQ(l.height[p], r.height[p]) << r.what << " pane " << p;
    }
    EXPECT_EQ(l.filler, r.filler) << r.what;
  }
  // The dragged Queries does not change the Summary's saved height: it comes back.
  const bool open[3] = {false, false, false};
  const float back[3] = {100, 0, 210};
  EXPECT_FLOAT_EQ(app::db_pane_layout(open, 600, back).height[2], 210);
}

}  // namespace
