// Editing the saved database state with the real engine (offline), the real keyring of the test's
// private session bus and real files: renames, keeping, removals, credentials, the steps after an
// accepted attach, new and opened scripts. SQL tabs live in a real window. The keyring's absence
// is tried in a child process whose bus leads nowhere, and a folder the user may not change in a
// child that gave up root.
#include "gui_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/commands/commands.h"
#include "app/database/database_attach.h"
#include "app/database/database_commands.h"
#include "app/database/database_edit.h"
#include "app/database/database_store.h"
#include "app/database/database_tree.h"
#include "app/database/sql_tab.h"
#include "app/shell/window.h"
#include "app/workspace/workspace.h"
#include "base/read_file.h"
#include "db/catalog.h"
#include "db/db.h"
#include "platform/dialogs.h"
#include "platform/keyring.h"
#include "platform/window.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

// POSIX leaves this declaration to the program; rerun walks the array to build the child's
// environment.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using app::db_shared;
using platform::CREDENTIALS_SERVICE;
using platform::DATABASE_SERVICE;

// Filled by the alert answerer that Store installs, as "message|informative". Store empties it,
// and tests empty it again before a step whose alerts they compare as a whole.
std::vector<std::string> alerts;

// The outcome of the read is not passed on: the caller gets whatever text was read, so a check for
// some text fails on an unreadable file, while a check that text is absent does not.
std::string read_text(const std::string &path) {
  std::string text;
  base::read_file(path, text);
  return text;
}

std::string secret(std::string_view service, std::string_view account) {
  platform::Keyring_Secret s = platform::keychain_get(service, account);
  if (!s.error.empty())
    return "<error " + s.error + ">";
  return s.found ? s.bytes : "<none>";
}

// The store and engine on a folder of the test's own; alerts are recorded, not shown.
struct Store {
  test_support::Temp_Dir dir;
  // State left by an earlier test goes first, before the folder changes underneath it. The options
  // are in the environment before a test calls db_open; the extension directory lies inside the
  // temporary folder, so extensions installed on the machine are not picked up from there.
  Store() {
    app::db_store_destroy();
    db_shared.folder = dir / "database";
    setenv("ORVEX_DATABASE_OPTIONS", ("autoinstall_known_extensions=false;extension_directory=" + dir / "ext").c_str(),
           1);
    alerts.clear();
    platform::alert_answerer = [](const platform::Alert &a) {
      alerts.push_back(a.message + "|" + a.informative);
      return platform::FIRST_BUTTON;
    };
  }
  // The store is destroyed while its folder still exists, since the member dir is destroyed only
  // after this body has run.
  ~Store() {
    platform::alert_answerer = nullptr;
    app::db_store_destroy();
    db_shared.folder.clear();
  }
  std::string queries() { return app::queries_dir(); }
  std::string connections() { return read_text(dir / "database/connections.json"); }
  // Drives db_tick until neither a catalogue load nor a connection's job is left; false means the
  // time ran out. Statements started from a tab are not counted, so tests wait for those on the
  // tab itself. Call it after each step that attaches, detaches or reloads, before reading the
  // catalogue.
  bool settle() {
    return test_support::eventually([] {
      app::db_tick();
      bool busy = app::db_engine.catalog_job != nullptr;
      for (app::Db_Connection *c : db_shared.connections) busy |= c->job != nullptr;
      return !busy;
    });
  }
  // The names are copied into strings, because the catalogue they point into can be replaced by a
  // later load. Before the first load the list is empty.
  std::vector<std::string> databases() {
    std::vector<std::string> out;
    if (db_shared.catalog)
      for (const auto &d : db_shared.catalog->databases) out.emplace_back(d.name);
    return out;
  }
  // Compares with exact case, which the case-only rename depends on: after "Sales" becomes "sales"
  // the two spellings must give different answers. It sees the last loaded catalogue, not the
  // engine itself.
  bool attached(const std::string &name) {
    std::vector<std::string> dbs = databases();
    return std::find(dbs.begin(), dbs.end(), name) != dbs.end();
  }
  // Exact case again, and null when there is none. Tests look a connection up anew after a rename
  // or removal instead of holding on to the pointer.
  app::Db_Connection *connection(const std::string &name) {
    for (app::Db_Connection *c : db_shared.connections)
      if (c->saved.name == name)
        return c;
    return nullptr;
  }
  // An engine file with one table.
  std::string engine_file(const std::string &name) {
    std::string file = dir / name;
    // A separate engine instance makes the file, and job, session and database are destroyed in
    // that order, so the file is closed before the store attaches it.
    db::Database *maker = db::database_make(file, false, false);
    db::Session *s = db::session_make(maker);
    db::Job *job = db::exec(s, {"CREATE TABLE t AS SELECT 42 AS answer"}, nullptr);
    EXPECT_TRUE(test_support::eventually([&] { return job->done.load(); }));
    EXPECT_EQ(job->error, "");
    db::job_destroy(job);
    db::session_destroy(s);
    db::database_destroy(maker);
    return file;
  }
};

