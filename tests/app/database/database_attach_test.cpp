// The engine side of the saved store: the exact statements that attach each kind of connection
// and create each secret, the redaction of secrets from engine messages, and, on the real engine
// with files it made, the first opening, attaches, coalesced catalogue reloads and detaching.
#include "app/database/database_attach.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <cstdlib>
#include <filesystem>

#include "db/catalog.h"
#include "db/db.h"
#include "platform/dialogs.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "workbench.h"

namespace {

using app::db_engine;
using app::Db_Saved;
using app::db_shared;

Db_Saved saved(std::string name, std::string type, std::string path = "", bool read_only = false) {
  Db_Saved s;
  s.name = std::move(name);
  s.type = std::move(type);
  s.path = std::move(path);
  s.read_only = read_only;
  return s;
}

TEST(DatabaseAttach, AttachStatements) {
  Db_Saved pg = saved("pg", "postgres");
  pg.host = "db.example";
  pg.database = "shop";
  Db_Saved pg_full = pg;
  pg_full.port = 5433;
  pg_full.user = "ann";
  Db_Saved snow = saved("wh", "snowflake", "", true);
  snow.account = "acme";
  snow.user = "u";
  snow.warehouse = "big";
  snow.role = "r";
  struct Row {
    const char *what;
    Db_Saved record;
    std::string password;
    std::vector<std::string> want;
  };
  const Row rows[] = {
      {"in memory", saved("scratch", "duckdb"), "", {"ATTACH IF NOT EXISTS ':memory:' AS scratch"}},
      {"file, read-only",
       saved("Sales", "duckdb", "/data/s.duckdb", true),
       "",
       {"ATTACH IF NOT EXISTS '/data/s.duckdb' AS \"Sales\" (READ_ONLY)"}},
      {"file", saved("s", "duckdb", "/data/it's.duckdb"), "", {"ATTACH IF NOT EXISTS '/data/it''s.duckdb' AS s"}},
      {"sqlite", saved("lite", "sqlite", "/x.db"), "", {"ATTACH IF NOT EXISTS '/x.db' AS lite (TYPE sqlite)"}},
      {"bigquery",
       saved("bq", "bigquery", "project=p1"),
       "",
       {"INSTALL bigquery FROM community", "LOAD bigquery", "ATTACH IF NOT EXISTS 'project=p1' AS bq (TYPE bigquery)"}},
      {"postgres, port 0, no user, no password",
       pg,
       "",
       {"CREATE OR REPLACE TEMPORARY SECRET orvex_pg (TYPE postgres, HOST 'db.example', DATABASE 'shop')",
        "ATTACH IF NOT EXISTS '' AS pg (TYPE postgres, SECRET orvex_pg)"}},
      {"postgres with everything",
       pg_full,
       "p'w",
       {"CREATE OR REPLACE TEMPORARY SECRET orvex_pg (TYPE postgres, HOST 'db.example', PORT 5433, DATABASE 'shop', "
        "USER 'ann', PASSWORD 'p''w')",
        "ATTACH IF NOT EXISTS '' AS pg (TYPE postgres, SECRET orvex_pg)"}},
      {"snowflake",
       snow,
       "s",
       {"INSTALL snowflake FROM community", "LOAD snowflake",
        "CREATE OR REPLACE TEMPORARY SECRET orvex_wh (TYPE snowflake, ACCOUNT 'acme', USER 'u', PASSWORD 's', "
        "WAREHOUSE 'big', ROLE 'r')",
        "ATTACH IF NOT EXISTS '' AS wh (TYPE snowflake, SECRET orvex_wh, READ_ONLY)"}},
      {"a name that needs quoting",
       saved("My DB", "mysql"),
       "",
       {"CREATE OR REPLACE TEMPORARY SECRET \"orvex_My DB\" (TYPE mysql)",
        "ATTACH IF NOT EXISTS '' AS \"My DB\" (TYPE mysql, SECRET \"orvex_My DB\")"}},
  };
  for (const Row &r : rows) EXPECT_EQ(app::attach_sql(r.record, r.password), r.want) << r.what;
}

TEST(DatabaseAttach, ATypeOutsideTheSixRunsNothing) {
  for (std::string type : {"duckdb) ; DROP TABLE x; --", "Postgres", "", "csv"}) {
    std::string error;
    EXPECT_TRUE(app::attach_sql(saved("x", type, "/a"), "", &error).empty()) << type;
    EXPECT_NE(error.find("Unknown database type"), std::string::npos) << type;
  }
}

TEST(DatabaseAttach, SecretStatements) {
  EXPECT_EQ(app::credential_sql("lake", "s3", "", {{"SECRET", "sec"}, {"KEY_ID", "AKIA"}}),
            "CREATE OR REPLACE TEMPORARY SECRET lake (TYPE s3, KEY_ID 'AKIA', SECRET 'sec')");
  EXPECT_EQ(
      app::credential_sql("lake", "s3", "s3://b/",
                          {{"SECRET", "sec"}, {"KEY_ID", "AKIA"}, {"REGION", ""}, {"ENDPOINT", "e"}}),
      "CREATE OR REPLACE TEMPORARY SECRET lake (TYPE s3, KEY_ID 'AKIA', SECRET 'sec', ENDPOINT 'e', SCOPE 's3://b/')");
  EXPECT_EQ(app::credential_sql("Hug Face", "huggingface", "", {{"TOKEN", "hf'x"}}),
            "CREATE OR REPLACE TEMPORARY SECRET \"Hug Face\" (TYPE huggingface, TOKEN 'hf''x')");
  EXPECT_EQ(app::credential_sql("z", "nothing", "s", {{"KEY_ID", "k"}}),
            "CREATE OR REPLACE TEMPORARY SECRET z (TYPE nothing, SCOPE 's')");
}

TEST(DatabaseAttach, SecretsAreRedacted) {
  struct Row {
    std::string text, want;
  };
  const Row rows[] = {
      {"IO Error: connection to host=db user=ann password=hunter2 dbname=x failed",
       "IO Error: connection to host=db user=ann password=*** dbname=x failed"},
      {"PASSWD='a b' host=h", "PASSWD=*** host=h"},
      {"postgresql://ann:hunter2@db:5432/x", "postgresql://***@db:5432/x"},
      {"see https://duckdb.org/docs?x=1", "see https://duckdb.org/docs?x=1"},
      {"no secrets here", "no secrets here"},
      {"mypassword=1", "mypassword=1"},
      {"a?password=x&b=1", "a?password=***&b=1"},
  };
  for (const Row &r : rows) EXPECT_EQ(app::redact_secrets(r.text), r.want) << r.text;
}

using db_fixture::Workbench;

TEST(DatabaseAttach, FirstOpeningAttachesEveryConnection) {
  Workbench w;
  std::string file = w.dir / "made.duckdb";
  {
    // A file the engine makes, with a table.
    db::Database *maker = db::database_make(file, false, false);
    db::Session *s = db::session_make(maker);
    db::Job *job = db::exec(s, {"CREATE TABLE t AS SELECT 42 AS answer"}, nullptr);
    ASSERT_TRUE(test_support::eventually([&] { return job->done.load(); }));
    ASSERT_EQ(job->error, "");
    db::job_destroy(job);
    db::session_destroy(s);
    db::database_destroy(maker);
  }
  w.dir.write("garbage.duckdb", std::string(4096, 'x'));
  w.dir.write("database/connections.json",
              "[{\"name\": \"made\", \"type\": \"duckdb\", \"path\": \"" + file +
                  "\", \"read_only\": true}, {\"name\": \"scratch\", \"type\": \"duckdb\"}, "
                  "{\"name\": \"broken\", \"type\": \"duckdb\", \"path\": \"" +
                  w.dir / "garbage.duckdb" +
                  "\"}, "
                  "{\"name\": \"lite\", \"type\": \"sqlite\", \"path\": \"" +
                  w.dir / "x.db" +
                  "\"}, "
                  "{\"name\": \"evil\", \"type\": \"duckdb) ; select 1; --\"}]");
  app::db_open();
  ASSERT_TRUE(w.settle());
  std::vector<std::string> dbs = w.databases();
  for (const char *want : {"made", "memory", "scratch"})
    EXPECT_NE(std::find(dbs.begin(), dbs.end(), want), dbs.end()) << want;
  EXPECT_EQ(std::find(dbs.begin(), dbs.end(), std::string("broken")), dbs.end());
  EXPECT_EQ(w.connection("made")->error, "");
  EXPECT_NE(w.connection("broken")->error, "");
  EXPECT_NE(w.connection("lite")->error.find("INSTALL sqlite"), std::string::npos) << w.connection("lite")->error;
  EXPECT_EQ(w.connection("lite")->error.find("\nLINE "), std::string::npos);
  EXPECT_NE(w.connection("evil")->error.find("Unknown database type"), std::string::npos);
  EXPECT_TRUE(app::is_connected(*w.connection("made")));
  EXPECT_FALSE(app::is_connected(*w.connection("broken")));
  // The read-only file refuses writes; its table reads.
  EXPECT_NE(app::exec_now({"CREATE TABLE made.main.u (a INT)"}), "");
  EXPECT_EQ(app::exec_now({"CREATE TABLE memory.main.copy AS SELECT * FROM made.main.t"}), "");
  // A second opening does nothing more.
  uint64_t generation = db_shared.db_generation;
  app::db_open();
  EXPECT_EQ(db_shared.db_generation, generation);
}

TEST(DatabaseAttach, AttachIsGuardedAndCatalogueReloadsCoalesce) {
  Workbench w;
  w.dir.write("database/connections.json",
              "[{\"name\": \"a\", \"type\": \"duckdb\"}, {\"name\": \"b\", \"type\": \"duckdb\"}, {\"name\": \"c\", "
              "\"type\": \"duckdb\"}]");
  app::db_store();
  app::Db_Connection *a = w.connection("a");
  app::db_attach(a);
  db::Job *first = a->job;
  app::db_attach(a);  // twice in one frame: one job
  EXPECT_EQ(a->job, first);
  app::db_attach(w.connection("b"));
  app::db_attach(w.connection("c"));
  // Let all three finish before one loop turn adopts them.
  ASSERT_TRUE(test_support::eventually([&] {
    for (app::Db_Connection *c : db_shared.connections)
      if (!c->job->done.load())
        return false;
    return true;
  }));
  app::db_tick();
  EXPECT_NE(db_engine.catalog_job, nullptr);
  EXPECT_TRUE(db_engine.catalog_again);
  db::Job *catalog = db_engine.catalog_job;
  ASSERT_TRUE(test_support::eventually([&] { return catalog->done.load(); }));
  app::db_tick();
  EXPECT_NE(db_engine.catalog_job, nullptr);  // the one more load
  EXPECT_FALSE(db_engine.catalog_again);
  ASSERT_TRUE(w.settle());
  // A listed database is not attached again.
  app::db_attach(a);
  EXPECT_EQ(a->job, nullptr);
}

// An attach let go of (its dialog cancelled) is freed by the main loop once it is done; one that
// attached after all is detached, unless a saved connection has its name by then.
TEST(DatabaseAttach, AnAbandonedAttachIsLetGoAndWhatItAttachedDetached) {
  Workbench w;
  w.dir.write("database/connections.json", "[{\"name\": \"kept\", \"type\": \"duckdb\"}]");
  app::db_open();
  ASSERT_TRUE(w.settle());
  struct Case {
    const char *name;
    bool file;   // a database file the attach opens; else a path that cannot be one
    bool stays;  // attached afterwards
  };
  const Case cases[] = {{"unwanted", true, false}, {"KEPT", true, true}, {"broken", false, false}};
  for (const Case &c : cases) {
    Db_Saved record = saved(c.name, "duckdb", c.file ? w.dir / (std::string(c.name) + ".duckdb") : w.dir.path.string());
    db::Session *session = db::session_make(app::db_instance());
    db::Job *job = db::exec(session, app::attach_sql(record, ""), nullptr);
    // Done before it is let go, or not yet: the main loop waits for it either way.
    app::db_abandon(job, session, c.name);
    ASSERT_TRUE(test_support::eventually([] {
      app::db_tick();
      return db_engine.abandoned.empty();
    })) << c.name;
    ASSERT_TRUE(w.settle());
    bool listed = false;
    for (const std::string &d : w.databases()) listed |= strcasecmp(d.c_str(), c.name) == 0;
    EXPECT_EQ(listed, c.stays) << c.name;
  }
}

TEST(DatabaseAttach, DetachAndItsFailure) {
  Workbench w;
  w.dir.write("database/connections.json", "[{\"name\": \"gone\", \"type\": \"duckdb\"}]");
  app::db_open();
  ASSERT_TRUE(w.settle());
  std::vector<std::string> left;
  app::tabs_leave = nullptr;
  EXPECT_EQ(app::db_detach("gone"), "");
  ASSERT_TRUE(w.settle());
  std::vector<std::string> dbs = w.databases();
  EXPECT_EQ(std::find(dbs.begin(), dbs.end(), std::string("gone")), dbs.end());
  static std::string alerted;
  platform::alert_answerer = [](const platform::Alert &a) {
    alerted = a.message + "|" + a.informative;
    return 0;
  };
  std::string error = app::db_detach("memory");  // the sessions' default database
  platform::alert_answerer = nullptr;
  EXPECT_NE(error, "");
  EXPECT_EQ(alerted, "Could not detach 'memory'|" + error);
}

TEST(DatabaseAttach, AScriptReadsParquetAndCsvTheEngineWrote) {
  Workbench w;
  std::string parquet = w.dir / "t.parquet", csv = w.dir / "t.csv";
  ASSERT_EQ(app::exec_now({"CREATE TABLE memory.main.src AS SELECT range AS n, 'row ' || range AS s FROM range(5)",
                           "COPY memory.main.src TO '" + parquet + "' (FORMAT parquet)",
                           "COPY memory.main.src TO '" + csv + "' (HEADER)"}),
            "");
  db::Session *s = db::session_make(app::db_instance());
  for (std::string sql : {"FROM '" + parquet + "' ORDER BY n", "SELECT * FROM read_csv('" + csv + "') ORDER BY n"}) {
    auto spans = db::split(sql);
    db::Job *job = db::run(s, sql, std::span<const db::Span>(spans.data(), spans.size()), nullptr, nullptr, "");
    ASSERT_TRUE(test_support::eventually([&] { return job->done.load(); }));
    ASSERT_EQ(job->results.size(), 1u);
    ASSERT_EQ(job->results[0].error, "") << sql;
    const db::Result &r = *job->results[0].result;
    ASSERT_EQ(r.row_count, 5);
    EXPECT_EQ(r.cell(4, 0).text, "4");
    EXPECT_EQ(r.cell(4, 1).text, "row 4");
    db::job_destroy(job);
  }
  db::session_destroy(s);
}

}  // namespace
