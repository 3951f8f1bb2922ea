// Crawling a generated tree of 100,000 files in 1,100 folders with ".gitignore" files to
// `in_flight` 0, the upkeep run whenever a scanner thread wakes the "window" as frames would run it,
// beside `fdfind -H -tf`, `rg --files --hidden`, `git ls-files --others --exclude-standard` and
// `find -type f` on the same tree; the longest upkeep while a 50,000-entry folder is adopted; the
// memory per indexed file. The crawl's index must equal git's listing, or the row fails. (fd -H
// also lists the files inside ".git", so its count is higher.)
#include <benchmark/benchmark.h>

#include "../thread_cpu.h"
#include "project/apply.h"
#include "project/project.h"
#include "project/scanner.h"
#include "run_program.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>

namespace {

// The home is a function-local static, so it is set up on the first call and shared by every git
// or reference run in the process.
std::vector<std::string> crawl_env() {
  static project_test::Private_Home home("orvex-crawl-bench-home");
  return home.env();
}

void touch(const std::filesystem::path &p) { ::close(::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)); }

// The tree is built whole in the constructor and removed in the destructor. No file is ever added
// to git, so all of them are untracked and `--others` lists each one that the ignore rules let
// through.
struct Generated_Tree {
  std::filesystem::path top;
  size_t kept = 0;  // files git lists

  Generated_Tree() {
    char made[] = "/tmp/orvex-crawl-bench-XXXXXX";
    top = mkdtemp(made);
    project_test::run_program({"git", "init", "-q"}, top.string(), crawl_env());
    // A fixed seed repeats the same sequence of picks, so runs on one standard library get the
    // same tree.
    std::mt19937 rng(11);
    // Gives an index from 0 to n - 1; n must be at least 1, since n - 1 would wrap round at 0.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    // The empty name stands for the top folder, so files and subfolders can land there too.
    std::vector<std::string> folders = {""};
    while (folders.size() < 1100) {
      // The parent is picked from the folders made so far, which gives uneven nesting. About one
      // folder in fifty gets a "build" name, and the running number keeps names unique: the first
      // one made is "d1" or "build1".
      const std::string &parent = folders[pick(folders.size())];
      std::string name = (pick(50) == 0 ? "build" : "d") + std::to_string(folders.size());
      folders.push_back(parent.empty() ? name : parent + "/" + name);
      std::filesystem::create_directories(top / folders.back());
    }
    const char *exts[] = {".c", ".h", ".o", ".txt", ".log", ".rs", ".md", ""};
    for (size_t i = 0; i < 100000; i++)
      touch(top / folders[pick(folders.size())] / ("f" + std::to_string(i) + exts[pick(std::size(exts))]));
    // Drops object files everywhere and each "build" folder with all that lies under it.
    std::ofstream(top / ".gitignore") << "*.o\nbuild*/\n";
    // Within one file the later pattern wins, so in these folders f12.log is kept and f20.log is
    // ignored. The index starts at 1 to leave the top folder's own ".gitignore" from being
    // overwritten.
    for (size_t i = 0; i < 60; i++)
      std::ofstream(top / folders[1 + pick(folders.size() - 1)] / ".gitignore") << "*.log\n!f1*.log\n";
    // Counted last, once the files and the ignore rules are in place; the ".gitignore" files
    // themselves are counted too.
    kept = project_test::nul_fields(git_run().out).size();
  }
  ~Generated_Tree() {
    std::error_code ec;
    std::filesystem::remove_all(top, ec);
  }
  project_test::Program_Run git_run() const {
    return project_test::run_program({"git", "ls-files", "-z", "--others", "--exclude-standard"}, top.string(),
                                     crawl_env());
  }
};

// Built on the first call and then shared. The benchmarks call it before their timed loops, so
// generating the tree is not measured.
Generated_Tree &tree() {
  static Generated_Tree t;
  return t;
}

// The window's side: woken by the scanner threads, it runs one upkeep per wake-up.
struct Frames {
  std::mutex lock;
  std::condition_variable cond;
  bool woken = false;
  static void wake(void *data) {
    auto *f = static_cast<Frames *>(data);
    {
      // The flag is set under the lock, so a wake-up that arrives just before the window starts to
      // wait is not lost.
      std::lock_guard<std::mutex> hold(f->lock);
      f->woken = true;
    }
    f->cond.notify_one();
  }
  void wait() {
    std::unique_lock<std::mutex> hold(lock);
    // Returns after 16 ms even without a wake-up. Several wake-ups before one wait leave a single
    // flag and so lead to one upkeep.
    cond.wait_for(hold, std::chrono::milliseconds(16), [&] { return woken; });
    woken = false;
  }
};

// The caller takes over `p` and must close it. The two maxima are kept apart, so they may come
// from different upkeeps.
struct Crawl_Run {
  project::Project *p;
  int64_t longest_ns = 0, longest_cpu_ns = 0;  // wall clock as the budget counts it; this thread's CPU time
  size_t frames = 0, over_budget = 0;          // upkeeps longer than the budget (the clock counts preemption too)
};