// A catalogue the engine would report for databases it cannot attach here (remote kinds need
// extensions that are not obtainable offline): the store reads it like the engine's own.
struct Fake_Database {
  // For a remote kind, path holds the connection string or URL and not a file name; it may be
  // empty.
  std::string name, type, path;
};
// Builds the rows in the catalogue's own arena, so that the text and the array live exactly as
// long as the catalogue and the caller's strings may go away. The result is meant for use_catalog,
// which hands it to the store.
db::Catalog *fake_catalog(const std::vector<Fake_Database> &rows) {
  auto *c = new db::Catalog;
  auto *items = static_cast<db::Catalog_Database *>(c->arena.allocate(sizeof(db::Catalog_Database) * rows.size()));
  for (size_t i = 0; i < rows.size(); i++) {
    auto copy = [&](const std::string &s) {
      // The extra byte keeps the request above zero for an empty string, such as the path of
      // "bysecret". It is not written, as the view carries its own length.
      char *p = static_cast<char *>(c->arena.allocate(s.size() + 1));
      std::memcpy(p, s.data(), s.size());
      return std::string_view(p, s.size());
    };
    // The arena returns raw memory, so each row has to be constructed in place and not assigned.
    new (&items[i]) db::Catalog_Database{copy(rows[i].name), copy(rows[i].type), copy(rows[i].path), false, {}};
  }
  c->databases = {items, int64_t(rows.size())};
  return c;
}
// Takes ownership of c and frees the catalogue it replaces, so pointers into the old one are dead
// afterwards.
void use_catalog(db::Catalog *c) {
  db::catalog_destroy(db_shared.catalog);
  db_shared.catalog = c;
}

// Runs this test program again with one test and extra environment; its exit status and output.
struct Child {
  // Stays -1 when the pipe or the spawn fails. On Linux its low seven bits are then all set, which
  // WIFEXITED does not read as a normal exit, so child_passed reports failure.
  int status = -1;
  std::string output;
};
// A non-empty prefix goes in front of the program's own path, so its first word is the command
// that is started, looked up in PATH. With an empty prefix the test program itself is started.
Child rerun(const std::vector<std::string> &prefix, const std::string &filter, const std::vector<std::string> &env) {
  std::vector<std::string> argv = prefix;
  char self[4096];
  // readlink does not terminate the text, hence one byte is held back for the zero. On failure n
  // is -1 and the path becomes empty.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = 0;
  argv.push_back(self);
  argv.push_back("--gtest_filter=" + filter);
  std::vector<std::string> environment;
  for (char **e = environ; *e; e++) {
    std::string entry = *e;
    bool replaced = false;
    // Compares the name together with its '='. For "A=1" the first two characters are compared, so
    // an inherited "A=0" is dropped while "AB=0" stays. Dropping the old entry matters because
    // with two entries of one name it is unclear which the child would see.
    for (const std::string &x : env) replaced |= entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    if (!replaced)
      environment.push_back(entry);
  }
  for (const std::string &x : env) environment.push_back(x);
  // These arrays only point into argv and environment, so they are filled once both vectors are
  // complete; growing either one later would leave dangling pointers. Each ends in a null pointer,
  // as the spawn call expects.
  std::vector<char *> args, envp;
  for (std::string &a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string &e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  Child child;
  if (pipe(out) != 0)
    return child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output and standard error share one pipe, so the parent can drain both with a single
  // loop and the text keeps the order in which it was written.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its own write end: as long as it is open, the read loop below would
  // not see the end of the output.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    child.output = "spawn failed";
    return child;
  }
  char buf[4096];
  // The output is read to its end before waitpid. The other way round, a child that fills the pipe
  // would block on writing while the parent blocks on its exit.
  for (ssize_t k; (k = read(out[0], buf, sizeof buf)) > 0;) child.output.append(buf, size_t(k));
  close(out[0]);
  waitpid(pid, &child.status, 0);
  return child;
}

// The exit status alone is not enough: a run in which the test was skipped, or in which the filter
// matched nothing, also exits with 0. Such a run reports 0 passed tests, so asking for "1 test"
// tells them apart.
bool child_passed(const Child &c) {
  return WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0 && c.output.find("[  PASSED  ] 1 test") != std::string::npos;
}

// ---------------------------------------------------------------------------------------------
// A real window for SQL tabs.

struct Edit_Window : ::testing::Test {
  // Held by pointer so that SetUp can create it after the GUI has started and TearDown can destroy
  // it after the window is closed.
  std::unique_ptr<Store> store;
  app::App_Window *w = nullptr;

  // The store must point at the temporary folder before the window opens, or the window could meet
  // another test's state. A failed assertion here keeps the test body from running.
  void SetUp() override {
    fixture::start();
    store = std::make_unique<Store>();
    app::register_commands();
    w = app::window_open();
    ASSERT_TRUE(w);
    ASSERT_TRUE(fixture::shown(w->platform));
  }
  // Also runs when SetUp stopped early, hence the check for a window. The window is closed before
  // the store goes, because its SQL tabs are bound to the store's connections.
  void TearDown() override {
    if (w)
      app::window_close(w);
    store.reset();
    app::free_commands();
  }
  // Every poll also runs db_tick, since finished jobs are taken in there; waiting on the window's
  // events alone would leave a tab's job in place.
  bool wait(const char *what, const std::function<bool()> &done) {
    return fixture::wait_until(what, [&] {
      platform::stamp_activity(w->platform);
      app::db_tick();
      return done();
    });
  }
  // Waits until the active tab is a SQL tab showing exactly this path and has finished loading.
  // When the time runs out the failure is recorded, but the tab seen last is still returned and
  // may be null or a different one, so callers assert on what they need.
  app::Tab *sql_tab(const std::string &path) {
    app::Tab *tab = nullptr;
    EXPECT_TRUE(wait("the SQL tab", [&] {
      tab = app::active_tab(w);
      return app::is_sql_tab(tab) && tab->document && tab->document->path == path && !tab->loading;
    }));
    return tab;
  }
};

