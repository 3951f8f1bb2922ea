// Source control over a day's work in a real window (needs a display: run under tools/run-xvfb),
// each beside git in the same run:
// - a repository of 4,800 files, 200 of them rewritten: from the writes until the Source Control
//   view has drawn a frame listing the 200 changes (the watcher, the status run, the marks and
//   the rows), beside `git status --porcelain=v2` as the view runs it;
// - 2,000 changed files of another 4,800: Stage All from the command until the view has drawn the
//   2,000 staged rows, beside `git add -A` and beside the command Stage All runs;
// - an 80,000-commit graph under a fast wheel (five notches a frame) down to 1,000 rows: the
//   longest stretch in which the wheel asked for rows not loaded yet, against the load of one page
//   in the window and one page's `git log` alone at that depth, and the frames whose rows did not
//   fill the view; then the same with the commit-graph file git's maintenance writes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/commands/commands.h"
#include "app/git/graph_view.h"
#include "app/git/scm_view.h"
#include "app/project/folder_open.h"
#include "app/shell/frame.h"
#include "app/shell/window.h"
#include "git/git_fixture.h"
#include "git/history.h"
#include "git/runner.h"
#include "git/status.h"
#include "gui_fixture.h"
#include "merged_history.h"
#include "platform/clock.h"
#include "platform/window.h"

namespace {

namespace fs = std::filesystem;
using git_fixture::Home;

Home &home() {
  static Home h;
  return h;
}

// 4,800 files in 48 folders, committed.
std::string files_repo(const std::string &name) {
  const std::string root = home().dir / name;
  for (int d = 0; d < 48; d++) {
    const std::string folder = root + "/src/d" + std::to_string(d);
    fs::create_directories(folder);
    for (int f = 0; f < 100; f++) std::ofstream(folder + "/file" + std::to_string(f) + ".c") << "int x;\n";
  }
  Home::sh(root, "git init -q && git add -A && git commit -q -m files");
  return root;
}

// Rewrites the first `count` files (two of every folder's hundred before the next folder's).
void rewrite(const std::string &root, int count, const std::string &text) {
  for (int i = 0; i < count; i++) {
    const int d = i % 48, f = i / 48;
    std::ofstream(root + "/src/d" + std::to_string(d) + "/file" + std::to_string(f) + ".c") << text;
  }
}

app::App_Window *window() {
  static app::App_Window *w = [] {
    fixture::start();
    app::register_commands();
    app::App_Window *made = app::window_open();
    platform::resume(made->platform);
    fixture::shown(made->platform);
    made->open_wait = 60'000'000'000;
    return made;
  }();
  return w;
}

bool wait(app::App_Window *w, const std::string &what, const std::function<bool()> &condition) {
  return fixture::wait_until(what, [&] {
    platform::stamp_activity(w->platform);
    platform::wake(w->platform);
    return condition();
  });
}

// The window's folder is `root`, its status adopted and the Source Control view shown.
void show(app::App_Window *w, const std::string &root) {
  if (w->folder != root) {
    app::open_folder(w, root, {});
    wait(w, "the folder's status", [&] { return w->git.repo && w->git.repo->root == root && w->git.status; });
  }
  app::run_command(w, "workbench.view.scm");
}

// The view's rows are `staged` and `changed`, no operation runs, and a frame was drawn after that
// was first seen.
bool rows_drawn(app::App_Window *w, size_t staged, size_t changed, uint64_t &seen_at) {
  const app::Scm_Rows &rows = app::scm_rows(w);
  if (w->git.operation || rows.groups[1].size() != staged || rows.groups[2].size() != changed) {
    seen_at = 0;
    return false;
  }
  if (seen_at == 0)
    seen_at = w->platform->frames;
  return w->platform->frames > seen_at;
}

bool have_display(benchmark::State &state) {
  if (std::getenv("DISPLAY"))
    return true;
  state.SkipWithError("no display: run under tools/run-xvfb");
  return false;
}

const std::string &refresh_repo() {
  static const std::string root = files_repo("refresh");
  return root;
}

void BM_Scm_View_Shows_200_Changes_Of_4800(benchmark::State &state) {
  if (!have_display(state))
    return;
  app::App_Window *w = window();
  const std::string &root = refresh_repo();
  show(w, root);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Home::sh(root, "git checkout -q -- .");
    uint64_t seen = 0;
    wait(w, "a clean list", [&] { return rows_drawn(w, 0, 0, seen); });
    state.ResumeTiming();
    rewrite(root, 200, "int y" + std::to_string(round++) + ";\n");
    seen = 0;
    wait(w, "200 changes listed", [&] { return rows_drawn(w, 0, 200, seen); });
  }
}
BENCHMARK(BM_Scm_View_Shows_200_Changes_Of_4800)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_Git_Status_200_Changes_Of_4800(benchmark::State &state) {
  const std::string &root = refresh_repo();
  rewrite(root, 200, "int z;\n");
  git::Runner *runner = git::runner_create();
  const std::vector<std::string> args(std::begin(git::STATUS_ARGS), std::end(git::STATUS_ARGS));
  for (auto _ : state) git_fixture::run_git_quietly(*runner, root, args);
  git::runner_destroy(runner);
  Home::sh(root, "git checkout -q -- .");
}
BENCHMARK(BM_Git_Status_200_Changes_Of_4800)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

