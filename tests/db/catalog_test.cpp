// Catalogue snapshots on the real engine: the edges, and random catalogues of several attached
// engine files compared with what the metadata functions return when queried directly.
#include "db/catalog.h"

#include <random>
#include <set>

#include "db/db_fixture.h"
#include "db/quote.h"

namespace {

using db_test::finished;
using db_test::Workbench;

// Runs the catalogue body as a job of the session and waits for it. The caller owns the result and
// must pass it to catalog_destroy; callers assert that it is not null before they use it.
db::Catalog *snapshot(db::Session *s, std::string *error = nullptr) {
  db::Job *job = db::job_new(s, db::catalog_body, nullptr, nullptr);
  db::job_start(job);
  EXPECT_TRUE(finished(job));
  db::Catalog *c = job->catalog;
  // Clearing the field takes the catalogue out of the job before the job is destroyed, so that the
  // pointer returned here is the caller's alone.
  job->catalog = nullptr;
  if (error)
    *error = job->error;
  db::job_destroy(job);
  return c;
}

// The pointer leads into the catalogue itself and ends with it; null when no database has that
// name.
const db::Catalog_Database *database(const db::Catalog &c, std::string_view name) {
  for (const auto &d : c.databases)
    if (d.name == name)
      return &d;
  return nullptr;
}

TEST(Catalog, AnEmptyMemoryDatabaseHasItsMainSchema) {
  Workbench w;
  db::Catalog *c = snapshot(w.session());
  ASSERT_TRUE(c);
  const db::Catalog_Database *memory = database(*c, "memory");
  ASSERT_TRUE(memory);
  ASSERT_EQ(memory->schemas.size(), 1);
  EXPECT_EQ(memory->schemas[0].name, "main");
  EXPECT_EQ(memory->schemas[0].tables.size(), 0);
  EXPECT_EQ(memory->schemas[0].views.size(), 0);
  EXPECT_EQ(memory->type, "duckdb");
  // The engine keeps databases of its own named "system" and "temp", which a snapshot must leave
  // out.
  for (const auto &d : c->databases) EXPECT_TRUE(d.name != "system" && d.name != "temp") << d.name;
  db::catalog_destroy(c);
}

TEST(Catalog, DottedNamesSameNamedSchemasViewsAndHiddenObjects) {
  Workbench w;
  db::Session *s = w.session();
  // Database "a.b" and database a both hold a schema s, so a lookup that joined names with dots or
  // went by the schema name alone would mix them up. One is backed by a file and the other by
  // memory, which the path checks below tell apart.
  db::Job *job =
      db::exec(s,
               {"ATTACH '" + w.dir / "a.duckdb" + "' AS \"a.b\"", "ATTACH ':memory:' AS a", "CREATE SCHEMA \"a.b\".s",
                "CREATE SCHEMA a.s", "CREATE TABLE \"a.b\".s.t (x INT NOT NULL, y VARCHAR)",
                "CREATE TABLE a.s.u (z DECIMAL(18,3))", "CREATE VIEW a.s.v AS SELECT z, 1 AS one FROM a.s.u",
                "CREATE TEMPORARY TABLE hidden (q INT)", "CREATE TEMPORARY VIEW hidden_view AS SELECT 1"},
               nullptr);
  ASSERT_TRUE(finished(job));
  ASSERT_EQ(job->error, "");
  db::job_destroy(job);
  db::Catalog *c = snapshot(s);
  ASSERT_TRUE(c);
  const db::Catalog_Database *dotted = database(*c, "a.b"), *plain = database(*c, "a");
  ASSERT_TRUE(dotted && plain);
  EXPECT_NE(dotted->path, "");
  EXPECT_EQ(plain->path, "");
  auto schema = [](const db::Catalog_Database *d, std::string_view name) -> const db::Catalog_Schema * {
    for (const auto &s : d->schemas)
      if (s.name == name)
        return &s;
    return nullptr;
  };
  const db::Catalog_Schema *ds = schema(dotted, "s"), *ps = schema(plain, "s");
  ASSERT_TRUE(ds && ps);
  ASSERT_EQ(ds->tables.size(), 1);
  EXPECT_EQ(ds->tables[0].name, "t");
  ASSERT_EQ(ds->tables[0].columns.size(), 2);
  EXPECT_EQ(ds->tables[0].columns[0].name, "x");
  // x was declared NOT NULL and y was not, so the two columns must differ here.
  EXPECT_FALSE(ds->tables[0].columns[0].nullable);
  EXPECT_TRUE(ds->tables[0].columns[1].nullable);
  // The view was made in a.s only; finding it here would mean that the two schemas named s had
  // been confused.
  EXPECT_EQ(ds->views.size(), 0);
  ASSERT_EQ(ps->tables.size(), 1);
  // The type is the engine's full text, with width and scale, not just the type's name.
  EXPECT_EQ(ps->tables[0].columns[0].type, "DECIMAL(18,3)");
  ASSERT_EQ(ps->views.size(), 1);
  EXPECT_EQ(ps->views[0].name, "v");
  ASSERT_EQ(ps->views[0].columns.size(), 2);
  EXPECT_EQ(ps->views[0].columns[1].name, "one");
  // The temporary table and view do exist in this session, so their absence is checked in every
  // database and schema of the snapshot.
  for (const auto &d : c->databases)
    for (const auto &sc : d.schemas) {
      EXPECT_TRUE(sc.name != "information_schema" && sc.name != "pg_catalog");
      for (const auto &t : sc.tables) EXPECT_NE(t.name, "hidden");
      for (const auto &v : sc.views) EXPECT_NE(v.name, "hidden_view");
    }
  db::catalog_destroy(c);
}

// Rows of the snapshot and of the metadata functions, both as "database\tschema\trelation\tkind".
std::multiset<std::string> snapshot_rows(const db::Catalog &c) {
  // A multiset keeps duplicates, so a row that the snapshot holds twice makes the comparison fail
  // where a set would hide it.
  std::multiset<std::string> rows;
  for (const auto &d : c.databases)
    for (const auto &s : d.schemas) {
      // The schema gets a row of its own, so that one without tables or views still counts.
      rows.insert(std::string(d.name) + "\t" + std::string(s.name));
      // Both lists have the same type; the address of the list tells further down whether a
      // relation is a table or a view.
      for (const auto *list : {&s.tables, &s.views})
        for (const auto &r : *list) {
          rows.insert(std::string(d.name) + "\t" + std::string(s.name) + "\t" + std::string(r.name) +
                      (list == &s.tables ? "\ttable" : "\tview"));
          for (const auto &col : r.columns)
            rows.insert(std::string(d.name) + "\t" + std::string(s.name) + "\t" + std::string(r.name) + "\t" +
                        std::string(col.name) + "\t" + std::string(col.type) +
                        (col.nullable ? "\tnull" : "\tnot null"));
        }
    }
  return rows;
}

TEST(Catalog, RandomCataloguesHoldExactlyTheEnginesRows) {
  Workbench w;
  db::Session *s = w.session();
  // A fixed seed, so the same catalogues are built on each run.
  std::mt19937 rng(104);
  // Names that break careless quoting or comparing: a dot, a space, a double quote, non-ASCII
  // text, keywords, and two that differ only in case.
  const char *names[] = {"t", "T", "a.b", "x y", "q\"uote", "日本", "order", "left", "v1", "_"};
  std::vector<std::string> statements;
  for (int d = 0; d < 3; d++) {
    // The number at the end keeps names distinct where the same one is drawn twice, or "t" and
    // "T", which the engine takes as equal: "t0" and "T1" do not clash.
    std::string name = std::string(names[rng() % 10]) + std::to_string(d);
    statements.push_back("ATTACH " + std::string(db::quote_literal(w.dir / ("r" + std::to_string(d) + ".duckdb"))) +
                         " AS " + std::string(db::quote_ident(name)));
    std::string qd = std::string(db::quote_ident(name));
    // The bound is drawn anew at each check. The first pass is certain as the bound is at least 1,
    // and no bound exceeds 3, so a database gets main and at most two more schemas.
    for (int sc = 0; sc < 1 + int(rng() % 3); sc++) {
      // An attached database already has main, so only the later schemas are created.
      std::string schema = sc == 0 ? "main" : std::string(names[rng() % 10]) + "s" + std::to_string(sc);
      std::string qs = qd + "." + std::string(db::quote_ident(schema));
      if (sc)
        statements.push_back("CREATE SCHEMA " + qs);
      for (int t = 0; t < int(rng() % 5); t++) {
        std::string table =
            qs + "." + std::string(db::quote_ident(std::string(names[rng() % 10]) + "_" + std::to_string(t)));
        std::string cols;
        // By the same kind of bound a table has one to four columns, since a table without columns
        // would be refused.
        for (int c = 0; c < 1 + int(rng() % 4); c++)
          cols += (c ? ", " : "") + std::string(db::quote_ident(std::string(names[rng() % 10]) + std::to_string(c))) +
                  (rng() % 2 ? " INTEGER NOT NULL" : " VARCHAR");
        statements.push_back("CREATE TABLE " + table + " (" + cols + ")");
        if (rng() % 2)
          statements.push_back("CREATE VIEW " + qs + "." + std::string(db::quote_ident("view" + std::to_string(t))) +
                               " AS SELECT * FROM " + table);
      }
    }
  }
  // The list stops at its first error, so the empty error asserted below also shows that every
  // object was made.
  db::Job *job = db::exec(s, statements, nullptr);
  ASSERT_TRUE(finished(job));
  ASSERT_EQ(job->error, "");
  db::job_destroy(job);
  db::Catalog *c = snapshot(s);
  ASSERT_TRUE(c);
  std::multiset<std::string> direct;
  auto add = [&](const std::string &sql) {
    // Workbench::column returns only the first column of a query, which is why the queries below
    // join their fields with chr(9), the tab that snapshot_rows uses.
    for (const std::string &row : w.column(s, sql)) direct.insert(row);
  };
  add("SELECT database_name || chr(9) || schema_name FROM duckdb_schemas() WHERE database_name NOT IN ('system', "
      "'temp') AND schema_name NOT IN ('information_schema', 'pg_catalog')");
  add("SELECT database_name || chr(9) || schema_name || chr(9) || table_name || chr(9) || 'table' FROM duckdb_tables() "
      "WHERE NOT internal AND NOT temporary");
  add("SELECT database_name || chr(9) || schema_name || chr(9) || view_name || chr(9) || 'view' FROM duckdb_views() "
      "WHERE NOT internal AND NOT temporary");
  // duckdb_columns lists the columns of views as well as tables, with the view's name in
  // table_name, so one query covers both.
  add("SELECT database_name || chr(9) || schema_name || chr(9) || table_name || chr(9) || column_name || chr(9) || "
      "data_type || chr(9) || "
      "CASE WHEN is_nullable THEN 'null' ELSE 'not null' END FROM duckdb_columns() WHERE NOT internal AND "
      "database_name <> 'temp'");
  EXPECT_EQ(snapshot_rows(*c), direct);
  // Guards against two nearly empty sets that agree without proving anything.
  EXPECT_GE(direct.size(), 10u);
  db::catalog_destroy(c);
}

}  // namespace