// "Sales" is a local file that really attaches and "Shop" a remote that does not, so the two
// renames cover both sides: one has to detach and attach again, the other must leave the engine
// alone.
TEST_F(Edit_Window, ACaseOnlyRenameMovesTheConnectionItsFolderItsPasswordAndItsTabs) {
  Store &s = *store;
  const std::string file = s.engine_file("sales.duckdb");
  s.dir.write("database/connections.json",
              "[{\"name\": \"Sales\", \"type\": \"duckdb\", \"path\": \"" + file +
                  "\"},"
                  " {\"name\": \"Shop\", \"type\": \"postgres\", \"host\": \"h\", \"database\": \"shop\"}]");
  app::db_open();
  ASSERT_TRUE(s.settle());
  ASSERT_TRUE(s.attached("Sales"));
  // The control byte shows that moving the password keeps its bytes exactly.
  ASSERT_EQ(platform::keychain_set(DATABASE_SERVICE, "Shop", "pw\x01"), "");
  const std::string script = s.dir.write("database/queries/Sales/report.sql", "select answer from t;\n");
  s.dir.write("database/queries/Shop/a.sql", "select 1;\n");
  ASSERT_TRUE(app::open_script(w, script));
  app::Tab *tab = sql_tab(script);
  ASSERT_TRUE(tab && tab->sql);
  EXPECT_EQ(tab->sql->connection, "Sales") << "bound to its folder's connection";

  // Names collide regardless of case, as the refusal of 'B' beside 'b' in RenameRefusals shows, so
  // the connection being renamed must not count as a collision with itself.
  app::db_rename(s.connection("Sales"), "sales");
  EXPECT_EQ(alerts, std::vector<std::string>{});
  ASSERT_TRUE(s.connection("sales"));
  EXPECT_TRUE(fs::is_directory(s.queries() + "/sales"));
  EXPECT_FALSE(fs::exists(s.queries() + "/Sales")) << "the case changed too";
  EXPECT_EQ(tab->document->path, s.queries() + "/sales/report.sql") << "the open document followed";
  EXPECT_EQ(tab->sql->connection, "sales") << "the bound tab followed";
  EXPECT_NE(s.connections().find("\"name\": \"sales\""), std::string::npos) << s.connections();
  ASSERT_TRUE(s.settle());
  EXPECT_TRUE(s.attached("sales")) << "attached again under the new name";
  EXPECT_FALSE(s.attached("Sales"));
  // The table t exists only in the file made above, so a run without error shows that the tab's
  // new binding leads to that very database.
  app::run_command(w, "database.runStatement");
  ASSERT_TRUE(wait("the run on the renamed database", [&] { return !tab->sql->job && tab->sql->done_job; }));
  ASSERT_EQ(tab->sql->done_job->results.size(), 1u);
  EXPECT_EQ(tab->sql->done_job->results[0].error, "");

  // A remote connection that is not attached: its password moves, nothing is attached.
  app::db_rename(s.connection("Shop"), "SHOP");
  EXPECT_EQ(alerts, std::vector<std::string>{});
  EXPECT_EQ(secret(DATABASE_SERVICE, "SHOP"), "pw\x01");
  EXPECT_EQ(secret(DATABASE_SERVICE, "Shop"), "<none>");
  EXPECT_TRUE(fs::exists(s.queries() + "/SHOP/a.sql"));
  EXPECT_EQ(s.connection("SHOP")->job, nullptr);
  // The keyring belongs to the session and not to the temporary folder, so the item would outlive
  // this test and be found by later ones.
  platform::keychain_delete(DATABASE_SERVICE, "SHOP");
}

