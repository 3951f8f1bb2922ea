// The figures the UI scripts print, each from the real program on a fresh fixture with a fresh
// settings folder, beside the reference tool doing the same work in the same run: the theme set as a user setting and applied in the same frame; the
// settings file rewritten from outside until the window shows the new theme, beside inotifywait
// watching the same folder in the same run (the watcher's floor: the time from the kernel's event to
// the window's apply is the difference of the two); the Search view's slowest per-frame update while
// a query is typed, beside ripgrep searching the same fixture for the same texts; the language-server
// walk's latencies beside clangd's own time for the completion request; the source-control scripts'
// gutter diff, push, commit view and commit graph beside git diff, git push, git show and git log
// --graph on the same repository; the database script's run to its results shown beside the same
// statements run and read through the engine's C API in the same process, its cancel to stopped
// beside duckdb_interrupt on the same statement, and the themes script's apply times. On the virtual
// screen the frames are the software renderer's. Without a display the benchmark runs itself again
// on a private virtual screen.
#include <benchmark/benchmark.h>
#include <duckdb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../child.h"
#include "script_fixture.h"
#include "../run_tool.h"
#include "../virtual_screen.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::Child;
using bench::spawn;

using Fixture = bench::Script_Fixture;

// Reads both children's lines until the program ends: each line with the time it arrived.
struct Timed_Line {
  double at;  // seconds since the start
  std::string text;
  bool watcher;
};
std::vector<Timed_Line> read_both(Child program, Child watcher) {
  std::vector<Timed_Line> lines;
  std::string part[2];
  const auto start = Clock::now();
  bool open[2] = {true, watcher.out >= 0};
  while (open[0]) {
    pollfd fds[2] = {{program.out, POLLIN, 0}, {watcher.out, POLLIN, 0}};
    if (poll(fds, open[1] ? 2 : 1, 1000) < 0)
      break;
    for (int i = 0; i < 2; i++) {
      if (!open[i] || !(fds[i].revents & (POLLIN | POLLHUP)))
        continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        open[i] = false;
        continue;
      }
      const double at = std::chrono::duration<double>(Clock::now() - start).count();
      part[i].append(buf, size_t(n));
      for (size_t nl; (nl = part[i].find('\n')) != std::string::npos; part[i].erase(0, nl + 1))
        lines.push_back({at, part[i].substr(0, nl), i == 1});
    }
  }
  int status;
  waitpid(program.pid, &status, 0);
  close(program.out);
  if (watcher.pid > 0) {
    kill(watcher.pid, SIGTERM);
    waitpid(watcher.pid, &status, 0);
    close(watcher.out);
  }
  return lines;
}

void appearance(benchmark::State &state) {
  for (auto _ : state) {
    Fixture f;
    Child watcher = spawn({"inotifywait", "-m", "-q", "-e", "close_write", "--format", "%f", f.config.string()}, {});
    Child program = spawn({ORVEX_BINARY, f.project.string()},
                          {"ORVEX_CONFIG_DIR=" + f.config.string(), "ORVEX_UI_SCRIPT=appearance"});
    std::vector<Timed_Line> lines = read_both(program, watcher);
    double same_frame = -1, applied = -1, applied_at = -1, event_at = -1;
    for (const Timed_Line &l : lines) {
      double ms;
      int frames;
      if (std::sscanf(l.text.c_str(), "saved in orvex: Catppuccin Latte applied in %lf ms", &ms) == 1)
        same_frame = ms;
      if (std::sscanf(l.text.c_str(), "outside edit: applied after %lf ms (%d frames)", &ms, &frames) == 2) {
        applied = ms;
        applied_at = l.at;
      }
      // The last write of settings.json before the apply: the script's own rewrite.
      if (l.watcher && l.text == "settings.json" && (applied_at < 0))
        event_at = l.at;
    }
    if (same_frame < 0 || applied < 0 || event_at < 0) {
      state.SkipWithError("no figures");
      return;
    }
    state.counters["set_applied_ms"] = same_frame;
    state.counters["outside_edit_applied_ms"] = applied;
    // inotifywait saw the write this long after the script made it.
    state.counters["inotifywait_floor_ms"] = applied - (applied_at - event_at) * 1e3;
  }
}

