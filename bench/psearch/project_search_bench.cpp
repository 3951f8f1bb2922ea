// Project search from start to done, beside ripgrep with the same flags and thread counts, warm
// cache, no match limit: 100,000 files in 1,000 folders (about 400 MB, made once under the build
// folder), copies of the repository's third_party/ and node_modules/ (outside any git
// repository), and one 1 GiB file. Orvex gets the file list `rg --files` gives; ripgrep's own walk
// is timed alone too. Each row reports the matches found and the peak resident memory (Orvex: the
// benchmark process's peak during the search; ripgrep: its own, measured by /usr/bin/time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ripgrep.h"
#include "search/search_pool.h"

namespace {

namespace fs = std::filesystem;

struct Query {
  const char *name;
  const char *pattern;
  search::Search_Options options;
};

const Query QUERIES[] = {
    {"rare literal", "needle_rare", {false, true, false}}, {"common literal", "return", {false, true, false}},
    {"caseless", "Needle_Rare", {false, false, false}},    {"whole word", "value", {false, true, true}},
    {"needle_\\d+", "needle_\\d+", {true, true, false}},
};

// Temporary folders (a private HOME, copies of trees), removed when the benchmark ends.
std::vector<std::string> copies;

// Runs a program in `cwd` with a private HOME.
search_test::Program_Run run_tool(const std::string &cwd, std::vector<std::string> args) {
  static const std::string home = [] {
    std::string pattern = (fs::temp_directory_path() / "orvex-bench-home-XXXXXX").string();
    copies.push_back(mkdtemp(pattern.data()));
    return copies.back();
  }();
  return search_test::run_program(cwd, home, std::move(args));
}

// Code-like lines; about one file in a hundred holds the rare needle.
std::string code_block(std::mt19937_64 &rng, size_t n) {
  const char *words[] = {"if",  "(",  ")", "{",   "}",           "return", "value",    "const",  "auto",
                         "int", "=",  ";", "for", "buffer_size", "count",  "values",   "item",   "next",
                         "->",  "::", "0", "1",   "while",       "Value",  "needle_7", "render", "frame_2"};
  std::string s;
  while (s.size() < n) {
    s.append(size_t(rng() % 4) * 2, ' ');
    for (int t = 3 + int(rng() % 9); t > 0; --t) {
      s += words[rng() % std::size(words)];
      s += ' ';
    }
    s += '\n';
  }
  return s;
}

struct Tree {
  std::string root;
  std::vector<std::string> paths;  // as `rg --files` lists them
  double list_seconds = 0;
};

void list_files(Tree &t) {
  search_test::Program_Run r = run_tool(t.root, search_test::rg_files_args());
  t.list_seconds = r.seconds;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) t.paths.push_back(t.root + "/" + line);
}

std::string data_folder() { return std::string(ORVEX_BUILD_DIR) + "/bench-data/psearch"; }

Tree &generated_tree() {
  static Tree t = [] {
    Tree tree;
    tree.root = data_folder() + "/tree";
    const std::string stamp = tree.root + "/.complete";
    if (!fs::exists(stamp)) {
      fs::remove_all(tree.root);
      std::mt19937_64 rng(100000);
      const std::string pool = code_block(rng, size_t(8) << 20);
      for (int d = 0; d < 1000; ++d) {
        const std::string folder = tree.root + "/d" + std::to_string(d);
        fs::create_directories(folder);
        for (int f = 0; f < 100; ++f) {
          const size_t size = 1000 + rng() % 6400;
          size_t at = rng() % (pool.size() - size);
          at = pool.find('\n', at) + 1;
          std::string text = pool.substr(at, size);
          if (rng() % 100 == 0)
            text += "    found = needle_rare(" + std::to_string(f) + ");\n";
          std::ofstream(folder + "/f" + std::to_string(f) + ".c", std::ios::binary) << text;
        }
      }
      std::ofstream(stamp) << "made\n";
    }
    list_files(tree);
    return tree;
  }();
  return t;
}

// A copy of a repository tree in a temporary folder, outside any git repository.
Tree &copied_tree(const std::string &name) {
  static std::vector<std::pair<std::string, Tree *>> made;
  for (auto &[n, t] : made)
    if (n == name)
      return *t;
  auto *tree = new Tree;
  std::string pattern = (fs::temp_directory_path() / "orvex-bench-tree-XXXXXX").string();
  copies.push_back(mkdtemp(pattern.data()));
  tree->root = copies.back() + "/" + name;
  run_tool("/", {"cp", "-a", std::string(ORVEX_SOURCE_DIR) + "/" + name + "/.", tree->root});
  list_files(*tree);
  made.emplace_back(name, tree);
  return *tree;
}

Tree &gib_file() {
  static Tree t = [] {
    Tree tree;
    tree.root = data_folder() + "/gib";
    const std::string file = tree.root + "/one-gib.c";
    if (!fs::exists(file) || fs::file_size(file) != size_t(1) << 30) {
      fs::create_directories(tree.root);
      std::mt19937_64 rng(1);
      std::string block = code_block(rng, size_t(16) << 20);
      std::ofstream out(file, std::ios::binary);
      for (size_t written = 0; written < size_t(1) << 30;) {
        const size_t n = std::min(block.size(), (size_t(1) << 30) - written);
        out.write(block.data(), std::streamsize(n));
        written += n;
        const std::string needle = "needle_rare(" + std::to_string(written) + ");\n";
        if (written + needle.size() < size_t(1) << 30) {
          out << needle;
          written += needle.size();
        }
      }
    }
    list_files(tree);
    return tree;
  }();
  return t;
}

