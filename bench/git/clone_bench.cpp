// Cloning into a new folder and the branch picker, beside git alone:
// - a repository of 200 MB (incompressible files in one pack) cloned over file:// through the
//   clone job (a staging folder beside the destination, git's progress read from its standard
//   error, the rename into place) beside `git clone --progress` of the same URL into a new folder,
//   its standard error on /dev/null;
// - 10,000 branches (packed refs, on 1,000 commits) listed by the picker's job (for-each-ref, its
//   output parsed into branches) beside `git for-each-ref` with the same format alone, its output
//   read through a pipe;
// - the picker's rows for each keystroke of a query typed one character at a time over those
//   branches (the fuzzy filter, the positions, the rows), per keystroke.
// Everything is made under the system's temporary folder and removed at the end.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "../run_tool.h"
#include "app/git/branch_picker.h"
#include "app/git/git_state.h"
#include "app/shell/window.h"
#include "git/clone.h"
#include "git/git_fixture.h"
#include "git/ops.h"
#include "git/repo.h"
#include "git/runner.h"
#include "platform/spawn.h"

namespace {

namespace fs = std::filesystem;
using git_fixture::Home;

constexpr int BIG_FILES = 100;
constexpr size_t BIG_FILE_BYTES = size_t(2) << 20;  // 100 × 2 MiB of random bytes
constexpr int BRANCHES = 10000, COMMITS = 1000;

// The job's end, as the window learns of it: the job's wake-up (also called for progress) wakes
// the waiting thread, which looks at `done` as the window's frame does.
struct Done {
  std::mutex m;
  std::condition_variable cv;
  static void wake(void *data) {
    Done *d = static_cast<Done *>(data);
    std::lock_guard lock(d->m);
    d->cv.notify_all();
  }
  void wait(git::Job *job) {
    std::unique_lock lock(m);
    while (!job->done.load()) cv.wait_for(lock, std::chrono::milliseconds(50));
  }
};

struct Data {
  Home home;
  git::Runner *runner = git::runner_create();
  std::string big_url, branches_root;

  Data() {
    // 200 MB of random bytes: nothing for zlib to take away, so the pack is as large.
    const std::string source = home.dir / "big";
    fs::create_directories(source);
    std::mt19937_64 rng(72);
    std::string bytes(BIG_FILE_BYTES, '\0');
    for (int f = 0; f < BIG_FILES; f++) {
      for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const uint64_t v = rng();
        std::memcpy(bytes.data() + i, &v, 8);
      }
      std::ofstream(source + "/blob" + std::to_string(f) + ".bin", std::ios::binary)
          .write(bytes.data(), std::streamsize(bytes.size()));
    }
    Home::sh(source, "git init -q && git add -A && git commit -qm big");
    big_url = home.bare_remote(source, "big.git");
    fs::remove_all(source);

    // 1,000 commits through fast-import, 10,000 branches named in a few families on them.
    branches_root = home.dir / "branches";
    fs::create_directories(branches_root);
    std::string stream;
    for (int c = 1; c <= COMMITS; c++) {
      const std::string text = "change " + std::to_string(c) + "\n",
                        subject = "Subject no. " + std::to_string(c) + "\n";
      stream += "commit refs/heads/main\nmark :" + std::to_string(c) +
                "\ncommitter Bench <bench@example.com> 1700000000 +0000\ndata " + std::to_string(subject.size()) +
                "\n" + subject;
      if (c > 1)
        stream += "from :" + std::to_string(c - 1) + "\n";
      stream += "M 100644 inline file.txt\ndata " + std::to_string(text.size()) + "\n" + text + "\n";
    }
    const char *families[] = {"feature/", "fix/", "release/", "topic/", "users/dev/"};
    const char *words[] = {"parser", "render", "index", "search", "config", "window", "layout", "cache"};
    for (int b = 0; b < BRANCHES; b++)
      stream += "reset refs/heads/" + std::string(families[b % 5]) + words[(b / 5) % 8] + "-" + std::to_string(b) +
                "\nfrom :" + std::to_string(1 + b % COMMITS) + "\n\n";
    const std::string stream_file = home.dir.write("import.txt", stream);
    Home::sh(branches_root, "git init -q && git fast-import --quiet < '" + stream_file +
                                "' && git checkout -q main && git pack-refs --all");
  }
  ~Data() { git::runner_destroy(runner); }
};

Data &data() {
  static Data d;
  return d;
}

