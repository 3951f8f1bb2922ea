// The workbench's first opening with no network, with the product's own engine options (extensions
// installed and loaded on demand, so every kind but the engine's own files has to download one):
// one saved connection of each kind that needs an extension (sqlite, a URL, postgres, mysql,
// bigquery, snowflake) and one credential of each kind (s3, r2, gcs, huggingface). For each: how
// long its job took to fail and the message it keeps; then whether anything starts again by itself
// in the next two seconds; and the window's frames meanwhile (longest and 99th percentile).
//
// The process leaves the network before main (a network namespace of its own, as root), so
// nothing can be fetched; run it under tools/run-dbus so that the credentials' keys are in a
// keyring (without one the credentials say so and only the connections are measured). Without a
// display it runs itself again on a private virtual screen (tools/run-xvfb).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "../frame_times.h"
#include "../virtual_screen.h"
#include "app/commands/commands.h"
#include "app/database/database_attach.h"
#include "app/database/database_store.h"
#include "app/shell/window.h"
#include "gui_fixture.h"
#include "platform/clock.h"
#include "platform/keyring.h"
#include "platform/window.h"
#include "support/temp_dir.h"

namespace {

const char *const CONNECTIONS = R"([
  {"name": "lite", "type": "sqlite", "path": "/nonexistent/app.sqlite"},
  {"name": "web", "type": "duckdb", "path": "https://example.com/data.duckdb", "read_only": true},
  {"name": "pg", "type": "postgres", "host": "db.example.com", "port": 5432, "database": "sales", "user": "ann"},
  {"name": "my", "type": "mysql", "host": "db.example.com", "port": 3306, "database": "sales", "user": "ann"},
  {"name": "bq", "type": "bigquery", "database": "my-project"},
  {"name": "snow", "type": "snowflake", "account": "acme", "user": "ann", "database": "sales", "read_only": true}
])";

const char *const CREDENTIALS = R"([
  {"name": "aws", "type": "s3", "scope": "s3://bucket"},
  {"name": "cf", "type": "r2", "scope": ""},
  {"name": "google", "type": "gcs", "scope": ""},
  {"name": "hf", "type": "huggingface", "scope": ""}
])";

const std::map<std::string, std::string> KEYS = {
    {"aws", R"({"KEY_ID": "AKIAEXAMPLE", "SECRET": "s3cret", "REGION": "eu-west-1"})"},
    {"cf", R"({"KEY_ID": "id", "SECRET": "s3cret", "ACCOUNT_ID": "acct"})"},
    {"google", R"({"KEY_ID": "id", "SECRET": "s3cret"})"},
    {"hf", R"({"TOKEN": "hf_example"})"},
};

void turns_until(app::App_Window *w, const std::function<bool()> &done) {
  fixture::wait_until("frames", [&] {
    platform::stamp_activity(w->platform);
    platform::wake(w->platform);
    app::db_tick();
    return done();
  });
}

// A new window's first frames build fonts and pictures: the measurement starts after them.
void settle(app::App_Window *w) {
  bench::Frame_Times warm;
  bench::time_frames(w, &warm);
  turns_until(w, [&] { return warm.wall.size() >= 10; });
  bench::time_frames(nullptr, nullptr);
}

std::string first_line(const std::string &text) { return text.substr(0, text.find('\n')); }

void Offline_First_Opening(benchmark::State &state) {
  test_support::Temp_Dir dir;
  setenv("HOME", dir.path.c_str(), 1);  // the engine's extension folder lies under HOME
  unsetenv("ORVEX_DATABASE_OPTIONS");   // the product's options
  dir.write("database/connections.json", CONNECTIONS);
  dir.write("database/credentials.json", CREDENTIALS);
  bool keyring = true;
  for (const auto &[name, keys] : KEYS)
    keyring = keyring && platform::keychain_set(platform::CREDENTIALS_SERVICE, name, keys).empty();
  app::db_shared.folder = dir / "database";
  fixture::start();
  app::register_commands();
  app::App_Window *w = app::window_open();
  platform::resume(w->platform);
  fixture::shown(w->platform);
  settle(w);

  bench::Frame_Times times;
  std::map<std::string, double> failed_ms;
  for (auto _ : state) {
    bench::time_frames(w, &times);
    const int64_t start = platform::monotonic_ns();
    app::db_open();
    turns_until(w, [&] {
      const double now = double(platform::monotonic_ns() - start) / 1e6;
      for (const app::Db_Connection *c : app::db_shared.connections)
        if (!c->job && !failed_ms.count("c/" + c->saved.name))
          failed_ms["c/" + c->saved.name] = now;
      for (const app::Db_Credential *c : app::db_shared.credentials)
        if (!c->job && !failed_ms.count("s/" + c->name))
          failed_ms["s/" + c->name] = now;
      return failed_ms.size() == app::db_shared.connections.size() + app::db_shared.credentials.size() &&
             !app::db_engine.catalog_job;
    });
    state.SetIterationTime(double(platform::monotonic_ns() - start) / 1e9);
    // Nothing tries again by itself.
    fixture::observe_for(2000);
    bench::time_frames(nullptr, nullptr);
  }
  int restarted = 0;
  for (const app::Db_Connection *c : app::db_shared.connections) {
    restarted += c->job ? 1 : 0;
    state.counters["ms_" + c->saved.name] = failed_ms["c/" + c->saved.name];
    std::printf("connection %-5s %7.1f ms  %s\n", c->saved.name.c_str(), failed_ms["c/" + c->saved.name],
                first_line(c->error).c_str());
  }
  for (const app::Db_Credential *c : app::db_shared.credentials) {
    restarted += c->job ? 1 : 0;
    state.counters["ms_" + c->name] = failed_ms["s/" + c->name];
    std::printf("credential %-6s %7.1f ms  %s\n", c->name.c_str(), failed_ms["s/" + c->name],
                first_line(c->error).c_str());
  }
  if (!keyring)
    std::printf("(no Secret Service: the credentials could not read their keys)\n");
  state.counters["restarted"] = restarted;
  if (!times.wall.empty())
    state.counters["longest_frame_index"] =
        double(std::max_element(times.wall.begin(), times.wall.end()) - times.wall.begin());
  state.counters["frames"] = double(times.wall.size());
  state.counters["longest_frame_ms"] =
      times.wall.empty() ? 0 : double(*std::max_element(times.wall.begin(), times.wall.end())) / 1e6;
  bench::report_frames(state, times);
  for (const auto &[name, keys] : KEYS) platform::keychain_delete(platform::CREDENTIALS_SERVICE, name);
  app::window_close(w);
}

}  // namespace

BENCHMARK(Offline_First_Opening)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
