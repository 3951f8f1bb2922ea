// The paths of a crawled 100,000-file index built as one snapshot, beside `git ls-files --others
// --exclude-standard` printing the same paths; and the program opening a folder with
// ORVEX_PERF_OPEN (needs a display: run under tools/run-xvfb), for a small folder and for the
// 100,000-file tree, beside `fdfind -H -tf` and git's listing of the same tree, and its first rows
// from the program's start beside fdfind with the ratio. The paths must equal git's listing, or the
// row fails.
#include <benchmark/benchmark.h>

#include "app/project/project_paths.h"
#include "live_project.h"
#include "run_program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

namespace {

std::vector<std::string> env() {
  static project_test::Private_Home home("orvex-explorer-bench-home");
  return home.env();
}

void touch(const std::filesystem::path &p) { ::close(::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)); }

struct Tree {
  std::filesystem::path top;
  std::set<std::string> kept;  // what git lists
  Tree(size_t files, size_t folders) {
    char made[] = "/tmp/orvex-explorer-bench-XXXXXX";
    top = mkdtemp(made);
    project_test::run_program({"git", "init", "-q"}, top.string(), env());
    std::mt19937 rng(7);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    std::vector<std::string> dirs = {""};
    while (dirs.size() < folders) {
      const std::string &parent = dirs[pick(dirs.size())];
      std::string name = (pick(50) == 0 ? "build" : "d") + std::to_string(dirs.size());
      dirs.push_back(parent.empty() ? name : parent + "/" + name);
      std::filesystem::create_directories(top / dirs.back());
    }
    const char *exts[] = {".c", ".h", ".o", ".txt", ".rs", ".md", ""};
    for (size_t i = 0; i < files; i++)
      touch(top / dirs[pick(dirs.size())] / ("f" + std::to_string(i) + exts[pick(std::size(exts))]));
    std::ofstream(top / ".gitignore") << "*.o\nbuild*/\n";
    for (const std::string &f : project_test::nul_fields(git().out)) kept.insert(f);
  }
  ~Tree() {
    std::error_code ec;
    std::filesystem::remove_all(top, ec);
  }
  project_test::Program_Run git() const {
    return project_test::run_program({"git", "ls-files", "-z", "--others", "--exclude-standard"}, top.string(), env());
  }
};

Tree &big() {
  static Tree t(100000, 1000);
  return t;
}
Tree &small() {
  static Tree t(40, 6);
  return t;
}

void build_paths_100k(benchmark::State &state) {
  Tree &t = big();
  project_test::Live_Project live(t.top.string());
  if (!live.p || !live.crawl_done()) {
    state.SkipWithError("the crawl did not end");
    return;
  }
  size_t n = 0, bytes = 0;
  std::set<std::string> relative;
  for (auto _ : state) {
    app::Project_Paths *s = app::build_paths(*live.p);
    n = s->absolute.size();
    bytes = s->text.size();
    state.PauseTiming();
    if (relative.empty())
      for (std::string_view r : s->relative) relative.emplace(r);
    state.ResumeTiming();
    app::paths_release(s);
  }
  if (relative != t.kept)
    state.SkipWithError("the paths differ from git's listing");
  state.counters["files"] = double(n);
  state.counters["bytes"] = double(bytes);
}

void git_ls_files_100k(benchmark::State &state) {
  Tree &t = big();
  size_t n = 0;
  for (auto _ : state) n = project_test::nul_fields(t.git().out).size();
  state.counters["files"] = double(n);
}

void fdfind_100k(benchmark::State &state) {
  Tree &t = big();
  size_t n = 0;
  for (auto _ : state) {
    project_test::Program_Run r = project_test::run_program({"fdfind", "-H", "-tf", "-0"}, t.top.string(), env());
    n = project_test::nul_fields(r.out).size();
  }
  state.counters["files"] = double(n);
}

// The program opens the folder with ORVEX_PERF_OPEN and quits once its index is complete; the
// figures are the two lines it prints, and the whole run's wall time.
// The environment of a measured open on the display; empty (the benchmark skipped) without one.
std::vector<std::string> perf_open_env(benchmark::State &state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display: run under tools/run-xvfb");
    return {};
  }
  std::vector<std::string> e = env();
  e.push_back("ORVEX_PERF_OPEN=1");
  e.push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
  return e;
}

void perf_open(benchmark::State &state, Tree &(*which)()) {
  const std::vector<std::string> e = perf_open_env(state);
  if (e.empty())
    return;
  Tree &t = which();
  double shown = 0, complete = 0;
  int rows = 0, files = 0;
  for (auto _ : state) {
    project_test::Program_Run r = project_test::run_program({ORVEX_BINARY, t.top.string()}, t.top.string(), e);
    const char *out = r.out.c_str();
    const char *a = std::strstr(out, "tree shown after ");
    const char *b = std::strstr(out, "index complete after ");
    if (!a || !b || std::sscanf(a, "tree shown after %lf ms (%d rows)", &shown, &rows) != 2 ||
        std::sscanf(b, "index complete after %lf ms (%d files)", &complete, &files) != 2) {
      state.SkipWithError(("no measured lines: " + r.out.substr(0, 200)).c_str());
      return;
    }
  }
  if (size_t(files) != t.kept.size())
    state.SkipWithError("the index differs from git's listing");
  state.counters["tree_shown_ms"] = shown;
  state.counters["index_complete_ms"] = complete;
  state.counters["rows"] = rows;
  state.counters["files"] = files;
}

// The explorer's first rows as a user meets them, from starting the program on the 100,000-file
// tree to the frame that draws them (the program prints the line then), beside `fdfind -H -tf`
// listing the same tree, one after the other in each iteration (on a shared machine the ratio is
// the figure). The program's first window alone (the graphics driver's share) is in startup_bench.
void first_rows_beside_fdfind(benchmark::State &state) {
  const std::vector<std::string> e = perf_open_env(state);
  if (e.empty())
    return;
  Tree &t = big();
  double orvex = 0, fd = 0, after_open = 0;
  for (auto _ : state) {
    const project_test::Program_Run r =
        project_test::run_program({ORVEX_BINARY, t.top.string()}, t.top.string(), e, {}, "tree shown after ");
    const char *line = std::strstr(r.out.c_str(), "tree shown after ");
    double shown = 0;
    if (r.watched_seconds < 0 || !line || std::sscanf(line, "tree shown after %lf ms", &shown) != 1) {
      state.SkipWithError(("no measured line: " + r.out.substr(0, 200)).c_str());
      return;
    }
    orvex += r.watched_seconds;
    after_open += shown / 1e3;
    const project_test::Program_Run f = project_test::run_program({"fdfind", "-H", "-tf", "-0"}, t.top.string(), env());
    fd += f.seconds;
  }
  const double n = double(state.iterations());
  state.counters["orvex_first_rows_ms"] = orvex / n * 1e3;
  state.counters["after_folder_open_ms"] = after_open / n * 1e3;
  state.counters["fdfind_ms"] = fd / n * 1e3;
  state.counters["orvex_over_fdfind"] = orvex / fd;
}

}

BENCHMARK(build_paths_100k)->Unit(benchmark::kMillisecond);
BENCHMARK(git_ls_files_100k)->Unit(benchmark::kMillisecond);
BENCHMARK(fdfind_100k)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(perf_open, small_folder, small)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(perf_open, tree_100k, big)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(first_rows_beside_fdfind)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
