// The database engine's paths beside the bare C interface doing the same work (what the engine's
// own shell does): a 10M-row, 6-column table read through db::run_statement (capped, as text)
// beside duckdb_query of the same statement with LIMIT 10001 and every value read as text, plain
// and ordered; a job made to done; the first job's engine start-up; an interrupt to done; a
// catalogue of 100 databases x 10 schemas x 50 tables x 10 columns.
#include <benchmark/benchmark.h>
#include <duckdb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "db/catalog.h"
#include "db/db.h"
#include "db/result.h"

namespace {

struct Big {
  duckdb_database db = nullptr;
  duckdb_connection con = nullptr;
  Big() {
    duckdb_open(nullptr, &db);
    duckdb_connect(db, &con);
    duckdb_result r;
    duckdb_query(
        con,
        "CREATE TABLE big AS SELECT range AS id, range % 1000 AS k, 'name ' || range AS name, range * 0.5 AS x, "
        "DATE '2020-01-01' + (range % 3650)::INTEGER AS d, range % 2 = 0 AS b FROM range(10_000_000)",
        &r);
    duckdb_destroy_result(&r);
  }
};

Big &big() {
  static Big b;
  return b;
}

const char *const STATEMENTS[] = {"SELECT * FROM big", "SELECT * FROM big ORDER BY k DESC, id"};

void Statement_Orvex(benchmark::State &state) {
  Big &b = big();
  for (auto _ : state) {
    db::Statement_Result r = db::run_statement(b.con, STATEMENTS[state.range(0)]);
    benchmark::DoNotOptimize(r.result->cells.data());
  }
}

void Statement_CApi(benchmark::State &state) {
  Big &b = big();
  std::string sql = std::string(STATEMENTS[state.range(0)]) + " LIMIT 10001";
  for (auto _ : state) {
    duckdb_result r;
    duckdb_query(b.con, sql.c_str(), &r);
    const idx_t rows = std::min<idx_t>(duckdb_row_count(&r), 10000), columns = duckdb_column_count(&r);
    size_t bytes = 0;
    for (idx_t row = 0; row < rows; row++)
      for (idx_t c = 0; c < columns; c++) {
        char *v = duckdb_value_varchar(&r, c, row);
        bytes += v ? std::strlen(v) : 0;
        duckdb_free(v);
      }
    benchmark::DoNotOptimize(bytes);
    duckdb_destroy_result(&r);
  }
}

BENCHMARK(Statement_Orvex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Statement_CApi)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct Workbench {
  db::Database *database;
  db::Session *session;
  Workbench() {
    database = db::database_make("", false, true);
    database->options = {{"autoinstall_known_extensions", "false"}};
    session = db::session_make(database);
  }
  ~Workbench() {
    db::session_destroy(session);
    db::database_destroy(database);
  }
};

void wait_done(db::Job *job) {
  while (!job->done.load(std::memory_order_acquire)) std::this_thread::yield();
}

db::Job *script(db::Session *s, const std::string &sql) {
  auto spans = db::split(sql);
  return db::run(s, sql, std::span<const db::Span>(spans.data(), spans.size()), nullptr, nullptr, "");
}

// From making the job to seeing it done, on a connected session.
void Job_Select42(benchmark::State &state) {
  Workbench w;
  db::Job *warm = script(w.session, "SELECT 42");
  wait_done(warm);
  db::job_destroy(warm);
  for (auto _ : state) {
    db::Job *job = script(w.session, "SELECT 42");
    wait_done(job);
    state.PauseTiming();
    db::job_destroy(job);
    state.ResumeTiming();
  }
}
BENCHMARK(Job_Select42)->Unit(benchmark::kMicrosecond);

// The first job of a new workbench database: configuration, open, the memory database, connect.
void Job_FirstEngineStart(benchmark::State &state) {
  for (auto _ : state) {
    Workbench w;
    db::Job *job = script(w.session, "SELECT 42");
    wait_done(job);
    state.PauseTiming();
    db::job_destroy(job);
    state.ResumeTiming();
  }
}
BENCHMARK(Job_FirstEngineStart)->Unit(benchmark::kMillisecond);

// From job_cancel to done while a long statement runs.
void Job_InterruptToDone(benchmark::State &state) {
  Workbench w;
  for (auto _ : state) {
    state.PauseTiming();
    db::Job *job = script(w.session, "SELECT count(*) FROM range(10_000_000_000)");
    while (job->current.load() != 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    state.ResumeTiming();
    db::job_cancel(job);
    wait_done(job);
    state.PauseTiming();
    db::job_destroy(job);
    state.ResumeTiming();
  }
}
BENCHMARK(Job_InterruptToDone)->Unit(benchmark::kMillisecond)->Iterations(20);

void Catalog_Large(benchmark::State &state) {
  Workbench w;
  std::vector<std::string> statements;
  for (int d = 0; d < 100; d++) {
    std::string db = "d" + std::to_string(d), sql = "ATTACH ':memory:' AS " + db + ";";
    for (int s = 0; s < 10; s++) {
      std::string schema = db + ".s" + std::to_string(s);
      sql += "CREATE SCHEMA " + schema + ";";
      for (int t = 0; t < 50; t++) {
        sql += "CREATE TABLE " + schema + ".t" + std::to_string(t) + " (";
        for (int c = 0; c < 10; c++) sql += (c ? ", c" : "c") + std::to_string(c) + " INTEGER";
        sql += ");";
      }
    }
    statements.push_back(sql);
  }
  db::Job *make = db::exec(w.session, statements, nullptr);
  wait_done(make);
  if (!make->error.empty())
    state.SkipWithError(make->error.c_str());
  db::job_destroy(make);
  int64_t columns = 0;
  for (auto _ : state) {
    db::Job *job = db::job_new(w.session, db::catalog_body, nullptr, nullptr);
    db::job_start(job);
    wait_done(job);
    state.PauseTiming();
    columns = 0;
    if (job->catalog)
      for (const auto &d : job->catalog->databases)
        for (const auto &s : d.schemas)
          for (const auto &t : s.tables) columns += t.columns.size();
    db::job_destroy(job);
    state.ResumeTiming();
  }
  state.counters["columns"] = double(columns);
}
BENCHMARK(Catalog_Large)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