double rg_ms(const fs::path &folder, const char *needle) {
  const auto start = Clock::now();
  bench::run_tool("rg", {"--no-config", "--count-matches", "-F", needle}, folder.string());
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void search(benchmark::State &state) {
  for (auto _ : state) {
    Fixture f;
    Child program =
        spawn({ORVEX_BINARY, f.project.string()}, {"ORVEX_CONFIG_DIR=" + f.config.string(), "ORVEX_UI_SCRIPT=search"});
    std::vector<Timed_Line> lines = read_both(program, {});
    double slowest = -1;
    int hits = -1, files = -1;
    for (const Timed_Line &l : lines) {
      char limit[8];
      std::sscanf(l.text.c_str(), "typed \"return\": %d hits in %d files (limit %7[a-z]), slowest search_update %lf ms",
                  &hits, &files, limit, &slowest);
    }
    if (slowest < 0) {
      state.SkipWithError("no figures");
      return;
    }
    state.counters["hits"] = hits;
    state.counters["slowest_update_ms"] = slowest;
    state.counters["rg_draw_string_ms"] = rg_ms(f.project, "draw_string");
    state.counters["rg_return_ms"] = rg_ms(f.project, "return");
  }
}

// The language-server walk against clangd: each feature's latency as the script prints it, the
// completion list's time from the keystroke beside clangd's own time for the request (the
// difference is the client's share), and the walk's slowest frame.
void lsp(benchmark::State &state) {
  struct Figure {
    const char *format, *counter;
  };
  static const Figure FIGURES[] = {
      {"clangd running after %lf ms", "clangd_running_ms"},
      {"diagnostics after %lf ms:", "diagnostics_after_save_ms"},
      {"signature after %lf ms:", "signature_ms"},
      {"hover after %lf ms", "hover_ms"},
      {"definition: line %*d after %lf ms", "definition_ms"},
      {"references after %lf ms:", "references_ms"},
      {"rename preview after %lf ms:", "rename_preview_ms"},
      {"workspace symbols after %lf ms:", "workspace_symbols_ms"},
      {"saved after %lf ms;", "save_formatted_ms"},
      {"slowest frame %lf ms", "slowest_frame_ms"},
  };
  for (auto _ : state) {
    Fixture f("lsp");
    Child program =
        spawn({ORVEX_BINARY, f.project.string()}, {"ORVEX_CONFIG_DIR=" + f.config.string(), "ORVEX_UI_SCRIPT=lsp"});
    std::vector<Timed_Line> lines = read_both(program, {});
    int found = 0;
    for (const Timed_Line &l : lines) {
      double ms, server;
      int items;
      for (const Figure &figure : FIGURES)
        if (std::sscanf(l.text.c_str(), figure.format, &ms) == 1) {
          state.counters[figure.counter] = ms;
          found++;
        }
      if (std::sscanf(l.text.c_str(), "completion: %d items, shown %lf ms after the keystroke (server %lf ms)", &items,
                      &ms, &server) == 3) {
        state.counters["completion_shown_ms"] = ms;
        state.counters["completion_clangd_ms"] = server;
        state.counters["completion_client_ms"] = ms - server;
        found++;
      }
    }
    if (found != int(std::size(FIGURES)) + 1) {
      state.SkipWithError("the walk did not finish");
      return;
    }
  }
}

// Runs a script to its end: its lines.
std::vector<Timed_Line> run_script(const Fixture &f, const std::string &script) {
  Child program =
      spawn({ORVEX_BINARY, f.project.string()}, {"ORVEX_CONFIG_DIR=" + f.config.string(), "ORVEX_UI_SCRIPT=" + script});
  return read_both(program, {});
}

// Milliseconds of one run of git in the folder (its output discarded).
double git_ms(const fs::path &folder, const std::string &args) {
  const auto start = Clock::now();
  std::string command = "git -C '" + folder.string() + "' " + args + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0)
    return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void git_walk(benchmark::State &state) {
  for (auto _ : state) {
    Fixture f("git");
    double diff = -1, push = -1;
    for (const Timed_Line &l : run_script(f, "git")) {
      const char *at = std::strstr(l.text.c_str(), "(diff ");
      if (l.text.rfind("gutter: ", 0) == 0 && at)
        std::sscanf(at, "(diff %lf ms)", &diff);
      std::sscanf(l.text.c_str(), "push: exit 0 in %lf ms", &push);
    }
    if (diff < 0 || push < 0) {
      state.SkipWithError("no figures");
      return;
    }
    state.counters["gutter_diff_ms"] = diff;
    state.counters["git_diff_ms"] = git_ms(f.project, "diff -U0 -- src/app/history.c");
    state.counters["push_ms"] = push;
    // git pushing one more commit to the same bare repository.
    git_ms(f.project, "-c user.name=b -c user.email=b@example.invalid commit -qam again");
    state.counters["git_push_ms"] = git_ms(f.project, "push -q");
  }
}

void commit_view(benchmark::State &state) {
  for (auto _ : state) {
    Fixture f("commit");
    double first = -1;
    for (const Timed_Line &l : run_script(f, "commit"))
      std::sscanf(l.text.c_str(), "commit: first screen in %lf ms", &first);
    if (first < 0) {
      state.SkipWithError("no figures");
      return;
    }
    state.counters["first_screen_ms"] = first;
    state.counters["git_show_stat_ms"] = git_ms(f.project, "show --stat HEAD");
  }
}

void commit_graph(benchmark::State &state) {
  for (auto _ : state) {
    Fixture f("graph");
    double first = -1, scrolled = -1, slowest = -1;
    int commits = 0, lanes = 0;
    for (const Timed_Line &l : run_script(f, "graph")) {
      std::sscanf(l.text.c_str(), "graph: first page in %lf ms", &first);
      std::sscanf(l.text.c_str(), "graph: %d commits in %d lanes, scrolled in %lf s, slowest frame %lf ms", &commits,
                  &lanes, &scrolled, &slowest);
    }
    if (first < 0 || scrolled < 0) {
      state.SkipWithError("no figures");
      return;
    }
    state.counters["commits"] = commits;
    state.counters["first_page_ms"] = first;
    state.counters["scrolled_s"] = scrolled;
    state.counters["slowest_frame_ms"] = slowest;
    state.counters["git_log_graph_50_ms"] = git_ms(f.project, "log --graph --oneline --all | head -50");
    state.counters["git_log_graph_all_ms"] = git_ms(f.project, "log --graph --oneline --all");
  }
}

// The statements the database script writes and runs, and the one it cancels.
const char *const DATABASE_SCRIPT[] = {
    "CREATE TABLE orders AS SELECT range AS id, 'customer ' || (range % 7) AS customer, "
    "(range * 37 % 1000)::DECIMAL(9, 2) AS total, DATE '2026-01-01' + (range % 300)::INT AS placed, "
    "CASE WHEN range % 11 = 0 THEN NULL ELSE range % 3 = 0 END AS priority FROM range(25000)",
    "CREATE VIEW big_spenders AS SELECT customer, sum(total) AS spent FROM orders GROUP BY ALL",
    "SELECT * FROM orders ORDER BY id",
    "SELECT customer, spent FROM big_spenders ORDER BY spent DESC",
};
const char *const DATABASE_CANCELLED = "SELECT count(*) FROM range(10_000_000_000)";

struct Engine {
  duckdb_database db = nullptr;
  duckdb_connection c = nullptr;
  Engine() {
    duckdb_config config;
    duckdb_create_config(&config);
    duckdb_set_config(config, "autoinstall_known_extensions", "false");
    duckdb_open_ext(nullptr, &db, config, nullptr);
    duckdb_destroy_config(&config);
    duckdb_connect(db, &c);
  }
  ~Engine() {
    duckdb_disconnect(&c);
    duckdb_close(&db);
  }
};

// The script through the C API: each statement run and, like the grid, at most 10,000 rows of
// each result read as text. Milliseconds.
double database_script_capi_ms() {
  Engine e;
  const auto start = Clock::now();
  size_t bytes = 0;
  for (const char *sql : DATABASE_SCRIPT) {
    duckdb_result r;
    duckdb_query(e.c, sql, &r);
    const idx_t rows = std::min<idx_t>(duckdb_row_count(&r), 10000), columns = duckdb_column_count(&r);
    for (idx_t row = 0; row < rows; row++)
      for (idx_t c = 0; c < columns; c++) {
        char *text = duckdb_value_varchar(&r, c, row);
        bytes += text ? std::strlen(text) : 0;
        duckdb_free(text);
      }
    duckdb_destroy_result(&r);
  }
  benchmark::DoNotOptimize(bytes);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The cancelled statement through the C API: interrupted after it ran for `after`, the time from
// duckdb_interrupt until the statement returned. Milliseconds.
double database_interrupt_capi_ms(std::chrono::milliseconds after) {
  Engine e;
  Clock::time_point interrupted;
  std::thread stop([&] {
    std::this_thread::sleep_for(after);
    interrupted = Clock::now();
    duckdb_interrupt(e.c);
  });
  duckdb_result r;
  duckdb_query(e.c, DATABASE_CANCELLED, &r);
  const auto returned = Clock::now();
  duckdb_destroy_result(&r);
  stop.join();
  return std::chrono::duration<double, std::milli>(returned - interrupted).count();
}

void database_walk(benchmark::State &state) {
  for (auto _ : state) {
    Fixture f("database");
    Child program = spawn({ORVEX_BINARY, f.project.string()},
                          {"ORVEX_CONFIG_DIR=" + f.config.string(), "ORVEX_UI_SCRIPT=database",
                           "ORVEX_DATABASE_OPTIONS=autoinstall_known_extensions=false;extension_directory=" +
                               (f.dir / "extensions").string()});
    double run_at = -1, shown_at = -1, cancel = -1;
    for (const Timed_Line &l : read_both(program, {})) {
      if (l.text.rfind("script ", 0) == 0 && l.text.find(" bound to ") != std::string::npos)
        run_at = l.at;
      if (l.text.rfind("ran ", 0) == 0 && shown_at < 0)
        shown_at = l.at;
      std::sscanf(l.text.c_str(), "cancel: cancelled true after %lf ms", &cancel);
    }
    if (run_at < 0 || shown_at < 0 || cancel < 0) {
      state.SkipWithError("no figures");
      return;
    }
    // The script is run in the frame that prints its binding and its results are printed in the
    // frame that first shows them.
    state.counters["run_to_results_ms"] = (shown_at - run_at) * 1e3;
    state.counters["capi_script_ms"] = database_script_capi_ms();
    state.counters["cancel_to_stopped_ms"] = cancel;
    // The script cancels 60 frames into the statement: about a second.
    state.counters["capi_interrupt_ms"] = database_interrupt_capi_ms(std::chrono::milliseconds(1000));
  }
}

// The themes script's apply times, per theme in the theme list's order, and the slowest.
void themes_walk(benchmark::State &state) {
  for (auto _ : state) {
    Fixture f("themes");
    int k = 0;
    double slowest = 0;
    for (const Timed_Line &l : run_script(f, "themes")) {
      const char *at = std::strstr(l.text.c_str(), "\" applied in ");
      double us;
      if (l.text.rfind("theme \"", 0) == 0 && at && std::sscanf(at, "\" applied in %lf", &us) == 1) {
        state.counters["apply_" + std::to_string(k++) + "_us"] = us;
        slowest = std::max(slowest, us);
      }
    }
    if (k < 5) {
      state.SkipWithError("not every theme was applied");
      return;
    }
    state.counters["themes"] = k;
    state.counters["apply_slowest_us"] = slowest;
  }
}
}

BENCHMARK(appearance)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(search)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(lsp)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(git_walk)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(commit_view)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(commit_graph)->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(database_walk)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(themes_walk)->Unit(benchmark::kSecond)->Iterations(3);

int main(int argc, char **argv) {
  if (!bench::ensure_display(argc, argv, ORVEX_SOURCE_DIR))
    return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