const std::string &stage_repo() {
  static const std::string root = [] {
    std::string r = files_repo("stage");
    rewrite(r, 2000, "int changed;\n");
    return r;
  }();
  return root;
}

void BM_Scm_Stage_All_2000_Of_4800(benchmark::State &state) {
  if (!have_display(state))
    return;
  app::App_Window *w = window();
  const std::string &root = stage_repo();
  show(w, root);
  for (auto _ : state) {
    state.PauseTiming();
    Home::sh(root, "git reset -q");
    uint64_t seen = 0;
    wait(w, "2,000 unstaged changes", [&] { return rows_drawn(w, 0, 2000, seen); });
    state.ResumeTiming();
    app::run_command(w, "git.stageAll");
    seen = 0;
    wait(w, "2,000 staged changes", [&] { return rows_drawn(w, 2000, 0, seen); });
  }
}
BENCHMARK(BM_Scm_Stage_All_2000_Of_4800)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void git_stage(benchmark::State &state, const std::vector<std::string> &args) {
  const std::string &root = stage_repo();
  git::Runner *runner = git::runner_create();
  for (auto _ : state) {
    state.PauseTiming();
    Home::sh(root, "git reset -q");
    state.ResumeTiming();
    git_fixture::run_git_quietly(*runner, root, args);
  }
  git::runner_destroy(runner);
  Home::sh(root, "git reset -q");
}

void BM_Git_Add_All_2000_Of_4800(benchmark::State &state) { git_stage(state, {"add", "-A"}); }
BENCHMARK(BM_Git_Add_All_2000_Of_4800)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The command Stage All runs: every changed path named.
void BM_Git_Add_2000_Paths_Of_4800(benchmark::State &state) {
  std::vector<std::string> args = {"--literal-pathspecs", "add", "-A", "--"};
  for (int i = 0; i < 2000; i++)
    args.push_back("src/d" + std::to_string(i % 48) + "/file" + std::to_string(i / 48) + ".c");
  git_stage(state, args);
}
BENCHMARK(BM_Git_Add_2000_Paths_Of_4800)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// 80,000 commits of four branches merged into one another now and then.
constexpr int GRAPH_COMMITS = 80000;
const std::string &graph_repo() {
  static const std::string root = bench::merged_history(home().dir.path.string(), "graph", GRAPH_COMMITS);
  return root;
}

// What the frames saw while the wheel turned.
struct Wheel_Watch {
  app::App_Window *w = nullptr;
  float asked = 0;           // where the wheel asked the graph to be this frame
  int64_t stuck_since = -1;  // the first frame the wheel was held back since rows last arrived
  size_t rows_before = 0;
  std::vector<int64_t> stalls;  // ns the wheel was held back before rows arrived
  std::vector<int64_t> pages;   // ns from a page's request to its rows
  int64_t page_started = -1;
  int64_t empty_frames = 0;  // frames whose rows did not fill the area
};
Wheel_Watch *watch = nullptr;

