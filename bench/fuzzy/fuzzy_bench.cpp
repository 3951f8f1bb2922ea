// Ranking 200,000 generated project paths for 1-, 3- and 8-byte queries, beside `fzf --filter`
// ranking the same list in the same run, and matching the same paths against a ten-pattern files
// filter. Before the timings, the top 10 of both rankers are compared and printed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "fuzzy/ranker.h"
#include "fuzzy/score.h"
#include "fixture.h"
#include "search/glob.h"

extern char **environ;

namespace {

constexpr size_t PATH_COUNT = 200000;
constexpr int64_t QUICK_OPEN_LIMIT = 100;
constexpr int64_t ALL = std::numeric_limits<int64_t>::max();
const char *const QUERIES[] = {"m", "cfg", "edtrview"};

struct Corpus {
  std::vector<std::string> paths = fuzzy_test::make_paths(PATH_COUNT, 2024);
  std::vector<std::string_view> texts = fuzzy_test::views(paths);
  std::string file;
  Corpus() {
    char name[] = "/tmp/orvex-fuzzy-bench-XXXXXX";
    const int fd = mkstemp(name);
    file = name;
    std::string all;
    for (const std::string &p : paths) all += p, all += '\n';
    for (size_t off = 0; fd >= 0 && off < all.size();) {
      const ssize_t n = write(fd, all.data() + off, all.size() - off);
      if (n <= 0)
        break;
      off += size_t(n);
    }
    if (fd >= 0)
      close(fd);
  }
  ~Corpus() { unlink(file.c_str()); }
};

Corpus &corpus() {
  static Corpus c;
  return c;
}

// fzf's ranking of the list file: its output lines, best first (the whole sorted match list).
std::vector<std::string> fzf_filter(const std::string &query, const std::string &file, bool *ran = nullptr) {
  std::vector<std::string> args = {"fzf", "--filter=" + query, "--scheme=path"};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out_pipe[2];
  if (pipe(out_pipe) != 0)
    return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
  pid_t pid;
  std::string out;
  const bool spawned = posix_spawnp(&pid, "fzf", &fa, nullptr, argv.data(), environ) == 0;
  close(out_pipe[1]);
  if (spawned) {
    char buf[65536];
    for (ssize_t n; (n = read(out_pipe[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    int status;
    waitpid(pid, &status, 0);
  }
  close(out_pipe[0]);
  posix_spawn_file_actions_destroy(&fa);
  if (ran)
    *ran = spawned;
  std::vector<std::string> lines;
  for (size_t start = 0; start < out.size();) {
    const size_t end = out.find('\n', start);
    lines.push_back(out.substr(start, end - start));
    start = end == std::string::npos ? out.size() : end + 1;
  }
  return lines;
}

// One query through the pool, as quick open submits it, until its results are taken.
size_t pool_rank(fuzzy::Ranker *r, fuzzy_test::Waker &w, const char *query, int64_t limit) {
  int seen;
  {
    std::lock_guard lock(w.mutex);
    seen = w.wakes;
  }
  fuzzy::ranker_query(r, query, limit);
  for (;;) {
    {
      std::unique_lock lock(w.mutex);
      w.changed.wait(lock, [&] { return w.wakes != seen; });
      seen = w.wakes;
    }
    const fuzzy::Taken t = fuzzy::ranker_take(r);
    if (t.ok && t.query == query)
      return t.results.size();
  }
}

std::vector<fuzzy::Result> one_thread(const fuzzy::Pattern &p, const std::vector<std::string_view> &texts,
                                      bool path_mode, int64_t limit) {
  fuzzy::Top top{limit, texts, {}};
  for (size_t i = 0; i < texts.size(); ++i)
    if (const fuzzy::Score s = fuzzy::score(p, texts[i], path_mode); s.ok)
      top_push(top, {int32_t(i), s.score});
  return fuzzy::top_sorted(top);
}

void BM_Rank_One_Thread(benchmark::State &state) {
  Corpus &c = corpus();
  const fuzzy::Pattern p = fuzzy::pattern_make(QUERIES[state.range(0)]);
  size_t kept = 0;
  for (auto _ : state) kept = one_thread(p, c.texts, true, QUICK_OPEN_LIMIT).size();
  state.SetLabel(QUERIES[state.range(0)]);
  state.counters["kept"] = double(kept);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(PATH_COUNT));
}

// The pool: limit 100 as quick open asks; limit "all" sorts every match as fzf --filter does.
void BM_Rank_Pool(benchmark::State &state) {
  Corpus &c = corpus();
  fuzzy_test::Waker w;
  fuzzy::Ranker *r = fuzzy::ranker_create(&fuzzy_test::Waker::wake, &w);
  fuzzy::ranker_set_candidates(r, c.texts, true);
  const char *query = QUERIES[state.range(0)];
  const int64_t limit = state.range(1) ? ALL : QUICK_OPEN_LIMIT;
  size_t kept = 0;
  for (auto _ : state) {
    // "" first, untimed, so that the query is no extension of the shown one and scores all paths.
    state.PauseTiming();
    pool_rank(r, w, "", 1);
    state.ResumeTiming();
    kept = pool_rank(r, w, query, limit);
  }
  fuzzy::ranker_destroy(r);
  state.SetLabel(std::string(query) + (state.range(1) ? " all sorted" : " top 100"));
  state.counters["kept"] = double(kept);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(PATH_COUNT));
}

void BM_Fzf_Filter(benchmark::State &state) {
  Corpus &c = corpus();
  const char *query = state.range(0) >= 0 ? QUERIES[state.range(0)] : "qqqqqqqqqq";
  bool ran = false;
  fzf_filter(query, c.file, &ran);  // warm the page cache
  if (!ran) {
    state.SkipWithError("fzf is not installed (tools/bootstrap installs it)");
    return;
  }
  size_t kept = 0;
  for (auto _ : state) kept = fzf_filter(query, c.file).size();
  state.SetLabel(state.range(0) >= 0 ? std::string(query) + " all sorted" : "no match: start-up and reading");
  state.counters["kept"] = double(kept);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(PATH_COUNT));
}

// A typical files filter: ten patterns of an exclude field, brace groups expanded.
const char *const FILTER_FIELD =
    "**/.git, node_modules, build/, *.o, **/*.tmp, third_party/**, *.{png,jpg}, ./docs, **/test_*.py, .cache";

void BM_Glob_Filter(benchmark::State &state) {
  Corpus &c = corpus();
  std::vector<std::string> globs;
  search::glob_field_patterns(FILTER_FIELD, globs);
  std::vector<search::Glob> compiled;
  for (const std::string &g : globs) compiled.push_back(search::glob_compile(g));
  const bool per_call = state.range(0);
  size_t excluded = 0;
  for (auto _ : state) {
    excluded = 0;
    for (std::string_view path : c.texts)
      for (size_t k = 0; k < globs.size(); ++k)
        if (per_call ? search::glob_match(globs[k], path) : search::glob_matches(compiled[k], path)) {
          ++excluded;
          break;
        }
  }
  state.SetLabel(per_call ? "glob_match per call" : "compiled once");
  state.counters["globs"] = double(globs.size());
  state.counters["excluded"] = double(excluded);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(PATH_COUNT));
}

// Runs of stars against a 4 KiB path: one of all 'a' (refused by the literal tail at once) and one
// whose tail fits, so the automaton reads every byte.
void BM_Glob_Many_Stars(benchmark::State &state) {
  std::string path(4096, 'a');
  if (state.range(0))
    path.assign(4094, 'b'), path += "ab";
  bool matched = true;
  for (auto _ : state) benchmark::DoNotOptimize(matched = search::glob_match("*a*a*a*a*a*a*b", path));
  state.SetLabel(state.range(0) ? "whole path read" : "refused by the tail");
  state.counters["matched"] = matched;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(path.size()));
}