// Each refusal must leave "a" as it was, since the next row starts from the same connection.
TEST_F(Edit_Window, RenameRefusals) {
  Store &s = *store;
  s.dir.write("database/connections.json",
              "[{\"name\": \"a\", \"type\": \"duckdb\"}, {\"name\": \"b\", \"type\": \"duckdb\"}]");
  app::db_open();
  ASSERT_TRUE(s.settle());
  // A database attached by plain SQL has no saved connection. It can be found only through the
  // catalogue, which is why the catalogue is loaded again.
  ASSERT_EQ(app::exec_now({"ATTACH ':memory:' AS byhand"}), "");
  app::db_load_catalog();
  ASSERT_TRUE(s.settle());
  // A folder with no connection behind it. Renaming to "loose" must still meet it, and the alert
  // quotes the spelling on disk, 'Loose'.
  fs::create_directories(s.queries() + "/Loose");
  struct Row {
    std::string to, alert;
  };
  const Row rows[] = {
      {"B", "Could not rename 'a'|'B' is taken by another database."},
      {"ByHand", "Could not rename 'a'|'ByHand' is taken by another database."},
      {"memory", "Could not rename 'a'|'memory' is taken by another database."},
      {"Temp", "Could not rename 'a'|'Temp' is taken by another database."},
      {"loose", "Could not rename 'a'|Saved Queries already has a folder named 'Loose'."},
  };
  for (const Row &r : rows) {
    alerts.clear();
    app::db_rename(s.connection("a"), r.to);
    EXPECT_EQ(alerts, std::vector<std::string>{r.alert}) << r.to;
    EXPECT_TRUE(s.connection("a")) << r.to;
  }
  // Nothing happens for the same name; a running statement on it refuses.
  alerts.clear();
  app::db_rename(s.connection("a"), "a");
  EXPECT_EQ(alerts, std::vector<std::string>{});
  // Counting ten billion rows takes long enough for the statement to be still running when the
  // rename is tried.
  const std::string path = s.dir.write("slow.sql", "select count(*) from range(10_000_000_000);");
  ASSERT_TRUE(app::open_script(w, path));
  app::Tab *tab = sql_tab(path);
  ASSERT_TRUE(tab);
  // Bound as "A" while the connection is "a": the check for a running query has to ignore case
  // too.
  app::sql_bind(tab, "A");
  app::run_command(w, "database.runStatement");
  ASSERT_TRUE(wait("the long statement running", [&] { return tab->sql->job && tab->sql->job->current.load() == 0; }));
  app::db_rename(s.connection("a"), "c");
  EXPECT_EQ(alerts, std::vector<std::string>{"Could not rename 'a'|A query is running on it."});
  EXPECT_TRUE(s.connection("a"));
  // Cancelled and waited for, so that TearDown does not close the window over a running statement.
  app::run_command(w, "database.cancel");
  ASSERT_TRUE(wait("the cancel", [&] { return !tab->sql->job; }));
}

// A read-only attach cannot create the file, and its folder does not exist either, so the attach
// fails for certain. The rename then has to change only the saved state.
TEST_F(Edit_Window, AConnectionThatIsNotAttachedRenamesWithoutAttaching) {
  Store &s = *store;
  s.dir.write("database/connections.json", "[{\"name\": \"gone\", \"type\": \"duckdb\", \"path\": \"" +
                                               s.dir / "missing/x.duckdb" + "\", \"read_only\": true}]");
  app::db_open();
  ASSERT_TRUE(s.settle());
  // Makes sure the starting point is really a failed attach; otherwise the missing job further
  // down would prove nothing.
  ASSERT_NE(s.connection("gone")->error, "");
  app::db_rename(s.connection("gone"), "went");
  EXPECT_EQ(alerts, std::vector<std::string>{});
  ASSERT_TRUE(s.connection("went"));
  EXPECT_EQ(s.connection("went")->job, nullptr) << "not attached again";
  EXPECT_NE(s.connections().find("\"went\""), std::string::npos);
}

