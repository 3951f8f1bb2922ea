// The database workbench in a real window, beside the engine's bare C interface doing the same
// work in the same process:
// - the first opening with 50 saved engine files: the frames while they attach (longest and 99th
//   percentile, against a frame's 16.7 ms) and the time until every one is attached, beside 50
//   ATTACH statements run in a row on an engine of its own (over copies of the same files);
// - an SQL tab's run to adopted results, for SELECT 42 and for a capped SELECT over a 10M-row table
//   (what the job, its wake-up and the adoption add to the statement: time and frames after the
//   job ended), beside the statement through duckdb_query (the capped one with LIMIT 10001, every
//   value read as text);
// - Cancel to the adopted cancelled run, in frames;
// - the Summary pane's SUMMARIZE of that table and one numeric column's histogram, from the click to
//   the frame that draws the figures, beside the same statements through duckdb_query.
// Without a display it runs itself again on a private virtual screen (tools/run-xvfb).
#include <benchmark/benchmark.h>
#include <duckdb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../frame_times.h"
#include "db_window.h"
#include "../virtual_screen.h"
#include "app/commands/commands.h"
#include "app/database/database_attach.h"
#include "app/database/database_store.h"
#include "app/database/database_summary.h"
#include "app/database/database_tree.h"
#include "app/project/sidebar.h"
#include "app/database/sql_tab.h"
#include "app/documents/open.h"
#include "app/shell/window.h"
#include "db/db.h"
#include "editor/editor.h"
#include "editor/selection.h"
#include "gui_fixture.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "support/temp_dir.h"