Crawl_Run crawl(const std::string &root) {
  Frames frames;
  Crawl_Run run;
  project::Project_Inputs in{project::open_root(root), "", "", ""};
  in.wake = Frames::wake;
  in.wake_data = &frames;
  run.p = project::create(std::move(in));
  for (;;) {
    frames.wait();
    // The same `start` goes to `apply_results` and into the measured time, so both count from one
    // reading.
    int64_t start = project::upkeep_clock_ns(), cpu_start = bench::thread_cpu_ns();
    project::apply_results(*run.p, start);
    project::submit_jobs(*run.p);
    int64_t took = project::upkeep_clock_ns() - start;
    run.longest_ns = std::max(run.longest_ns, took);
    run.longest_cpu_ns = std::max(run.longest_cpu_ns, bench::thread_cpu_ns() - cpu_start);
    // Counts an upkeep only when its wall time is more than twice the budget.
    run.over_budget += took > 2 * project::UPKEEP_BUDGET_NS ? 1 : 0;
    run.frames++;
    // The results are shared with the scanner threads, hence the lock. The crawl is over only when
    // no job is in flight, no result is waiting and the backlog has been consumed to its end; an
    // upkeep may stop with part of the backlog left.
    std::lock_guard<std::mutex> hold(run.p->results_lock);
    if (run.p->in_flight.load() == 0 && run.p->results.empty() && run.p->result_next >= run.p->result_backlog.size())
      break;
  }
  return run;
}

// Bytes the tree holds: nodes, names past the small-string buffer, folder records and their
// children, the index.
size_t tree_bytes(const project::Project &p) {
  // Capacities are used instead of sizes, so room reserved but not filled counts as memory held.
  size_t bytes = p.nodes.capacity() * sizeof(project::Node) + p.dirs.capacity() * sizeof(project::Dir) +
                 p.index.capacity() * sizeof(project::Node_Id);
  // A capacity of up to 15 fits inside the string object, already counted with its node. A longer
  // name has its own allocation: capacity 30 adds 31 bytes with the terminator.
  for (size_t i = 0; i < p.nodes.size(); i++)
    if (p.nodes[i].name.capacity() > 15)
      bytes += p.nodes[i].name.capacity() + 1;
  for (const project::Dir &d : p.dirs) bytes += d.children.capacity() * sizeof(project::Node_Id);
  return bytes;
}

void crawl_100k_files(benchmark::State &state) {
  Generated_Tree &t = tree();
  size_t indexed = 0, bytes = 0, frames = 0, over = 0;
  int64_t longest = 0, longest_cpu = 0;
  for (auto _ : state) {
    Crawl_Run run = crawl(t.top.string());
    // Measuring the memory and closing the project stay out of the timing; creating the project
    // and crawling are in it.
    state.PauseTiming();
    frames += run.frames, over += run.over_budget;
    indexed = run.p->index.size();
    bytes = tree_bytes(*run.p);
    longest = std::max(longest, run.longest_ns);
    longest_cpu = std::max(longest_cpu, run.longest_cpu_ns);
    project::close(run.p);
    state.ResumeTiming();
  }
  // Compares the number of files from the last iteration with git's count.
  if (indexed != t.kept)
    state.SkipWithError("the index differs from git's listing");
  state.counters["files"] = double(indexed);
  state.counters["longest_upkeep_us"] = double(longest) / 1000;
  state.counters["bytes_per_file"] = double(bytes) / double(indexed ? indexed : 1);
  state.counters["longest_upkeep_cpu_us"] = double(longest_cpu) / 1000;
  // Both sums run over all iterations: 3 slow upkeeps in 200 frames give 1.5.
  state.counters["frames_over_2x_budget_pct"] = 100.0 * double(over) / double(frames ? frames : 1);
}

// The timing includes starting the program and splitting its output. `args` must ask for
// NUL-separated names, as `nul_fields` counts those.
void reference(benchmark::State &state, std::vector<std::string> args) {
  Generated_Tree &t = tree();
  size_t listed = 0;
  for (auto _ : state)
    listed = project_test::nul_fields(project_test::run_program(args, t.top.string(), crawl_env()).out).size();
  state.counters["files"] = double(listed);
}

void adopt_50k_folder(benchmark::State &state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count; the 50,000 files are made only once, before the timed loop.
  static struct Wide_Folder {
    std::filesystem::path top;
    Wide_Folder() {
      char made[] = "/tmp/orvex-adopt-bench-XXXXXX";
      top = mkdtemp(made);
      for (int i = 0; i < 50000; i++) touch(top / ("entry" + std::to_string(i)));
    }
    ~Wide_Folder() {
      std::error_code ec;
      std::filesystem::remove_all(top, ec);
    }
  } wide;
  const std::filesystem::path &top = wide.top;
  int64_t longest = 0, longest_cpu = 0;
  size_t frames = 0, over = 0;
  for (auto _ : state) {
    Crawl_Run run = crawl(top.string());
    longest = std::max(longest, run.longest_ns);
    longest_cpu = std::max(longest_cpu, run.longest_cpu_ns);
    // Holds the last iteration's frames, while `over` adds up across all of them.
    frames = run.frames;
    over += run.over_budget;
    state.PauseTiming();
    project::close(run.p);
    state.ResumeTiming();
  }
  state.counters["longest_upkeep_us"] = double(longest) / 1000;
  state.counters["frames"] = double(frames);
  state.counters["upkeeps_over_2x_budget"] = double(over);
  state.counters["longest_upkeep_cpu_us"] = double(longest_cpu) / 1000;
}

BENCHMARK(crawl_100k_files)->Unit(benchmark::kMillisecond)->UseRealTime();
// Each tool has its own switch for NUL-separated output: `-0`, `--null`, `-z` and `-print0`.
BENCHMARK_CAPTURE(reference, fdfind, {"fdfind", "-H", "-tf", "-0"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(reference, rg, {"rg", "--files", "--hidden", "--null"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(reference, git_ls_files, {"git", "ls-files", "-z", "--others", "--exclude-standard"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(reference, find, {"find", ".", "-type", "f", "-print0"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(adopt_50k_folder)->Unit(benchmark::kMillisecond)->UseRealTime();

}

BENCHMARK_MAIN();