TEST_F(Edit_Window, NewScriptsTakeTheNextFreeNameAndNeverEmptyAFile) {
  Store &s = *store;
  s.dir.write("database/connections.json", "[{\"name\": \"Sales\", \"type\": \"duckdb\"}]");
  app::db_store();
  const std::string folder = s.queries() + "/Sales";
  // The script is created on disk as well as opened, so each later call finds the earlier names
  // taken and moves on: script.sql, then script_2.sql, then script_3.sql.
  EXPECT_EQ(app::db_new_script(w, "Sales"), folder + "/script.sql");
  app::Tab *tab = sql_tab(folder + "/script.sql");
  ASSERT_TRUE(tab && tab->sql);
  EXPECT_EQ(tab->sql->connection, "Sales");
  EXPECT_EQ(app::db_new_script(w, "Sales"), folder + "/script_2.sql");
  EXPECT_EQ(app::db_new_script(w, "Sales"), folder + "/script_3.sql");
  EXPECT_EQ(alerts, std::vector<std::string>{});

  // The listing does not count a link or a folder; creating the script never goes through them.
  const std::string other = s.queries() + "/Other";
  fs::create_directories(other);
  const std::string kept = s.dir.write("precious.sql", "keep me");
  fs::create_symlink(kept, other + "/script.sql");
  fs::create_directories(other + "/script_2.sql");
  // Both earlier names look free in the listing, so the attempt to create each one has to fail and
  // lead on to the next. Opening script.sql for writing would have followed the link and emptied
  // the file behind it.
  EXPECT_EQ(app::db_new_script(w, "Other"), other + "/script_3.sql");
  EXPECT_EQ(read_text(kept), "keep me");
  struct stat st;
  ASSERT_EQ(stat((other + "/script_3.sql").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);

  // A folder that cannot be made.
  s.dir.write("database/queries/Blocked", "a file where the folder would be");
  alerts.clear();
  // "Blocked" is a plain file, so no folder of that name can be made. The empty result tells the
  // caller that there is no script, and the alert gives the path that was wanted.
  EXPECT_EQ(app::db_new_script(w, "Blocked"), "");
  EXPECT_EQ(alerts, std::vector<std::string>{"Could not create the script|" + s.queries() + "/Blocked/script.sql"});
}

TEST_F(Edit_Window, AnOpenedScriptBindsToItsFoldersConnection) {
  Store &s = *store;
  s.dir.write("database/connections.json", "[{\"name\": \"sales\", \"type\": \"duckdb\"}]");
  app::db_open();
  ASSERT_TRUE(s.settle());
  // Attached as "Hand" while the script folder is "hand": the match ignores case, but the tab must
  // get the engine's spelling.
  ASSERT_EQ(app::exec_now({"ATTACH ':memory:' AS Hand"}), "");
  app::db_load_catalog();
  ASSERT_TRUE(s.settle());
  struct Row {
    std::string file, want;
  };
  const Row rows[] = {
      {"database/queries/Sales/a.sql", "sales"},  // folders of either case match
      {"database/queries/hand/b.sql", "Hand"},    // a database attached by hand
      {"database/queries/c.sql", "memory"},       // directly in the queries folder
      {"database/queries/nobody/d.sql", "memory"}, {"elsewhere/e.sql", "memory"},
  };
  for (const Row &r : rows) {
    const std::string path = s.dir.write(r.file, "select 1;");
    // query_database decides from the path alone; the tab opened afterwards must arrive at the
    // same answer.
    EXPECT_EQ(app::query_database(path), r.want) << r.file;
    ASSERT_TRUE(app::open_script(w, path)) << r.file;
    app::Tab *tab = sql_tab(path);
    ASSERT_TRUE(tab && tab->sql) << r.file;
    EXPECT_EQ(tab->sql->connection, r.want) << r.file;
  }
  // A tab already bound keeps its binding when its script is opened again.
  const std::string path = s.queries() + "/Sales/a.sql";
  ASSERT_TRUE(app::open_script(w, path));
  // By its folder the script would belong to "sales", so "Hand" can only come from this call.
  // Opening c.sql in between makes another tab active, and coming back must not derive the binding
  // anew.
  app::sql_bind(sql_tab(path), "Hand");
  ASSERT_TRUE(app::open_script(w, s.queries() + "/c.sql"));
  ASSERT_TRUE(app::open_script(w, path));
  EXPECT_EQ(sql_tab(path)->sql->connection, "Hand");
}

// ---------------------------------------------------------------------------------------------
// Without windows.

TEST(DatabaseEdit, KeepingADatabaseAttachedBySql) {
  Store s;
  const std::string file = s.engine_file("hand.duckdb");
  app::db_open();
  ASSERT_TRUE(s.settle());
  // READ_ONLY is given so that the saved connection has something to carry over: without the flag,
  // the next start would attach the file writable.
  ASSERT_EQ(app::exec_now({"ATTACH '" + file + "' AS Hand (READ_ONLY)"}), "");
  app::db_load_catalog();
  ASSERT_TRUE(s.settle());
  EXPECT_TRUE(app::db_keep("HAND")) << "found ignoring case";
  app::Db_Connection *c = s.connection("Hand");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->saved.type, "duckdb");
  EXPECT_EQ(c->saved.path, file);
  EXPECT_TRUE(c->saved.read_only);
  EXPECT_EQ(c->job, nullptr) << "it is attached already";
  EXPECT_NE(s.connections().find(file), std::string::npos);
  // An unknown name only gives false; no alert is raised for it.
  EXPECT_FALSE(app::db_keep("nothing"));
  EXPECT_EQ(alerts, std::vector<std::string>{});
}

TEST(DatabaseEdit, KeepingRemoteAndForeignDatabases) {
  Store s;
  app::db_store();
  // Four cases by type and path: a key=value string whose quoted password contains a space, a URL
  // with the password "pw" before the '@', an empty path that leaves nothing to read the server
  // from, and a kind that connections do not support.
  use_catalog(fake_catalog({{"pg", "postgres", "host=db.example port=5433 dbname=shop user=ann password='s3 cret'"},
                            {"viaurl", "mysql", "mysql://u:pw@h:3306/m"},
                            {"bysecret", "postgres", ""},
                            {"lake", "ducklake", "/x"}}));
  EXPECT_TRUE(app::db_keep("pg"));
  app::Db_Connection *pg = s.connection("pg");
  ASSERT_TRUE(pg);
  EXPECT_EQ(pg->saved.host, "db.example");
  EXPECT_EQ(pg->saved.port, 5433);
  EXPECT_EQ(pg->saved.database, "shop");
  EXPECT_EQ(pg->saved.user, "ann");
  // The connection string must not end up here, since the path is saved in connections.json and
  // would carry the password with it.
  EXPECT_EQ(pg->saved.path, "");
  EXPECT_EQ(secret(DATABASE_SERVICE, "pg"), "s3 cret");
  EXPECT_EQ(s.connections().find("s3 cret"), std::string::npos) << "the password is only in the keyring";
  EXPECT_TRUE(app::db_keep("viaurl"));
  EXPECT_EQ(secret(DATABASE_SERVICE, "viaurl"), "pw");
  EXPECT_EQ(s.connections().find("pw"), std::string::npos);
  EXPECT_FALSE(app::db_keep("bysecret"));
  EXPECT_FALSE(app::db_keep("lake"));
  EXPECT_EQ(alerts,
            (std::vector<std::string>{
                "Could not keep 'bysecret'|It was attached through a secret; add it with Attach Database instead.",
                "Could not keep 'lake'|A ducklake database can't be kept as a connection."}));
  EXPECT_FALSE(s.connection("bysecret"));
  EXPECT_FALSE(s.connection("lake"));
  platform::keychain_delete(DATABASE_SERVICE, "pg");
  platform::keychain_delete(DATABASE_SERVICE, "viaurl");
}

