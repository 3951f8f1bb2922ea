// SQL tabs in a real application window under Xvfb: the statement at the cursor runs on the tab's
// own session, a script's USE rebinds it, read-only documents run nothing, the binding is kept
// with the session, and detaching the bound database stops its long statement first.
#include "db_window.h"

#include "app/commands/commands.h"
#include "app/database/database_attach.h"
#include "app/database/database_store.h"
#include "app/database/sql_tab.h"
#include "app/documents/open.h"
#include "app/session/app_session.h"
#include "app/shell/window.h"
#include "db/db.h"
#include "editor/editor.h"
#include "editor/selection.h"
#include "platform/window.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

struct Sql_Window : db_fixture::Db_Window {
  void SetUp() override {
    Db_Window::SetUp();
    ASSERT_TRUE(w);
    ASSERT_TRUE(fixture::shown(w->platform));
  }
  app::Tab *open_sql(const std::string &name, const std::string &text) {
    std::string path = dir.write(name, text);
    EXPECT_TRUE(app::open_path(w, path, false, {}));
    app::Tab *tab = nullptr;
    EXPECT_TRUE(wait("the SQL tab", [&] {
      tab = app::active_tab(w);
      return app::is_sql_tab(tab);
    }));
    return tab;
  }
  void cursor(app::Tab *tab, int64_t at) {
    editor::Selection one{at, at};
    editor::set_selections(tab->editor, std::span<const editor::Selection>(&one, 1), 0);
  }
  bool finished(app::Tab *tab) {
    return wait("the run adopted", [&] { return tab->sql && !tab->sql->job && tab->sql->done_job; });
  }
  std::string first_cell(app::Tab *tab) {
    const db::Job *job = tab->sql->done_job;
    if (!job || job->results.empty() || !job->results.back().result || job->results.back().result->row_count == 0)
      return "<none>";
    return std::string(job->results.back().result->cell(0, 0).text);
  }
};

TEST_F(Sql_Window, RunsTheStatementAtTheCursorAndFollowsUse) {
  app::Tab *tab = open_sql("q.sql", "select 41 + 1 as a;\nselect 'second' as b;\n");
  ASSERT_TRUE(tab);
  cursor(tab, 19);
  app::run_command(w, "database.runStatement");
  ASSERT_TRUE(finished(tab));
  EXPECT_EQ(tab->sql->connection, "memory");
  ASSERT_EQ(tab->sql->done_job->results.size(), 1u);
  EXPECT_EQ(first_cell(tab), "42");
  EXPECT_TRUE(tab->sql->results_shown);
  cursor(tab, 20);
  app::run_command(w, "database.runStatement");
  ASSERT_TRUE(finished(tab));
  EXPECT_EQ(first_cell(tab), "second");
  // A script that attaches and USEs another database rebinds the tab; the next one USEs it first.
  app::Tab *script = open_sql("use.sql", "ATTACH ':memory:' AS other; USE other; CREATE TABLE t AS SELECT 7 AS x;");
  app::run_command(w, "database.runScript");
  ASSERT_TRUE(finished(script));
  EXPECT_EQ(script->sql->connection, "other");
  EXPECT_EQ(script->sql->done_job->results.size(), 3u);
}

TEST_F(Sql_Window, AReadOnlyDocumentOrARunningTabRunsNothing) {
  app::Tab *tab = open_sql("slow.sql", "select count(*) from range(10_000_000_000);");
  ASSERT_TRUE(tab);
  app::run_command(w, "database.runStatement");
  ASSERT_TRUE(tab->sql && tab->sql->job);
  db::Job *running = tab->sql->job;
  app::run_command(w, "database.runStatement");  // one run at a time
  EXPECT_EQ(tab->sql->job, running);
  ASSERT_TRUE(wait("the long statement running", [&] { return running->current.load() == 0; }));
  app::run_command(w, "database.cancel");
  ASSERT_TRUE(finished(tab));
  ASSERT_EQ(tab->sql->done_job->results.size(), 1u);
  EXPECT_TRUE(tab->sql->done_job->results[0].interrupted);
  tab->document->read_only = true;
  EXPECT_FALSE(app::is_sql_tab(tab));
  db::Job *done = tab->sql->done_job;
  app::run_command(w, "database.runStatement");
  EXPECT_EQ(tab->sql->job, nullptr);
  EXPECT_EQ(tab->sql->done_job, done);
  tab->document->read_only = false;
}