double peak_mib() {
  FILE *f = fopen("/proc/self/status", "r");
  char line[256];
  double kib = 0;
  while (f && fgets(line, sizeof line, f))
    if (sscanf(line, "VmHWM: %lf", &kib) == 1)
      break;
  if (f)
    fclose(f);
  return kib / 1024.0;
}

void reset_peak() {
  // "5" resets the process's peak resident set (VmHWM).
  if (FILE *f = fopen("/proc/self/clear_refs", "w")) {
    fputs("5", f);
    fclose(f);
  }
}

struct Done_Wait {
  std::mutex mutex;
  std::condition_variable condition;
  bool woken = false;
  static void wake(void *data) {
    auto *d = static_cast<Done_Wait *>(data);
    std::lock_guard lock(d->mutex);
    d->woken = true;
    d->condition.notify_all();
  }
};

// Start to done, taking results as the Search view does on every wake.
int64_t orvex_search(search::Search_Pool *pool, const Tree &tree, const Query &q) {
  Done_Wait wait;
  search::Search_Start start;
  start.query = search::compile(q.pattern, q.options).query;
  start.paths = tree.paths;
  start.limit = 0;
  start.wake = Done_Wait::wake, start.wake_data = &wait;
  search::Project_Search *s = search::project_search_start(pool, std::move(start));
  std::vector<search::File_Result> results;
  int64_t matches = 0;
  for (;;) {
    {
      std::unique_lock lock(wait.mutex);
      wait.condition.wait(lock, [&] { return wait.woken; });
      wait.woken = false;
    }
    const search::Poll_Result p = search::project_search_poll(s, results);
    for (const search::File_Result &r : results) matches += int64_t(r.matches.size());
    results.clear();
    if (p.done)
      break;
  }
  search::search_release(s);
  return matches;
}

int64_t total_count(const std::string &out) {
  int64_t n = 0;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.rfind(':');
    n += std::atoll(line.c_str() + (colon == std::string::npos ? 0 : colon + 1));
  }
  return n;
}

// ripgrep under /usr/bin/time, which reports its peak resident memory: a child spawned straight
// from this process would count the benchmark's own peak in its own (exec keeps the high-water
// mark of the memory it replaces).
double rg_peak_mib(const std::string &cwd, std::vector<std::string> args) {
  const std::string out = (fs::temp_directory_path() / ("orvex-bench-rss-" + std::to_string(getpid()))).string();
  args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", out});
  run_tool(cwd, args);
  std::ifstream in(out);
  double kib = 0;
  in >> kib;
  fs::remove(out);
  return kib / 1024.0;
}

using Tree_Of = Tree &(*)();

void orvex_row(benchmark::State &state, Tree_Of tree_of, const Query *q) {
  Tree &tree = tree_of();
  const int threads = int(state.range(0));
  search::Search_Pool *pool = search::pool_create(nullptr, threads);
  orvex_search(pool, tree, *q);  // warms the page cache
  int64_t matches = 0;
  double peak = 0;
  for (auto _ : state) {
    reset_peak();
    const auto start = std::chrono::steady_clock::now();
    matches = orvex_search(pool, tree, *q);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    peak = std::max(peak, peak_mib());
  }
  state.counters["threads"] = double(pool->threads.size());
  search::pool_destroy(pool);
  state.counters["matches"] = double(matches);
  state.counters["files"] = double(tree.paths.size());
  state.counters["peak_MiB"] = peak;
}

void rg_row(benchmark::State &state, Tree_Of tree_of, const Query *q) {
  Tree &tree = tree_of();
  const std::vector<std::string> args = search_test::rg_count_args(q->pattern, q->options, int(state.range(0)));
  run_tool(tree.root, args);
  int64_t matches = 0;
  double peak = 0;
  for (auto _ : state) {
    search_test::Program_Run r = run_tool(tree.root, args);
    state.SetIterationTime(r.seconds);
    matches = total_count(r.out);
  }
  peak = rg_peak_mib(tree.root, args);
  state.counters["matches"] = double(matches);
  state.counters["peak_MiB"] = peak;
}

void rg_files_row(benchmark::State &state, Tree_Of tree_of) {
  Tree &tree = tree_of();
  const std::vector<std::string> args = search_test::rg_files_args(int(state.range(0)));
  for (auto _ : state) state.SetIterationTime(run_tool(tree.root, args).seconds);
  state.counters["files"] = double(tree.paths.size());
}

Tree &third_party() { return copied_tree("third_party"); }
Tree &node_modules() { return copied_tree("node_modules"); }

// ripgrep searches one file on one thread whatever -j says: a one-file tree times it once.
void register_rows(const char *name, Tree_Of tree, bool one_file = false) {
  const std::string prefix = name;
  benchmark::RegisterBenchmark((prefix + "/rg --files").c_str(), rg_files_row, tree)
      ->Arg(0)
      ->Arg(1)
      ->Arg(2)
      ->UseManualTime()
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  for (const Query &q : QUERIES) {
    benchmark::RegisterBenchmark((prefix + "/orvex/" + q.name).c_str(), orvex_row, tree, &q)
        ->Arg(0)
        ->Arg(1)
        ->Arg(2)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::internal::Benchmark *rg =
        benchmark::RegisterBenchmark((prefix + "/rg/" + q.name).c_str(), rg_row, tree, &q);
    rg->Arg(0)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    if (!one_file)
      rg->Arg(1)->Arg(2);
  }
}

}

int main(int argc, char **argv) {
  register_rows("100k files", generated_tree);
  register_rows("third_party", third_party);
  register_rows("node_modules", node_modules);
  register_rows("1 GiB file", gib_file, true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  for (const std::string &copy : copies) fs::remove_all(copy, ec);
  return 0;
}
