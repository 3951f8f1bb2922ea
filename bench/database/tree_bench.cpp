// The Database view's rebuild over a large workbench: 100 saved connections whose catalogue holds
// 10 schemas x 100 tables each, every connection and schema expanded (101,100 rows), and 10,000
// scripts in 100 expanded folders; against a frame's 16.7 ms. Then the check an idle frame makes:
// with nothing changed it rebuilds nothing (the count of rebuilds over 1,000 checks is reported).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/database/database_store.h"
#include "app/database/database_tree.h"
#include "app/shell/window.h"
#include "db/catalog.h"
#include "support/temp_dir.h"

namespace {

// Connections, schemas and tables give 100 + 100 x 10 + 100 x 10 x 100 = 101,100 rows; folders and
// scripts give 100 + 100 x 100 = 10,100.
constexpr int CONNECTIONS = 100, SCHEMAS = 10, TABLES = 100, FOLDERS = 100, SCRIPTS = 100;

// The arena hands out raw memory, so each item is constructed in place. The items live as long as
// c's arena, and no destructor is run for them here.
template <class T> db::Catalog_List<T> list_of(db::Catalog &c, int64_t n) {
  db::Catalog_List<T> out;
  out.items = static_cast<T *>(c.arena.allocate(sizeof(T) * size_t(n), alignof(T)));
  for (int64_t i = 0; i < n; i++) new (&out.items[i]) T();
  out.count = n;
  return out;
}

// The catalogue holds views, while the strings passed in are locals or temporaries; the copy in
// the arena keeps the bytes alive. It has no terminating zero.
std::string_view text(db::Catalog &c, const std::string &s) {
  char *p = static_cast<char *>(c.arena.allocate(s.size(), 1));
  std::copy(s.begin(), s.end(), p);
  return {p, s.size()};
}

// The window is only constructed, never opened: its address is what leads db_tree to the tree. The
// shared folder is set before the other calls, so the store works in the temporary directory.
struct Big {
  test_support::Temp_Dir dir;
  app::App_Window window;
  Big() {
    app::db_shared.folder = dir / "database";
    app::Db_Tree &tree = app::db_tree(&window);
    auto *catalog = new db::Catalog;
    catalog->databases = list_of<db::Catalog_Database>(*catalog, CONNECTIONS);
    for (int d = 0; d < CONNECTIONS; d++) {
      // Counting from 1000 keeps the names equally long, so text order is also number order. The
      // saved connection and its catalogue entry share this name.
      const std::string name = "conn" + std::to_string(1000 + d);
      app::Db_Saved saved;
      saved.name = name;
      saved.type = "duckdb";
      saved.path = "/data/" + name + ".duckdb";
      app::db_connection_new(saved);
      db::Catalog_Database &db = catalog->databases[d];
      db.name = text(*catalog, name);
      db.type = "duckdb";
      db.path = text(*catalog, saved.path);
      db.schemas = list_of<db::Catalog_Schema>(*catalog, SCHEMAS);
      // Expansion keys are paths: "c/conn1000" for a connection, "c/conn1000/s/schema10" for a
      // schema in it, "q/folder100" for a script folder.
      app::set_expanded(tree, "c/" + name, true);
      for (int s = 0; s < SCHEMAS; s++) {
        db::Catalog_Schema &schema = db.schemas[s];
        schema.name = text(*catalog, "schema" + std::to_string(10 + s));
        schema.tables = list_of<db::Catalog_Relation>(*catalog, TABLES);
        for (int t = 0; t < TABLES; t++) schema.tables[t].name = text(*catalog, "table" + std::to_string(100 + t));
        app::set_expanded(tree, "c/" + name + "/s/" + std::string(schema.name), true);
      }
    }
    app::db_shared.catalog = catalog;
    for (int f = 0; f < FOLDERS; f++) {
      const std::string folder = "folder" + std::to_string(100 + f);
      for (int s = 0; s < SCRIPTS; s++)
        dir.write("database/queries/" + folder + "/script" + std::to_string(100 + s) + ".sql", "");
      app::set_expanded(tree, "q/" + folder, true);
    }
  }
};

// Built on the first call, which both cases make before their timed loop, and then shared by them.
Big &big() {
  static Big b;
  return b;
}

void Rebuild_Expanded_Workbench(benchmark::State &state) {
  app::Db_Tree &tree = app::db_tree(&big().window);
  for (auto _ : state) {
    app::rebuild(tree);
    benchmark::DoNotOptimize(tree.rows.data());
  }
  state.counters["rows"] = double(tree.rows.size());
  state.counters["script_rows"] = double(tree.query_rows.size());
  state.counters["frame_ms"] = 16.7;
}

void Idle_Frame_Check(benchmark::State &state) {
  app::Db_Tree &tree = app::db_tree(&big().window);
  // Brings the tree up to date before the count is taken, so the timed checks start with nothing
  // to do even when this case runs alone.
  app::rebuild_if_needed(tree);
  const int64_t before = tree.rebuilds;
  for (auto _ : state)
    for (int i = 0; i < 1000; i++) benchmark::DoNotOptimize(app::rebuild_if_needed(tree));
  // One iteration is 1,000 checks, so dividing by iterations gives rebuilds per 1,000; likewise a
  // reported 5 µs means 5 ns a check.
  state.counters["rebuilds_per_1000_idle_frames"] = double(tree.rebuilds - before) / double(state.iterations());
}

}  // namespace

BENCHMARK(Rebuild_Expanded_Workbench)->Unit(benchmark::kMillisecond);
BENCHMARK(Idle_Frame_Check)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
