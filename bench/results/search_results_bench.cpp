// What a project search's results cost once found, beside the command-line tools that do the same:
// - a search-result tab's document rebuilt for 20,000 hits in 2,000 files with one context line
//   (every file's lines read near its hits, the text, colours and links built), beside
//   `rg --no-config --heading -n -C1`, which searches the same files and prints the same lines;
// - Replace All of those 20,000 hits in the 2,000 closed files (each found again, replaced and
//   written atomically, on the rewrite's thread), beside `perl -pi -e 's/foo/bar/g'` over them.
// - the Search view from Enter to its count over 100,000 files (one in a hundred holding the word),
//   beside `rg --count-matches -F` over the same folder (its own walk);
// - the longest update of the Search view (results taken and merged, the tree's rows built) while
//   20,000 files of one hit each arrive, beside the mean update.
// The files are made once under build/release/bench-data/results/.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../run_tool.h"
#include "app/project/project_paths.h"
#include "app/search/replace_files.h"
#include "app/search/results_tree.h"
#include "app/search/search_tab.h"
#include "app/workspace/workspace.h"
#include "config/layers.h"
#include "live_project.h"

namespace {

namespace fs = std::filesystem;

constexpr int FILES = 2000, HITS_PER_FILE = 10, LINES = 100;

std::string data_folder() { return std::string(ORVEX_BUILD_DIR) + "/bench-data/results"; }

// 2,000 files in 20 folders, each of 100 lines with ten "foo" on lines picked at random (some next
// to each other, so that runs of context lines join).
const std::string &template_tree() {
  static const std::string root = [] {
    const std::string r = data_folder() + "/tree";
    if (fs::exists(r + "/.complete"))
      return r;
    fs::remove_all(r);
    std::mt19937 rng(60);
    const char *words[] = {"alpha", "beta", "gamma", "delta", "value", "index", "count", "render", "frame"};
    for (int f = 0; f < FILES; f++) {
      const std::string folder = r + "/d" + std::to_string(f % 20);
      fs::create_directories(folder);
      std::vector<bool> hit(LINES, false);
      for (int placed = 0; placed < HITS_PER_FILE;) {
        const size_t at = rng() % LINES;
        if (!hit[at])
          hit[at] = true, placed++;
      }
      std::string text;
      for (int l = 0; l < LINES; l++) {
        for (int w = 0, n = 3 + int(rng() % 8); w < n; w++) text += std::string(words[rng() % std::size(words)]) + " ";
        if (hit[size_t(l)])
          text += "foo(" + std::to_string(l) + ");";
        text += "\n";
      }
      std::ofstream(folder + "/f" + std::to_string(f) + ".txt", std::ios::binary) << text;
    }
    std::ofstream(r + "/.complete") << "made\n";
    return r;
  }();
  return root;
}

// A folder searched for "foo" as the window's Search view would.
struct Searched {
  project_test::Live_Project lp;
  app::Workspace ws;
  app::Project_Paths *paths = nullptr;
  app::Search_Host host;
  app::Search_View view;
  explicit Searched(const std::string &root) : lp(root) {
    config::load_defaults();
    app::workspace_init(ws);
    lp.crawl_done();
    paths = app::build_paths(*lp.p);
    host.root = root;
    host.project = lp.p;
    host.paths = paths;
    host.workspace = &ws;
    std::strcpy(view.inputs.query, "foo");
    view.inputs.submitted = true;
    do app::search_state_update(host, view, 0);
    while (!(view.done && !view.search));
  }
  ~Searched() {
    app::search_destroy(view);
    app::paths_release(paths);
    app::workspace_destroy(ws);
  }
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void tab_rebuild(benchmark::State &state) {
  Searched s(template_tree());
  app::Search_Tab tab;
  std::memcpy(tab.view.inputs.query, "foo", 4);
  tab.view.inputs.context_shown = true;
  tab.view.files = s.view.files;
  tab.view.hit_count = s.view.hit_count;
  tab.view.done = true;
  app::Results_Host host;
  host.workspace = &s.ws;
  host.has_folder = true;
  int64_t generation = 1;
  for (auto _ : state) {
    // A new search's first build: every file's lines read again.
    tab.view.started_at = ++generation;
    bool again = false;
    app::search_tab_update(tab, host, generation, again);
    benchmark::DoNotOptimize(tab.document.text.data());
  }
  state.counters["hits"] = double(tab.view.hit_count);
  state.counters["files"] = double(tab.view.files.size());
  state.counters["lines"] = double(tab.document.targets.size());
  app::search_tab_destroy(tab);
}

void rg_context(benchmark::State &state) {
  const std::string root = template_tree();
  size_t lines = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string out = bench::run_tool("rg", {"--no-config", "--heading", "-n", "-C1", "-e", "foo"}, root);
    state.SetIterationTime(seconds_since(t0));
    lines = size_t(std::count(out.begin(), out.end(), '\n'));
  }
  state.counters["lines"] = double(lines);
}

// A fresh copy of the files for each run: they are rewritten.
std::string fresh_copy() {
  const std::string copy = data_folder() + "/work";
  fs::remove_all(copy);
  fs::copy(template_tree(), copy, fs::copy_options::recursive);
  return copy;
}

void replace_all_closed(benchmark::State &state) {
  int64_t replaced = 0;
  for (auto _ : state) {
    Searched s(fresh_copy());
    std::memcpy(s.view.inputs.replace, "bar", 4);
    const int64_t hits = s.view.hit_count;
    const auto t0 = std::chrono::steady_clock::now();
    app::replace_all(&s.ws, s.view);
    while (app::replace_progress(s.view).running) {
      app::replace_job_update(s.view);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    app::replace_job_update(s.view);
    state.SetIterationTime(seconds_since(t0));
    replaced = hits;
  }
  state.counters["hits"] = double(replaced);
}

void perl_in_place(benchmark::State &state) {
  for (auto _ : state) {
    const std::string copy = fresh_copy();
    std::vector<std::string> args = {"-pi", "-e", "s/foo/bar/g"};
    for (const auto &e : fs::recursive_directory_iterator(copy))
      if (e.is_regular_file())
        args.push_back(e.path().string());
    const std::string last = args.back();
    args.pop_back();
    const auto t0 = std::chrono::steady_clock::now();
    bench::run_tool("perl", args, last);
    state.SetIterationTime(seconds_since(t0));
  }
}

// `files` files in folders of 100, each a few lines of words; `word` on a line of every
// `every`-th file.
std::string word_tree(const std::string &name, int files, int every, const char *word) {
  const std::string r = data_folder() + "/" + name;
  if (fs::exists(r + "/.complete"))
    return r;
  fs::remove_all(r);
  std::mt19937 rng(58);
  const char *words[] = {"alpha", "beta", "gamma", "delta", "value", "index", "count", "render", "frame"};
  for (int f = 0; f < files; f++) {
    const std::string folder = r + "/d" + std::to_string(f / 100);
    if (f % 100 == 0)
      fs::create_directories(folder);
    std::string text;
    for (int l = 0, n = 10 + int(rng() % 40); l < n; l++) {
      for (int w = 0, k = 3 + int(rng() % 8); w < k; w++) text += std::string(words[rng() % std::size(words)]) + " ";
      if (f % every == 0 && l == n / 2)
        text += word;
      text += "\n";
    }
    std::ofstream(folder + "/f" + std::to_string(f) + ".c", std::ios::binary) << text;
  }
  std::ofstream(r + "/.complete") << "made\n";
  return r;
}

void view_enter_to_count(benchmark::State &state) {
  const std::string root = word_tree("many", 100000, 100, "needle_rare");
  Searched s(root);
  for (auto _ : state) {
    std::strcpy(s.view.inputs.query, "needle_rare");
    const auto t0 = std::chrono::steady_clock::now();
    s.view.inputs.submitted = true;
    app::search_state_update(s.host, s.view, 0);
    while (!(s.view.done && !s.view.search)) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      app::search_state_update(s.host, s.view, 0);
    }
    state.SetIterationTime(seconds_since(t0));
  }
  state.counters["files"] = double(s.view.files.size());
  state.counters["hits"] = double(s.view.hit_count);
}

void rg_count(benchmark::State &state) {
  const std::string root = word_tree("many", 100000, 100, "needle_rare");
  size_t files = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::string out = bench::run_tool("rg", {"--no-config", "--count-matches", "-F", "-e", "needle_rare"}, root);
    state.SetIterationTime(seconds_since(t0));
    files = size_t(std::count(out.begin(), out.end(), '\n'));
  }
  state.counters["files"] = double(files);
}

void view_updates_while_arriving(benchmark::State &state) {
  const std::string root = word_tree("one-hit", 20000, 1, "foo");
  Searched s(root);
  double longest = 0, total = 0;
  int64_t updates = 0;
  for (auto _ : state) {
    longest = total = 0;
    updates = 0;
    std::strcpy(s.view.inputs.query, "foo");
    s.view.inputs.submitted = true;
    for (bool last = false; !last;) {
      const auto t0 = std::chrono::steady_clock::now();
      app::search_state_update(s.host, s.view, 0);
      benchmark::DoNotOptimize(app::build_rows(s.view, true).size());
      const double t = seconds_since(t0);
      longest = std::max(longest, t);
      total += t;
      updates++;
      last = s.view.done && !s.view.search;
      // A frame's pace at most: results gather between frames as they do in the window.
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
    state.SetIterationTime(longest);
  }
  state.counters["files"] = double(s.view.files.size());
  state.counters["updates"] = double(updates);
  state.counters["mean_ms"] = updates ? 1000 * total / double(updates) : 0;
}

}

BENCHMARK(tab_rebuild)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(rg_context)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(replace_all_closed)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(perl_in_place)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(view_enter_to_count)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(rg_count)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(view_updates_while_arriving)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_MAIN();
