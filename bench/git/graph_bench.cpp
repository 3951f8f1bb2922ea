// The commit graph's lanes beside git's own graph:
// - 100,000 commits of four branches merged into one another, laid out page by page (every page's
//   rows copied into the graph's arena and placed lane by lane) beside `git log --graph
//   --topo-order --format=%H` of the same revisions with its output on /dev/null;
// - one 50-row page at depth 50,000 through the history job and laid out behind 50,000 rows,
//   beside the same `git log` command line alone;
// - a real window's frame while the 100,000-row graph scrolls a wheel notch (66 pixels) a frame,
//   beside the frame with the graph folded (needs a display: run under tools/run-xvfb).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "../frame_times.h"
#include "merged_history.h"
#include "app/commands/commands.h"
#include "app/git/graph_view.h"
#include "app/project/folder_open.h"
#include "app/shell/frame.h"
#include "app/shell/window.h"
#include "git/git_fixture.h"
#include "git/status.h"
#include "gui_fixture.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "git/history.h"
#include "git/job.h"

namespace {

using git_fixture::Home;

constexpr int COMMITS = 100000;

struct Graph_Repo {
  Home home;
  std::string root;
  git::Runner *runner = nullptr;
  git::Repo *repo = nullptr;
  std::string output;  // `git log` of the whole history in the pages' format
  std::vector<git::History_Page> pages;

  Graph_Repo() {
    root = bench::merged_history(home.dir.path.string(), "graph", COMMITS);
    runner = git::runner_create();
    repo = git::repo_open(root, runner);
    std::vector<std::string> args = git::history_args(true, {"HEAD"}, 0);
    args.erase(std::find_if(args.begin(), args.end(), [](const std::string &a) { return a.starts_with("-n"); }));
    std::string line = "git";
    for (const std::string &a : args) {
      line += ' ';
      git::write_shell_word(line, a);
    }
    output = Home::out(root, line);
    git::History_Page all = git::parse_history(output);
    for (size_t at = 0; at < all.rows.size(); at += size_t(git::HISTORY_PAGE)) {
      git::History_Page page;
      const size_t end = std::min(all.rows.size(), at + size_t(git::HISTORY_PAGE));
      page.rows.assign(all.rows.begin() + long(at), all.rows.begin() + long(end));
      page.records = int64_t(page.rows.size());
      pages.push_back(std::move(page));
    }
  }
};

Graph_Repo &graph_repo() {
  static Graph_Repo r;
  return r;
}

// Every page of the history adopted into a graph as the frames would.
void adopt_pages(app::Graph_View &g, const std::vector<git::History_Page> &pages, size_t count) {
  git::Job job;
  for (size_t p = 0; p < count && p < pages.size(); p++) {
    job.history = const_cast<git::History_Page *>(&pages[p]);
    app::graph_adopt(g, job, "origin/main");
  }
  job.history = nullptr;
}

void BM_Graph_Lanes_100000_By_Pages(benchmark::State &state) {
  Graph_Repo &r = graph_repo();
  size_t lanes = 0, rows = 0;
  for (auto _ : state) {
    app::Graph_View g;
    adopt_pages(g, r.pages, r.pages.size());
    rows = g.rows.size();
    lanes = g.layout.lanes.size();
    app::graph_reset(g);
  }
  state.counters["rows"] = double(rows);
  state.counters["lanes"] = double(lanes);
}
BENCHMARK(BM_Graph_Lanes_100000_By_Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Git_Log_Graph_100000_DevNull(benchmark::State &state) {
  Graph_Repo &r = graph_repo();
  for (auto _ : state)
    git_fixture::run_git_quietly(
        *r.runner, r.root,
        {"log", "--graph", "--topo-order", "--format=%H", "--branches", "--remotes", "--tags", "HEAD", "--"});
}
BENCHMARK(BM_Git_Log_Graph_100000_DevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Graph_Page_At_50000(benchmark::State &state) {
  Graph_Repo &r = graph_repo();
  app::Graph_View g;
  adopt_pages(g, r.pages, 1000);
  const size_t depth = g.rows.size();
  const app::Graph_Lanes saved = g.layout;
  for (auto _ : state) {
    git::Job *job = git::history_start(r.repo, true, {"HEAD"}, int64_t(depth), nullptr, nullptr);
    while (!job->done.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    app::graph_adopt(g, *job, "origin/main");
    git::job_destroy(job);
    state.PauseTiming();
    // Back to the same depth for the next round.
    g.rows.resize(depth);
    g.layout = saved;
    state.ResumeTiming();
  }
  state.counters["depth"] = double(depth);
  app::graph_reset(g);
}
BENCHMARK(BM_Graph_Page_At_50000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Git_Log_Page_At_50000_DevNull(benchmark::State &state) {
  Graph_Repo &r = graph_repo();
  const std::vector<std::string> args = git::history_args(true, {"HEAD"}, 50000);
  for (auto _ : state) git_fixture::run_git_quietly(*r.runner, r.root, args);
}
BENCHMARK(BM_Git_Log_Page_At_50000_DevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

app::App_Window *graph_window() {
  static app::App_Window *w = [] {
    Graph_Repo &r = graph_repo();
    fixture::start();
    app::register_commands();
    app::App_Window *made = app::window_open();
    platform::resume(made->platform);
    fixture::shown(made->platform);
    made->open_wait = 60'000'000'000;
    app::graph_of(made).mode = app::Graph_Mode::All;
    app::graph_of(made).height = 600;
    app::open_folder(made, r.root, {});
    fixture::wait_until("the status", [&] {
      platform::stamp_activity(made->platform);
      platform::wake(made->platform);
      return made->git.status != nullptr;
    });
    app::run_command(made, "workbench.view.scm");
    // The whole history adopted at once, as if every page had been scrolled to.
    app::Graph_View &g = app::graph_of(made);
    fixture::wait_until("the first page", [&] {
      platform::stamp_activity(made->platform);
      platform::wake(made->platform);
      return !g.rows.empty() && !g.history;
    });
    app::graph_reset(g);
    g.key = app::graph_key(g, made->git.status);
    adopt_pages(g, r.pages, r.pages.size());
    g.complete = true;
    return made;
  }();
  return w;
}

void frames(benchmark::State &state, bool folded) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display: run under tools/run-xvfb");
    return;
  }
  app::App_Window *w = graph_window();
  app::Graph_View &g = app::graph_of(w);
  g.collapsed = folded;
  bench::Frame_Times times;
  bench::time_frames(w, &times);
  for (auto _ : state) {
    g.scroll = g.scroll + 66 > float(g.rows.size()) * app::GRAPH_ROW - 600 ? 0 : g.scroll + 66;
    const size_t before = times.wall.size();
    fixture::wait_until("a frame", [&] {
      platform::stamp_activity(w->platform);
      platform::wake(w->platform);
      return times.wall.size() > before;
    });
  }
  bench::time_frames(nullptr, nullptr);
  state.counters["rows"] = double(g.rows.size());
  bench::report_frames(state, times);
}

void BM_Graph_Frame_Scrolling_100000(benchmark::State &state) { frames(state, false); }
BENCHMARK(BM_Graph_Frame_Scrolling_100000)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_Graph_Frame_Folded(benchmark::State &state) { frames(state, true); }
BENCHMARK(BM_Graph_Frame_Folded)->Unit(benchmark::kMillisecond)->Iterations(200);

}

BENCHMARK_MAIN();