// One connection is attached, one failed to attach, one is remote with a password in the keyring,
// and "last" remains to show that the others were taken out without disturbing it.
TEST(DatabaseEdit, Removal) {
  Store s;
  s.dir.write("database/connections.json",
              "[{\"name\": \"one\", \"type\": \"duckdb\"}, {\"name\": \"idle\", \"type\": \"duckdb\", \"path\": \"" +
                  s.dir / "missing/x.duckdb" +
                  "\", \"read_only\": true},"
                  " {\"name\": \"pg\", \"type\": \"postgres\", \"host\": \"h\", \"database\": \"d\"}, {\"name\": "
                  "\"last\", \"type\": \"duckdb\"}]");
  s.dir.write("database/queries/one/keep.sql", "select 1;");
  app::db_open();
  ASSERT_TRUE(s.settle());
  ASSERT_TRUE(s.attached("one"));
  ASSERT_EQ(platform::keychain_set(DATABASE_SERVICE, "pg", "pw"), "");
  app::db_remove_connection(s.connection("one"));
  app::db_remove_connection(s.connection("idle"));  // not attached: the engine reports nothing
  app::db_remove_connection(s.connection("pg"));
  EXPECT_EQ(alerts, std::vector<std::string>{});
  ASSERT_TRUE(s.settle());
  EXPECT_FALSE(s.attached("one"));
  EXPECT_EQ(secret(DATABASE_SERVICE, "pg"), "<none>");
  ASSERT_EQ(db_shared.connections.size(), 1u);
  EXPECT_EQ(db_shared.connections[0]->saved.name, "last");
  EXPECT_EQ(s.connections().find("\"one\""), std::string::npos);
  EXPECT_EQ(s.connections().find("\"pg\""), std::string::npos);
  EXPECT_TRUE(fs::exists(s.queries() + "/one/keep.sql")) << "its query folder stays";

  // A detach the engine refuses is told, and the removal goes on.
  app::Db_Saved odd;
  odd.name = "memory";
  odd.type = "duckdb";
  // This connection bears the name of the engine's own in-memory database, which the engine does
  // not let go, so the detach fails for certain.
  app::db_connection_new(odd);
  app::db_remove_connection(s.connection("memory"));
  ASSERT_EQ(alerts.size(), 1u);
  // rfind with position 0 tests whether the text starts with the prefix. The engine's own reason
  // follows it and is left open here, as in the other checks of this form.
  EXPECT_EQ(alerts[0].rfind("Could not detach 'memory'|", 0), 0u) << alerts[0];
  EXPECT_EQ(db_shared.connections.size(), 1u);
}

TEST(DatabaseEdit, CredentialsOfflineChangeNothing) {
  Store s;
  app::db_open();
  ASSERT_TRUE(s.settle());
  const std::string before = read_text(s.dir / "database/credentials.json");
  // The engine has to accept the credential before anything is stored, so its refusal must leave
  // the keyring, the file and the list untouched.
  std::string error = app::db_set_credential("prod", "s3", "s3://bucket", {{"KEY_ID", "AKIA"}, {"SECRET", "sh"}});
  EXPECT_NE(error, "") << "the engine cannot make an s3 secret without its extension";
  EXPECT_EQ(secret(CREDENTIALS_SERVICE, "prod"), "<none>");
  EXPECT_EQ(read_text(s.dir / "database/credentials.json"), before);
  EXPECT_TRUE(db_shared.credentials.empty());
}

