// Result grids and exports: db::row_order over a 10,000 × 20 result (the grid runs it inside a
// frame: a filter, a sort by a number column, a sort by a text column, both), and the export of a
// 10M-row table to CSV and to Parquet as an export job beside the same COPY through the bare C
// interface.
#include <benchmark/benchmark.h>
#include <duckdb.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "db/db.h"
#include "db/result.h"
#include "db/row_order.h"

namespace {

struct Grid_Result {
  duckdb_database db = nullptr;
  duckdb_connection con = nullptr;
  db::Statement_Result result;
  Grid_Result() {
    duckdb_open(nullptr, &db);
    duckdb_connect(db, &con);
    std::string sql = "SELECT range AS id";
    // Odd columns hold text and even ones numbers. In the row where range is 12, t1 is "name 12 é"
    // and n2 is 24 % 1000 * 0.25 = 6.0. With id that makes 20 columns, and the sort cases rely on
    // 1 being text and 2 a number.
    for (int c = 1; c < 20; c++)
      sql += c % 2 ? ", 'name ' || (range * " + std::to_string(c) + ") % 9973 || ' é' AS t" + std::to_string(c)
                   : ", (range * " + std::to_string(c) + ") % 1000 * 0.25 AS n" + std::to_string(c);
    sql += " FROM range(10000)";
    result = db::run_statement(con, sql);
  }
};

Grid_Result &grid() {
  static Grid_Result g;
  return g;
}

void Row_Order(benchmark::State &state) {
  const db::Result &r = *grid().result.result;
  const char *filter = state.range(0) ? "Name 12" : "";
  // A negative column means no sort at all; the other cases sort descending.
  const int64_t column = state.range(1);
  for (auto _ : state) {
    auto order = db::row_order(r, column, column >= 0 ? db::SORT_DESCENDING : db::SORT_NONE, filter);
    benchmark::DoNotOptimize(order.data());
  }
  // Counts the cells of the whole input, 10,000 × 20 = 200,000, even when the filter keeps fewer
  // rows.
  state.counters["cells"] = double(r.row_count * int64_t(r.columns.size()));
}
// (filter, sort column): filter only, number sort, text sort, filter and text sort.
BENCHMARK(Row_Order)->Args({1, -1})->Args({0, 2})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

// Holds the same table in two separate databases, one behind a session and one behind a bare
// connection, so each export reads its own copy.
struct Big {
  db::Database *database = nullptr;
  db::Session *session = nullptr;
  duckdb_database bare_db = nullptr;
  duckdb_connection bare = nullptr;
  std::string folder;
  Big() {
    char pattern[] = "/tmp/orvex-export-bench-XXXXXX";
    folder = mkdtemp(pattern);
    const char *table =
        "CREATE TABLE big AS SELECT range AS id, range % 1000 AS k, 'name ' || range AS name, "
        "range * 0.5 AS x, DATE '2020-01-01' + (range % 3650)::INTEGER AS d, range % 2 = 0 AS b "
        "FROM range(10_000_000)";
    database = db::database_make("", false, false);
    session = db::session_make(database);
    db::Job *job = db::exec(session, {table}, nullptr);
    while (!job->done.load()) usleep(1000);
    db::job_destroy(job);
    duckdb_open(nullptr, &bare_db);
    duckdb_connect(bare_db, &bare);
    duckdb_result r;
    duckdb_query(bare, table, &r);
    duckdb_destroy_result(&r);
  }
  // rmdir removes only an empty folder, so each export benchmark has to delete its own file first.
  ~Big() { rmdir(folder.c_str()); }
};

Big &big() {
  static Big b;
  return b;
}

const char *const NAMES[] = {"big.csv", "big.parquet"};

void Export_Orvex(benchmark::State &state) {
  Big &b = big();
  // The extension matters: export_format receives this path to choose the format. The prefix keeps
  // the file apart from the bare one.
  const std::string path = b.folder + "/orvex-" + NAMES[state.range(0)];
  for (auto _ : state) {
    db::Job *job = db::export_results(b.session, "SELECT * FROM big", path, db::export_format(path), nullptr, nullptr);
    while (!job->done.load()) usleep(200);
    if (!job->error.empty())
      state.SkipWithError(job->error.c_str());
    db::job_destroy(job);
  }
  std::remove(path.c_str());
}

void Export_CApi(benchmark::State &state) {
  Big &b = big();
  const std::string path = b.folder + "/bare-" + NAMES[state.range(0)];
  // Argument 0 gives COPY (SELECT * FROM big) TO '.../bare-big.csv' (FORMAT csv, HEADER).
  const std::string sql = std::string("COPY (SELECT * FROM big) TO '") + path + "' (" +
                          (state.range(0) ? "FORMAT parquet" : "FORMAT csv, HEADER") + ")";
  for (auto _ : state) {
    duckdb_result r;
    if (duckdb_query(b.bare, sql.c_str(), &r) != DuckDBSuccess)
      state.SkipWithError(duckdb_result_error(&r));
    // A failed query's message belongs to the result, so it is read before this call, which runs
    // after success and failure alike.
    duckdb_destroy_result(&r);
  }
  std::remove(path.c_str());
}
// 0 CSV, 1 Parquet.
BENCHMARK(Export_Orvex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Wall time is reported because the engine works on several threads, which this thread's CPU time
// would miss.
BENCHMARK(Export_CApi)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