TEST_F(Sql_Window, DetachingTheBoundDatabaseStopsItsStatementAndRebindsToMemory) {
  app::Tab *tab = open_sql("d.sql", "ATTACH ':memory:' AS gone; USE gone;");
  app::run_command(w, "database.runScript");
  ASSERT_TRUE(finished(tab));
  ASSERT_EQ(tab->sql->connection, "gone");
  app::Tab *slow = open_sql("slow.sql", "select count(*) from range(10_000_000_000);");
  app::sql_bind(slow, "Gone");
  app::run_command(w, "database.runStatement");
  ASSERT_TRUE(
      wait("the long statement running", [&] { return slow->sql->job && slow->sql->job->current.load() == 0; }));
  EXPECT_EQ(app::db_detach("gone"), "");
  EXPECT_EQ(slow->sql->job, nullptr);
  ASSERT_TRUE(slow->sql->done_job);
  ASSERT_EQ(slow->sql->done_job->results.size(), 1u);
  EXPECT_TRUE(slow->sql->done_job->results[0].interrupted) << slow->sql->done_job->results[0].error;
  EXPECT_FALSE(slow->sql->done_job->results[0].result);
  EXPECT_EQ(slow->sql->connection, "memory");
  EXPECT_EQ(tab->sql->connection, "memory");
}

// After a start the saved databases are attached in the background by the first run: a run made
// at once waits for the database its tab is bound to and for those its statement names, and then
// gives the right rows, every time.
TEST_F(Sql_Window, TheFirstRunAfterAStartWaitsForTheAttachesItNeeds) {
  auto make = [&](const std::string &file, const std::string &sql) {
    db::Database *maker = db::database_make(dir / file, false, false);
    db::Session *s = db::session_make(maker);
    db::Job *job = db::exec(s, {sql}, nullptr);
    EXPECT_TRUE(wait("the file made", [&] { return job->done.load(); }));
    EXPECT_EQ(job->error, "");
    db::job_destroy(job);
    db::session_destroy(s);
    db::database_destroy(maker);
  };
  make("existing.duckdb", "CREATE TABLE t AS SELECT range * 10 AS n FROM range(4)");
  make("scratch.duckdb", "CREATE TABLE s AS SELECT range AS v FROM range(4)");
  dir.write("database/connections.json", "[{\"name\": \"existing\", \"type\": \"duckdb\", \"path\": \"" +
                                             dir / "existing.duckdb" +
                                             "\"}, {\"name\": \"Scratch DB\", \"type\": "
                                             "\"duckdb\", \"path\": \"" +
                                             dir / "scratch.duckdb" + "\"}]");
  for (int start = 0; start < 5; start++) {
    if (start > 0) {
      // A restart: the window and the engine go, a new window comes with the saved databases unattached.
      app::window_close(w);
      app::db_store_destroy();
      w = app::window_open();
      ASSERT_TRUE(w);
      ASSERT_TRUE(fixture::shown(w->platform));
    }
    app::Tab *tab = open_sql("first" + std::to_string(start) + ".sql",
                             "select (select sum(v) from s) || '/' || (select sum(n) from existing.t) as r;");
    app::sql_bind(tab, "Scratch DB");
    app::run_command(w, "database.runStatement");
    ASSERT_TRUE(finished(tab));
    EXPECT_EQ(tab->sql->done_job->error, "") << "start " << start;
    ASSERT_EQ(tab->sql->done_job->results.size(), 1u);
    EXPECT_EQ(tab->sql->done_job->results[0].error, "") << "start " << start;
    EXPECT_EQ(first_cell(tab), "6/60") << "start " << start;
  }
}

// A tab restored from a session saved before the store's conversion names an old connection id:
// it binds to the name the id became; a current name binds as it is.
TEST_F(Sql_Window, ARestoredTabBindsToTheNameItsOldIdBecame) {
  dir.write("database/connections.json", "[{\"id\": \"c7\", \"name\": \"Sales\", \"type\": \"duckdb\"}]");
  app::Tab *tab = open_sql("r.sql", "select 1;");
  session::Tab saved;
  saved.connection = "c7";
  app::restore_tab_state(tab, saved);
  ASSERT_TRUE(tab->sql);
  EXPECT_EQ(tab->sql->connection, "Sales");
  saved.connection = "other";
  app::restore_tab_state(tab, saved);
  EXPECT_EQ(tab->sql->connection, "other");
}

}  // namespace