TEST(DatabaseEdit, StoringAndRemovingCredentials) {
  Store s;
  app::db_store();
  // SECRET is given before KEY_ID and contains a quote. The stored item lists KEY_ID first and
  // escapes the quote: s"q is kept as s\"q.
  EXPECT_EQ(app::db_store_credential("prod", "s3", "s3://a", {{"SECRET", "s\"q"}, {"KEY_ID", "k"}}), "");
  EXPECT_EQ(app::db_store_credential("hf", "huggingface", "", {{"TOKEN", "t"}}), "");
  EXPECT_EQ(app::db_store_credential("last", "gcs", "", {{"KEY_ID", "g"}, {"SECRET", "x"}}), "");
  EXPECT_EQ(secret(CREDENTIALS_SERVICE, "prod"), "{\"KEY_ID\":\"k\",\"SECRET\":\"s\\\"q\"}");
  // The same name in another case updates the one credential and its one item.
  EXPECT_EQ(app::db_store_credential("PROD", "s3", "s3://b", {{"KEY_ID", "k2"}, {"SECRET", "s2"}}), "");
  // The item keeps the spelling it was first stored under. An item written as "PROD" would leave
  // the old keys behind under "prod".
  EXPECT_EQ(secret(CREDENTIALS_SERVICE, "prod"), "{\"KEY_ID\":\"k2\",\"SECRET\":\"s2\"}");
  EXPECT_EQ(secret(CREDENTIALS_SERVICE, "PROD"), "<none>");
  ASSERT_EQ(db_shared.credentials.size(), 3u);
  EXPECT_EQ(db_shared.credentials[0]->name, "prod");
  EXPECT_EQ(db_shared.credentials[0]->scope, "s3://b");
  std::string file = read_text(s.dir / "database/credentials.json");
  EXPECT_NE(file.find("s3://b"), std::string::npos);
  EXPECT_EQ(file.find("k2"), std::string::npos) << "keys are only in the keyring";
  // The byte 0xff cannot occur in UTF-8, so the keys cannot be written as JSON. The refusal comes
  // before the keyring is touched.
  EXPECT_EQ(app::db_store_credential("bad", "s3", "", {{"KEY_ID", "\xff"}}), "Could not encode its keys.");
  EXPECT_EQ(secret(CREDENTIALS_SERVICE, "bad"), "<none>");

  // Takes the middle one of three, so the checks that follow also show that the order of the
  // others is kept.
  app::db_remove_credential(db_shared.credentials[1]);
  EXPECT_EQ(secret(CREDENTIALS_SERVICE, "hf"), "<none>");
  ASSERT_EQ(db_shared.credentials.size(), 2u);
  EXPECT_EQ(db_shared.credentials[0]->name, "prod");
  EXPECT_EQ(db_shared.credentials[1]->name, "last");
  file = read_text(s.dir / "database/credentials.json");
  EXPECT_EQ(file.find("huggingface"), std::string::npos);
  EXPECT_EQ(alerts, std::vector<std::string>{});
  // "PROD" is deleted as well, in case a failed expectation above means that it was created after
  // all.
  for (const char *name : {"PROD", "prod", "last"}) platform::keychain_delete(CREDENTIALS_SERVICE, name);
}

TEST(DatabaseEdit, AnAcceptedAttachIsSavedWithItsPasswordInTheKeyringOnly) {
  Store s;
  app::db_open();
  ASSERT_TRUE(s.settle());
  // An in-memory database takes the place of the server: db_adopt_attached expects the engine to
  // know the name already, whatever lies behind it.
  ASSERT_EQ(app::exec_now({"ATTACH ':memory:' AS shop"}), "");  // what the dialog's attach did
  app::Db_Saved r;
  r.name = "shop";
  r.type = "postgres";
  r.host = "db.example";
  r.port = 5432;
  r.database = "shop";
  r.user = "ann";
  EXPECT_EQ(app::db_adopt_attached(r, "top secret"), "");
  EXPECT_EQ(secret(DATABASE_SERVICE, "shop"), "top secret");
  ASSERT_TRUE(s.connection("shop"));
  const std::string text = s.connections();
  for (const char *kept : {"\"host\": \"db.example\"", "\"port\": 5432", "\"database\": \"shop\"", "\"user\": \"ann\""})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
  EXPECT_EQ(text.find("top secret"), std::string::npos);
  EXPECT_NE(app::db_engine.catalog_job, nullptr) << "the catalogue reloads";
  ASSERT_TRUE(s.settle());
  EXPECT_TRUE(s.attached("shop"));
  platform::keychain_delete(DATABASE_SERVICE, "shop");
}