namespace {

constexpr int FILES = 50;

test_support::Temp_Dir &dir() {
  static test_support::Temp_Dir d;
  return d;
}

// One engine file with a small table, written through the bare interface.
void make_file(const std::string &path) {
  duckdb_database db = nullptr;
  duckdb_connection con = nullptr;
  duckdb_open(path.c_str(), &db);
  duckdb_connect(db, &con);
  duckdb_result r;
  duckdb_query(con, "CREATE TABLE t AS SELECT range AS id, 'row ' || range AS name FROM range(1000)", &r);
  duckdb_destroy_result(&r);
  duckdb_disconnect(&con);
  duckdb_close(&db);
}

// The saved files (the window attaches them) and copies for the bare engine.
struct Files {
  std::vector<std::string> saved, copies;
  Files() {
    std::string json = "[";
    for (int i = 0; i < FILES; i++) {
      saved.push_back(dir() / ("f" + std::to_string(i) + ".duckdb"));
      copies.push_back(dir() / ("copy" + std::to_string(i) + ".duckdb"));
      make_file(saved.back());
      std::filesystem::copy_file(saved.back(), copies.back());
      json += std::string(i ? "," : "") + "{\"name\": \"f" + std::to_string(i) +
              "\", \"type\": \"duckdb\", \"path\": \"" + saved.back() + "\"}";
    }
    dir().write("database/connections.json", json + "]");
  }
};

const Files &files() {
  static Files f;
  return f;
}

app::App_Window *window() {
  static app::App_Window *w = [] {
    files();
    return db_bench::open_window(dir().path.string());
  }();
  return w;
}

using db_bench::turns_until;

// A new window's first frames build fonts and pictures: the measurement starts after them.
void settle(app::App_Window *w) {
  bench::Frame_Times warm;
  bench::time_frames(w, &warm);
  turns_until(w, [&] {
    platform::wake(w->platform);
    return warm.wall.size() >= 10;
  });
  bench::time_frames(nullptr, nullptr);
}

bool all_attached() {
  if (app::db_shared.connections.size() != size_t(FILES))
    return false;
  for (const app::Db_Connection *c : app::db_shared.connections)
    if (c->job || !c->error.empty() || !app::is_connected(*c))
      return false;
  return !app::db_engine.catalog_job;
}

// Runs once: the workbench opens only once in a process.
void Open_50_Files_Orvex(benchmark::State &state) {
  app::App_Window *w = window();
  settle(w);
  bench::Frame_Times times;
  for (auto _ : state) {
    bench::time_frames(w, &times);
    const int64_t start = platform::monotonic_ns();
    app::db_open();
    state.counters["open_call_ms"] = double(platform::monotonic_ns() - start) / 1e6;
    int64_t jobs_done = 0;
    turns_until(w, [&] {
      platform::wake(w->platform);
      if (!jobs_done && std::none_of(app::db_shared.connections.begin(), app::db_shared.connections.end(),
                                     [](const app::Db_Connection *c) { return c->job; }))
        jobs_done = platform::monotonic_ns();
      return all_attached();
    });
    state.counters["attach_jobs_done_ms"] = double(jobs_done - start) / 1e6;
    state.SetIterationTime(double(platform::monotonic_ns() - start) / 1e9);
    bench::time_frames(nullptr, nullptr);
  }
  bench::report_frames(state, times);
  state.counters["longest_frame_ms"] =
      times.wall.empty() ? 0 : double(*std::max_element(times.wall.begin(), times.wall.end())) / 1e6;
  state.counters["frames"] = double(times.wall.size());
  size_t attached = 0;
  for (const app::Db_Connection *c : app::db_shared.connections) attached += app::is_connected(*c) ? 1 : 0;
  state.counters["attached"] = double(attached);
}

void Attach_50_Files_CApi(benchmark::State &state) {
  const Files &f = files();
  for (auto _ : state) {
    const int64_t start = platform::monotonic_ns();
    duckdb_database db = nullptr;
    duckdb_connection con = nullptr;
    duckdb_open(nullptr, &db);
    duckdb_connect(db, &con);
    for (int i = 0; i < FILES; i++) {
      duckdb_result r;
      const std::string sql = "ATTACH '" + f.copies[size_t(i)] + "' AS c" + std::to_string(i);
      if (duckdb_query(con, sql.c_str(), &r) == DuckDBError)
        state.SkipWithError(duckdb_result_error(&r));
      duckdb_destroy_result(&r);
    }
    state.SetIterationTime(double(platform::monotonic_ns() - start) / 1e9);
    duckdb_disconnect(&con);
    duckdb_close(&db);
  }
}

app::Tab *sql_tab(app::App_Window *w) {
  static app::Tab *tab = [w] {
    const std::string path = dir().write("bench.sql", "SELECT 42;\n");
    app::open_path(w, path, false, {});
    app::Tab *made = nullptr;
    turns_until(w, [&] {
      made = app::active_tab(w);
      return app::is_sql_tab(made);
    });
    return made;
  }();
  return tab;
}

void set_text(app::Tab *tab, const std::string &text) {
  const text::Replacement all{0, editor::text_length(tab->editor), text};
  editor::apply_batch(tab->editor, std::span<const text::Replacement>(&all, 1));
  editor::Selection at{0, 0};
  editor::set_selections(tab->editor, std::span<const editor::Selection>(&at, 1), 0);
}

// Runs the tab's statement; the time from the command to the adoption, and from the job's end (as
// first seen by a loop turn) to the adoption, with the frames drawn in between.
struct Run_Times {
  double total_ms = 0, after_done_ms = 0;
  size_t frames_after_done = 0;
};
Run_Times run_once(app::App_Window *w, app::Tab *tab, const char *command, bench::Frame_Times &times) {
  Run_Times out;
  const int64_t start = platform::monotonic_ns();
  app::run_command(w, command);
  db::Job *job = tab->sql->job;
  int64_t done_at = 0;
  size_t frames_at_done = 0;
  turns_until(w, [&] {
    if (!done_at && job && job->done.load(std::memory_order_acquire)) {
      done_at = platform::monotonic_ns();
      frames_at_done = times.wall.size();
    }
    return !tab->sql->job;
  });
  const int64_t end = platform::monotonic_ns();
  out.total_ms = double(end - start) / 1e6;
  if (done_at) {
    out.after_done_ms = double(end - done_at) / 1e6;
    out.frames_after_done = times.wall.size() - frames_at_done;
  }
  return out;
}

bool big_made = false;
void make_big(app::App_Window *w, app::Tab *tab) {
  if (big_made)
    return;
  bench::Frame_Times ignored;
  set_text(tab,
           "CREATE OR REPLACE TABLE memory.big AS SELECT range AS id, range % 1000 AS k, 'name ' || range AS name, "
           "range * 0.5 AS x, DATE '2020-01-01' + (range % 3650)::INTEGER AS d, range % 2 = 0 AS b "
           "FROM range(10_000_000);");
  run_once(w, tab, "database.runScript", ignored);
  big_made = true;
}

const char *const STATEMENTS[] = {"SELECT 42;", "SELECT * FROM memory.big;"};

void Run_To_Adopted_Orvex(benchmark::State &state) {
  app::App_Window *w = window();
  app::Tab *tab = sql_tab(w);
  if (state.range(0) == 1)
    make_big(w, tab);
  set_text(tab, STATEMENTS[state.range(0)]);
  bench::Frame_Times times;
  bench::time_frames(w, &times);
  std::vector<double> after;
  size_t frames_after = 0;
  for (auto _ : state) {
    const Run_Times r = run_once(w, tab, "database.runStatement", times);
    state.SetIterationTime(r.total_ms / 1e3);
    after.push_back(r.after_done_ms);
    frames_after = std::max(frames_after, r.frames_after_done);
  }
  bench::time_frames(nullptr, nullptr);
  std::sort(after.begin(), after.end());
  state.counters["after_done_median_ms"] = after.empty() ? 0 : after[after.size() / 2];
  state.counters["after_done_max_ms"] = after.empty() ? 0 : after.back();
  state.counters["most_frames_after_done"] = double(frames_after);
  const db::Job *done = tab->sql->done_job;
  state.counters["rows"] = done && !done->results.empty() && done->results.back().result
                               ? double(done->results.back().result->row_count)
                               : 0;
}

void Run_To_Adopted_CApi(benchmark::State &state) {
  duckdb_database db = nullptr;
  duckdb_connection con = nullptr;
  duckdb_open(nullptr, &db);
  duckdb_connect(db, &con);
  duckdb_result r;
  if (state.range(0) == 1) {
    duckdb_query(
        con,
        "CREATE TABLE big AS SELECT range AS id, range % 1000 AS k, 'name ' || range AS name, range * 0.5 AS x, "
        "DATE '2020-01-01' + (range % 3650)::INTEGER AS d, range % 2 = 0 AS b FROM range(10_000_000)",
        &r);
    duckdb_destroy_result(&r);
  }
  const std::string sql = state.range(0) == 1 ? "SELECT * FROM big LIMIT 10001" : "SELECT 42";
  for (auto _ : state) {
    const int64_t start = platform::monotonic_ns();
    duckdb_query(con, sql.c_str(), &r);
    const idx_t rows = std::min<idx_t>(duckdb_row_count(&r), 10000), columns = duckdb_column_count(&r);
    size_t bytes = 0;
    for (idx_t row = 0; row < rows; row++)
      for (idx_t c = 0; c < columns; c++) {
        char *text = duckdb_value_varchar(&r, c, row);
        bytes += text ? std::strlen(text) : 0;
        duckdb_free(text);
      }
    duckdb_destroy_result(&r);
    benchmark::DoNotOptimize(bytes);
    state.SetIterationTime(double(platform::monotonic_ns() - start) / 1e9);
  }
  duckdb_disconnect(&con);
  duckdb_close(&db);
}

// Cancel while a long statement runs: the frames from the command to the adopted cancelled run.
void Cancel_To_Cancelled_Orvex(benchmark::State &state) {
  app::App_Window *w = window();
  app::Tab *tab = sql_tab(w);
  set_text(tab, "SELECT count(*) FROM range(10_000_000_000);");
  bench::Frame_Times times;
  bench::time_frames(w, &times);
  size_t most = 0;
  bool cancelled = true;
  for (auto _ : state) {
    app::run_command(w, "database.runStatement");
    db::Job *job = tab->sql->job;
    turns_until(w, [&] { return job->current.load() == 0; });
    const size_t before = times.wall.size();
    const int64_t start = platform::monotonic_ns();
    app::run_command(w, "database.cancel");
    turns_until(w, [&] { return !tab->sql->job; });
    state.SetIterationTime(double(platform::monotonic_ns() - start) / 1e9);
    most = std::max(most, times.wall.size() - before);
    const db::Job *done = tab->sql->done_job;
    const bool this_one = done && !done->results.empty() && done->results.back().interrupted;
    if (!this_one)
      state.SkipWithError(("not adopted as cancelled: " +
                           (done ? (done->results.empty() ? done->error : done->results.back().error) : "no run"))
                              .c_str());
    cancelled = cancelled && this_one;
  }
  bench::time_frames(nullptr, nullptr);
  state.counters["most_frames"] = double(most);
}

// The Summary pane over the 10M-row table: SUMMARIZE (range 0) or the histogram of column x
// (range 1), from the request to the first frame drawn after the figures were adopted.
void Summary_Orvex(benchmark::State &state) {
  app::App_Window *w = window();
  make_big(w, sql_tab(w));
  app::select_view(w, app::Sidebar_View::Database);
  app::Db_Row row;
  row.kind = app::Db_Row_Kind::Table;
  row.database = "memory";
  row.schema = "main";
  row.table = "big";
  bench::Frame_Times times;
  bench::time_frames(w, &times);
  for (auto _ : state) {
    app::Db_Summary &s = app::db_summary(w);
    const int64_t start = platform::monotonic_ns();
    if (state.range(0) == 0) {
      s.name.clear();  // the same table again would do nothing
      app::db_summary_show(w, row);
    } else {
      s.details[3] = app::Summary_Detail();
      s.details[3].open = true;
      app::summary_next(w, s);
    }
    turns_until(w, [&] {
      platform::wake(w->platform);
      return !s.start && !s.job;
    });
    const size_t drawn = times.wall.size();
    turns_until(w, [&] {
      platform::wake(w->platform);
      return times.wall.size() > drawn;
    });
    state.SetIterationTime(double(platform::monotonic_ns() - start) / 1e9);
    if (state.range(0) == 0 && s.columns.size() != 6)
      state.SkipWithError(("SUMMARIZE gave no columns: " + s.error).c_str());
    if (state.range(0) == 1 && s.details[3].state != 2)
      state.SkipWithError(("the histogram failed: " + s.details[3].error).c_str());
  }
  bench::time_frames(nullptr, nullptr);
  state.counters["longest_frame_ms"] =
      times.wall.empty() ? 0 : double(*std::max_element(times.wall.begin(), times.wall.end())) / 1e6;
  bench::report_frames(state, times);
}

void Summary_CApi(benchmark::State &state) {
  duckdb_database db = nullptr;
  duckdb_connection con = nullptr;
  duckdb_open(nullptr, &db);
  duckdb_connect(db, &con);
  duckdb_result r;
  duckdb_query(con,
               "CREATE TABLE big AS SELECT range AS id, range % 1000 AS k, 'name ' || range AS name, range * 0.5 AS x, "
               "DATE '2020-01-01' + (range % 3650)::INTEGER AS d, range % 2 = 0 AS b FROM range(10_000_000)",
               &r);
  duckdb_destroy_result(&r);
  const std::vector<std::string> statements =
      state.range(0) == 0
          ? std::vector<std::string>{"SUMMARIZE big"}
          : std::vector<std::string>{
                "SELECT approx_quantile(\"x\"::DOUBLE, 0.05), approx_quantile(\"x\"::DOUBLE, 0.95), min(\"x\"::DOUBLE) "
                "FROM big",
                "SELECT unnest(map_keys(h))::DOUBLE AS upper, unnest(map_values(h)) AS n FROM (SELECT histogram(\"x\", "
                "(SELECT equi_width_bins(min(\"x\"), max(\"x\"), 30, true) FROM big)) AS h FROM big)"};
  for (auto _ : state) {
    const int64_t start = platform::monotonic_ns();
    for (const std::string &sql : statements) {
      duckdb_query(con, sql.c_str(), &r);
      const idx_t rows = duckdb_row_count(&r), columns = duckdb_column_count(&r);
      for (idx_t row = 0; row < rows; row++)
        for (idx_t c = 0; c < columns; c++) duckdb_free(duckdb_value_varchar(&r, c, row));
      duckdb_destroy_result(&r);
    }
    state.SetIterationTime(double(platform::monotonic_ns() - start) / 1e9);
  }
  duckdb_disconnect(&con);
  duckdb_close(&db);
}

}  // namespace

// The opening first: the workbench opens once per process.
BENCHMARK(Open_50_Files_Orvex)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(Attach_50_Files_CApi)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(Run_To_Adopted_Orvex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(Run_To_Adopted_CApi)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(Cancel_To_Cancelled_Orvex)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(Summary_Orvex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(Summary_CApi)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
