// Splitting a 50 MB generated SQL dump (INSERTs with strings, escape strings, comments and dollar
// bodies) into statements, beside the engine's own splitter (duckdb_extract_statements, a full
// parse) on the same text; both report bytes per second and the statements they found.
#include <benchmark/benchmark.h>
#include <duckdb.h>

#include <random>
#include <string>

#include "db/split.h"

namespace {

const std::string &dump() {
  static const std::string text = [] {
    std::mt19937 rng(50);
    std::string s;
    s.reserve(51u << 20);
    s += "CREATE TABLE items (id INTEGER, name VARCHAR, note VARCHAR, body VARCHAR);\n";
    for (int64_t id = 0; s.size() < (50u << 20); id++) {
      if (id % 100 == 0)
        s += "-- batch " + std::to_string(id / 100) + "; generated\n/* a block; /* nested */ comment */\n";
      s += "INSERT INTO items VALUES (" + std::to_string(id) + ", 'item ''" + std::to_string(rng() % 100000) +
           "''; x', E'line\\nnext\\'s; ok', $body$ select 1; -- not a comment $body$);\n";
    }
    return s;
  }();
  return text;
}

void Split_Orvex(benchmark::State &state) {
  const std::string &text = dump();
  size_t count = 0;
  for (auto _ : state) {
    auto spans = db::split(text);
    count = spans.size();
    benchmark::DoNotOptimize(spans.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["statements"] = double(count);
}

void Split_Engine(benchmark::State &state) {
  const std::string &text = dump();
  duckdb_database db = nullptr;
  duckdb_connection con = nullptr;
  duckdb_open(nullptr, &db);
  duckdb_connect(db, &con);
  size_t count = 0;
  for (auto _ : state) {
    duckdb_extracted_statements extracted = nullptr;
    count = size_t(duckdb_extract_statements(con, text.c_str(), &extracted));
    duckdb_destroy_extracted(&extracted);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["statements"] = double(count);
  duckdb_disconnect(&con);
  duckdb_close(&db);
}

BENCHMARK(Split_Orvex)->Unit(benchmark::kMillisecond);
BENCHMARK(Split_Engine)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