// Runs in a child whose session bus leads nowhere (the parent test below starts it).
TEST(DatabaseEditStopped, WithoutAKeyringNothingIsSaved) {
  // In an ordinary run the variable is unset and the test skips, because there the keyring works
  // and the expected errors would not come. Only rerun's child goes on.
  if (!std::getenv("ORVEX_TEST_KEYRING_STOPPED"))
    GTEST_SKIP() << "runs in the child of WithoutAKeyring";
  Store s;
  app::db_open();
  ASSERT_TRUE(s.settle());
  ASSERT_EQ(app::exec_now({"ATTACH ':memory:' AS shop"}), "");
  app::db_load_catalog();
  ASSERT_TRUE(s.settle());
  app::Db_Saved r;
  r.name = "shop";
  r.type = "postgres";
  r.host = "h";
  r.database = "shop";
  // The password is saved before the connection is recorded. When that fails, the attach that was
  // already accepted has to be undone as well, or the engine would hold a database with no
  // connection for it.
  std::string error = app::db_adopt_attached(r, "pw");
  EXPECT_EQ(error.rfind("Could not save its password in the keyring: ", 0), 0u) << error;
  // Something must follow the prefix, so that the user learns a reason.
  EXPECT_GT(error.size(), std::string("Could not save its password in the keyring: ").size());
  EXPECT_TRUE(db_shared.connections.empty());
  EXPECT_FALSE(fs::exists(s.dir / "database/connections.json"));
  ASSERT_TRUE(s.settle());
  EXPECT_FALSE(s.attached("shop")) << "detached again";

  // Without a password the keyring is not needed.
  app::Db_Saved m;
  m.name = "scratch";
  m.type = "duckdb";
  EXPECT_EQ(app::db_adopt_attached(m, ""), "");
  EXPECT_TRUE(s.connection("scratch"));

  error = app::db_store_credential("prod", "s3", "", {{"KEY_ID", "k"}});
  EXPECT_EQ(error.rfind("Could not save its keys in the keyring: ", 0), 0u) << error;
  EXPECT_TRUE(db_shared.credentials.empty());
  EXPECT_FALSE(fs::exists(s.dir / "database/credentials.json"));

  // Settled first, so that no catalogue load is pending when the made-up catalogue is put in
  // place.
  ASSERT_TRUE(s.settle());
  use_catalog(fake_catalog({{"pg", "postgres", "host=h dbname=d password=pw"}}));
  alerts.clear();
  EXPECT_FALSE(app::db_keep("pg"));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].rfind("Could not keep 'pg'|Could not save its password in the keyring: ", 0), 0u) << alerts[0];
  EXPECT_FALSE(s.connection("pg"));

  s.dir.write("database/queries/scratch/a.sql", "select 1;");
  app::Db_Saved pg;
  pg.name = "remote";
  pg.type = "postgres";
  app::db_connection_new(pg);
  fs::create_directories(s.queries() + "/remote");
  alerts.clear();
  // The password is moved before the folder is renamed, so this failure must stop the rename while
  // the folder still has its old name.
  app::db_rename(s.connection("remote"), "moved");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].rfind("Could not rename 'remote'|Could not move its password in the keyring: ", 0), 0u)
      << alerts[0];
  EXPECT_TRUE(s.connection("remote"));
  EXPECT_TRUE(fs::exists(s.queries() + "/remote")) << "its folder was not renamed";

  // Editing a credential whose keys cannot be read says why first, then opens the form.
  auto *prod = new app::Db_Credential{"prod", "s3", ""};
  // Put into the list directly, since db_store_credential would need the keyring that is absent
  // here.
  db_shared.credentials.push_back(prod);
  alerts.clear();
  // The plain message is answered with the first button, so that the flow goes on, and the form,
  // known by its fields, with the second, which ends it without saving; hence the false from
  // credential_form.
  platform::alert_answerer = [](const platform::Alert &a) {
    alerts.push_back(a.message + "|" + a.informative);
    return a.fields ? platform::SECOND_BUTTON : platform::FIRST_BUTTON;
  };
  EXPECT_FALSE(app::credential_form(app::CREDENTIAL_KINDS[0], prod));
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].rfind("Could not edit 'prod'|", 0), 0u) << alerts[0];
  EXPECT_GT(alerts[0].size(), std::string("Could not edit 'prod'|").size());
  EXPECT_EQ(alerts[1], "Edit 'prod'|Its keys are kept in the keyring, and every query can use them.");
}

// The bus address is replaced for the child alone, so the other tests here keep their keyring. The
// filter matches a single test, as child_passed requires.
TEST(DatabaseEdit, WithoutAKeyring) {
  Child c = rerun({}, "DatabaseEditStopped.*",
                  {"ORVEX_TEST_KEYRING_STOPPED=1", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orvex-no-bus"});
  EXPECT_TRUE(child_passed(c)) << c.output;
}

// A rename whose folder rename fails (a queries folder the user may not write) moves the password
// back under the old name. As root the rename runs with an ordinary user's file-system identity on
// this thread (which drops root's file capabilities for it alone), so the keyring's bus connection,
// made before, stays root's.
TEST(DatabaseEdit, AFolderThatCannotBeRenamed) {
  Store s;
  s.dir.write("database/connections.json",
              "[{\"name\": \"Shop\", \"type\": \"postgres\", \"host\": \"h\", \"database\": \"d\"}]");
  app::db_store();
  ASSERT_EQ(platform::keychain_set(DATABASE_SERVICE, "Shop", "pw"), "");
  s.dir.write("database/queries/Shop/a.sql", "select 1;");
  // Renaming an entry needs write permission on the folder that holds it, so taking it away from
  // the queries folder makes the rename of Shop fail.
  ASSERT_EQ(chmod(app::queries_dir().c_str(), 0555), 0);
  // Root is not held back by the mode bits, so under root the mode alone would let the rename
  // succeed.
  const bool root = geteuid() == 0;
  if (root) {
    setfsuid(test_support::NOBODY_UID);
    // setfsuid returns the previous identity whether or not it worked. Calling it with the invalid
    // -1 changes nothing and returns the current one, which shows that the switch took effect.
    ASSERT_EQ(setfsuid(uid_t(-1)), int(test_support::NOBODY_UID));
  }
  app::db_rename(s.connection("Shop"), "Store");
  // The identity goes back before the chmod below, because an ordinary user may not change the
  // mode of root's folder.
  if (root)
    setfsuid(0);
  // Without write permission restored, the temporary folder could not be emptied by an ordinary
  // user at the end.
  chmod(app::queries_dir().c_str(), 0755);
  EXPECT_EQ(alerts, std::vector<std::string>{"Could not rename 'Shop'|" + app::queries_dir() + "/Shop"});
  EXPECT_TRUE(s.connection("Shop"));
  // By the time the folder rename fails the password is already under "Store", so both names are
  // checked: it must be back under the old one and gone from the new.
  EXPECT_EQ(secret(DATABASE_SERVICE, "Shop"), "pw") << "the next attach finds its password";
  EXPECT_EQ(secret(DATABASE_SERVICE, "Store"), "<none>");
  EXPECT_TRUE(fs::exists(app::queries_dir() + "/Shop/a.sql"));
}

}