// How many of our first ten paths are fzf's first ten, and how many sit at the same rank.
void report_agreement() {
  Corpus &c = corpus();
  std::fprintf(stderr, "top-10 agreement with fzf --filter --scheme=path over %zu paths\n", PATH_COUNT);
  for (const char *query : QUERIES) {
    const std::vector<std::string> theirs = fzf_filter(query, c.file);
    if (theirs.empty()) {
      std::fprintf(stderr, "  fzf gave nothing for \"%s\" (is it installed?)\n", query);
      continue;
    }
    const fuzzy::Pattern p = fuzzy::pattern_make(query);
    for (bool path_mode : {false, true}) {
      const std::vector<fuzzy::Result> ours = one_thread(p, c.texts, path_mode, ALL);
      int same_set = 0, same_rank = 0;
      const size_t n = std::min<size_t>({10, ours.size(), theirs.size()});
      for (size_t i = 0; i < n; ++i) {
        const std::string_view mine = c.texts[size_t(ours[i].index)];
        same_rank += mine == theirs[i];
        for (size_t k = 0; k < n; ++k) same_set += mine == theirs[k];
      }
      std::fprintf(stderr, "  %-9s %-10s matches ours %6zu fzf %6zu; top 10: %d shared, %d at the same rank\n", query,
                   path_mode ? "path mode" : "plain", ours.size(), theirs.size(), same_set, same_rank);
    }
  }
}

}

BENCHMARK(BM_Rank_One_Thread)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rank_Pool)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fzf_Filter)->DenseRange(-1, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Glob_Filter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Glob_Many_Stars)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  report_agreement();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
