// The status job beside git itself:
// - a repository of 100,000 tracked files (10,000 modified) and 50,000 untracked: the status job
//   end to end (run, parse, paths buffer) beside the same `git status` command line with its output
//   on /dev/null; the difference is what reading and parsing the output costs;
// - parsing alone of 20 MB of canned porcelain v2 output (bytes per second);
// - a burst of 1,000 file writes under the watched work tree: how many status runs start after
//   the burst ended (counter `runs_after_burst`; at most two are wanted).
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include <thread>
#include "git/git_fixture.h"
#include "git/refresh.h"
#include "platform/spawn.h"

namespace {

namespace fs = std::filesystem;
using git_fixture::Home;

void write_file(const std::string &path, std::string_view text) {
  std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
}

struct Big_Repo {
  Home home;
  std::string root;
  git::Runner *runner = nullptr;
  git::Repo *repo = nullptr;

  Big_Repo() {
    root = home.dir / "big";
    for (int d = 0; d < 1000; d++) {
      std::string folder = root + "/src/d" + std::to_string(d / 100) + "/e" + std::to_string(d);
      fs::create_directories(folder);
      for (int f = 0; f < 100; f++)
        write_file(folder + "/file" + std::to_string(f) + ".c", "int x = " + std::to_string(f) + ";\n");
    }
    Home::sh(root, "git init -q && git add -A && git commit -q -m big && sleep 1");
    for (int d = 0; d < 1000; d++) {
      std::string folder = root + "/src/d" + std::to_string(d / 100) + "/e" + std::to_string(d);
      for (int f = 0; f < 10; f++) write_file(folder + "/file" + std::to_string(f) + ".c", "int y;\n");
      for (int f = 0; f < 50; f++) write_file(folder + "/new" + std::to_string(f) + ".c", "int z;\n");
    }
    // The index's stat data brought up to date once, as any earlier status of the user would.
    Home::sh(root, "sleep 1 && git status >/dev/null");
    runner = git::runner_create();
    repo = git::repo_open(root, runner);
  }
};

Big_Repo &big() {
  static Big_Repo r;
  return r;
}

void BM_Status_Job_150k(benchmark::State &state) {
  Big_Repo &b = big();
  size_t entries = 0;
  for (auto _ : state) {
    git::Job *job = git::job_start(b.runner, b.repo->root, b.repo->git_dir, git::status_body, {}, nullptr, nullptr);
    while (!job->done.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    entries = job->status->entries.size();
    git::job_destroy(job);
  }
  state.counters["entries"] = double(entries);
}
BENCHMARK(BM_Status_Job_150k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Git_Status_Alone_150k_DevNull(benchmark::State &state) {
  Big_Repo &b = big();
  std::vector<std::string> args(std::begin(git::STATUS_ARGS), std::end(git::STATUS_ARGS));
  for (auto _ : state) git_fixture::run_git_quietly(*b.runner, b.root, args);
}
BENCHMARK(BM_Git_Status_Alone_150k_DevNull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

std::string canned_output(size_t bytes) {
  std::string out = std::string("# branch.oid ") + std::string(40, 'a') + '\0' + "# branch.head main" + '\0';
  std::string hash(40, 'b');
  for (size_t i = 0; out.size() < bytes; i++) {
    std::string path = "src/module" + std::to_string(i % 97) + "/file with name " + std::to_string(i) + ".cpp";
    if (i % 3 == 2)
      out += "? " + path + '\0';
    else
      out += "1 .M N... 100644 100644 100644 " + hash + " " + hash + " " + path + '\0';
  }
  return out;
}

void BM_Status_Parse_20MB(benchmark::State &state) {
  std::string text = canned_output(size_t(20) << 20);
  for (auto _ : state) {
    git::Status *s = git::status_parse(text, "/home/user/projects/repository");
    benchmark::DoNotOptimize(s->paths.data());
    git::status_destroy(s);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Status_Parse_20MB)->Unit(benchmark::kMillisecond);

// Frames every millisecond until the refresh has been idle and the watchers quiet for longer than
// a watcher's longest burst.
void frames_until_idle(git::Refresh *r, git::Repo_Watchers &w) {
  auto quiet_since = std::chrono::steady_clock::now();
  for (;;) {
    bool changed = git::repo_watch_take(w);
    git::status_destroy(git::refresh_collect(r, changed));
    auto now = std::chrono::steady_clock::now();
    if (changed || r->job || r->pending || !r->cancelled.empty())
      quiet_since = now;
    else if (now - quiet_since > std::chrono::milliseconds(platform::WATCH_BURST_MAX_MS + 250))
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void BM_Burst_Of_1000_Writes(benchmark::State &state) {
  Home home;
  std::string root = home.repo("burst");
  fs::create_directories(root + "/out");
  git::Runner *runner = git::runner_create();
  git::Repo *repo = git::repo_open(root, runner);
  git::Repo_Watchers w = git::repo_watch(*repo, platform::Watch_Notify([](void *) {}), nullptr);
  git::Refresh *r = git::refresh_create(repo, nullptr, nullptr);
  int64_t after = 0, total = 0, rounds = 0;
  for (auto _ : state) {
    frames_until_idle(r, w);
    int64_t first = runner->log.sequence.load();
    // A build writing its outputs while the window's frames go on.
    for (int i = 0; i < 1000; i++) {
      write_file(root + "/out/obj" + std::to_string(i) + ".o", std::to_string(i));
      if (i % 50 == 0)
        git::status_destroy(git::refresh_collect(r, git::repo_watch_take(w)));
    }
    int64_t end = git::wall_ns();
    frames_until_idle(r, w);
    for (const git::Log_Entry &e : git::log_entries(runner->log, first)) {
      total++;
      after += e.start >= end;
    }
    rounds++;
  }
  state.counters["runs_after_burst"] = double(after) / double(rounds);
  state.counters["runs_per_burst"] = double(total) / double(rounds);
  git::refresh_destroy(r);
  git::repo_unwatch(w);
  git::repo_destroy(repo);
  git::runner_destroy(runner);
}
BENCHMARK(BM_Burst_Of_1000_Writes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}

BENCHMARK_MAIN();