void clone_job_200mb(benchmark::State &state) {
  Data &d = data();
  const std::string parent = d.home.dir / "clones";
  fs::create_directories(parent);
  int64_t percent = 0;
  for (auto _ : state) {
    const std::string destination = parent + "/job";
    Done done;
    const int64_t t0 = git::monotonic_ns();
    git::Job *job = git::clone_repo(d.runner, d.big_url, destination, Done::wake, &done);
    done.wait(job);
    state.SetIterationTime(double(git::monotonic_ns() - t0) / 1e9);
    if (job->state != git::Job_State::Ok)
      state.SkipWithError(("the clone failed: " + job->error).c_str());
    percent = git::job_progress(job).percent;
    git::job_destroy(job);
    fs::remove_all(destination);
  }
  state.counters["last_percent"] = double(percent);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BIG_FILES * BIG_FILE_BYTES));
}

void git_clone_progress_200mb(benchmark::State &state) {
  Data &d = data();
  const std::string parent = d.home.dir / "clones";
  fs::create_directories(parent);
  std::vector<std::string> env = git::child_environment(*d.runner);
  for (auto _ : state) {
    const std::string destination = parent + "/git";
    platform::Spawn_Options o;
    o.search_path = true;
    o.quiet_stdout = true;
    o.quiet_stderr = true;
    o.folder = parent;
    o.environment = &env;
    pid_t pid;
    int status = -1;
    const int64_t t0 = git::monotonic_ns();
    if (platform::spawn({"git", "clone", "--progress", "--", d.big_url, destination}, o, pid) == 0)
      waitpid(pid, &status, 0);
    state.SetIterationTime(double(git::monotonic_ns() - t0) / 1e9);
    if (status != 0)
      state.SkipWithError("git clone failed");
    fs::remove_all(destination);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BIG_FILES * BIG_FILE_BYTES));
}

// A window whose repository is the one of 10,000 branches (no status run: only the picker).
struct Picker_Window {
  app::App_Window w;
  Picker_Window() {
    w.git_runner = git::runner_create();
    w.git.repo = git::repo_open(data().branches_root, w.git_runner);
  }
  ~Picker_Window() {
    app::git_destroy(&w);
    git::runner_destroy(w.git_runner);
  }
};

void picker_listing_10k(benchmark::State &state) {
  data();
  Picker_Window p;
  size_t branches = 0;
  for (auto _ : state) {
    Done done;
    const int64_t t0 = git::monotonic_ns();
    git::Job *job = git::list_branches(p.w.git.repo, Done::wake, &done);
    done.wait(job);
    state.SetIterationTime(double(git::monotonic_ns() - t0) / 1e9);
    branches = job->branches ? job->branches->size() : 0;
    git::job_destroy(job);
  }
  state.counters["branches"] = double(branches);
}

void git_for_each_ref_10k(benchmark::State &state) {
  Data &d = data();
  size_t lines = 0;
  for (auto _ : state) {
    const int64_t t0 = git::monotonic_ns();
    const std::string out = bench::run_tool(
        "git", {"-C", d.branches_root, "for-each-ref", std::string(git::BRANCH_FORMAT), "refs/heads"}, "refs/remotes");
    state.SetIterationTime(double(git::monotonic_ns() - t0) / 1e9);
    lines = size_t(std::count(out.begin(), out.end(), '\n'));
  }
  state.counters["branches"] = double(lines);
}

// Each keystroke of the query rebuilds the rows from the listing the picker holds.
void picker_rows_per_keystroke_10k(benchmark::State &state) {
  data();
  Picker_Window p;
  app::open_branch_picker(&p.w, ui::Picker_Kind::Checkout);
  while (!p.w.git.branch_listing->done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string query = state.range(0) ? "featrendr12" : "fix/search-1";
  size_t rows = 0, keystrokes = 0;
  for (auto _ : state) {
    for (size_t n = 1; n <= query.size(); n++) {
      app::Branch_Rows r = app::branch_rows(&p.w, ui::Picker_Kind::Checkout, std::string_view(query).substr(0, n));
      rows = r.rows.size();
      benchmark::DoNotOptimize(r.rows.data());
    }
    keystrokes += query.size();
  }
  state.counters["keystroke_us"] =
      benchmark::Counter(double(keystrokes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["last_rows"] = double(rows);
}

}

BENCHMARK(clone_job_200mb)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(git_clone_progress_200mb)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(picker_listing_10k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(git_for_each_ref_10k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(picker_rows_per_keystroke_10k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