void wheel_trace(app::App_Window *w, app::Frame_Step step) {
  if (!watch || w != watch->w)
    return;
  app::Graph_View &g = app::graph_of(w);
  const int64_t now = platform::monotonic_ns();
  if (step == app::Frame_Step::Look) {
    // Five wheel notches of three rows each.
    watch->asked = g.scroll + 5 * 3 * app::GRAPH_ROW;
    g.scroll = watch->asked;
    return;
  }
  if (step != app::Frame_Step::Title)
    return;
  if (g.rows.size() > watch->rows_before) {
    if (watch->stuck_since >= 0)
      watch->stalls.push_back(now - watch->stuck_since);
    if (watch->page_started >= 0)
      watch->pages.push_back(now - watch->page_started);
    watch->stuck_since = -1;
    watch->page_started = -1;
    watch->rows_before = g.rows.size();
  }
  if (g.history && watch->page_started < 0)
    watch->page_started = now;
  if (g.scroll < watch->asked - 0.5f && watch->stuck_since < 0)
    watch->stuck_since = now;
  const float shown = float(g.rows.size()) * app::GRAPH_ROW - g.scroll;
  if (!g.complete && shown < g.area[3] - 0.5f)
    watch->empty_frames++;
}

double median(std::vector<int64_t> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : double(v[v.size() / 2]) / 1e6;
}
double longest(const std::vector<int64_t> &v) {
  return v.empty() ? 0 : double(*std::max_element(v.begin(), v.end())) / 1e6;
}

constexpr size_t WHEEL_ROWS = 1000;

void wheel(benchmark::State &state) {
  if (!have_display(state))
    return;
  app::App_Window *w = window();
  const std::string &root = graph_repo();
  app::graph_of(w).height = 600;
  show(w, root);
  app::Graph_View &g = app::graph_of(w);
  Wheel_Watch seen;
  for (auto _ : state) {
    state.PauseTiming();
    app::graph_reset(g);
    g.scroll = 0;
    wait(w, "the first page", [&] { return g.rows.size() >= 50 && !g.history; });
    state.ResumeTiming();
    seen = Wheel_Watch{};
    seen.w = w;
    seen.rows_before = g.rows.size();
    watch = &seen;
    app::frame_trace = wheel_trace;
    wait(w, "1,000 rows under the wheel", [&] { return g.rows.size() >= WHEEL_ROWS; });
    app::frame_trace = nullptr;
    watch = nullptr;
  }
  state.counters["rows"] = double(g.rows.size());
  state.counters["longest_stall_ms"] = longest(seen.stalls);
  state.counters["median_stall_ms"] = median(seen.stalls);
  state.counters["median_page_ms"] = median(seen.pages);
  state.counters["longest_page_ms"] = longest(seen.pages);
  state.counters["empty_frames"] = double(seen.empty_frames);
}

// One page's git log alone at the depth the wheel reached.
void log_page(benchmark::State &state) {
  const std::string &root = graph_repo();
  git::Runner *runner = git::runner_create();
  const std::vector<std::string> args = git::history_args(false, {"HEAD"}, int64_t(WHEEL_ROWS));
  for (auto _ : state) git_fixture::run_git_quietly(*runner, root, args);
  git::runner_destroy(runner);
}

void BM_Graph_Fast_Wheel_80000(benchmark::State &state) { wheel(state); }
BENCHMARK(BM_Graph_Fast_Wheel_80000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_Git_Log_Page_At_1000_Of_80000(benchmark::State &state) { log_page(state); }
BENCHMARK(BM_Git_Log_Page_At_1000_Of_80000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same once the repository has a commit-graph file (git gc and git maintenance write one):
// git's topological order then needs no walk of the whole history for every page.
void BM_Graph_Fast_Wheel_80000_With_Commit_Graph(benchmark::State &state) {
  Home::sh(graph_repo(), "git commit-graph write --reachable");
  wheel(state);
}
BENCHMARK(BM_Graph_Fast_Wheel_80000_With_Commit_Graph)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_Git_Log_Page_At_1000_Of_80000_With_Commit_Graph(benchmark::State &state) { log_page(state); }
BENCHMARK(BM_Git_Log_Page_At_1000_Of_80000_With_Commit_Graph)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}

BENCHMARK_MAIN();
