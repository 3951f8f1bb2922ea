// History pages and the branch listing beside git alone:
// - one 50-row page at depth (skip 10,000 of a 20,000-commit history) through the history job
//   beside the same `git log` command line with its output on /dev/null: our parsing against
//   git's walk;
// - listing 10,000 branches through the listing job beside the same `git for-each-ref` alone.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "git/git_fixture.h"
#include "git/history.h"
#include "git/ops.h"
#include "platform/spawn.h"

namespace {

using git_fixture::Home;

struct Deep_Repo {
  Home home;
  std::string root;
  git::Runner *runner = nullptr;
  git::Repo *repo = nullptr;

  Deep_Repo() {
    root = home.dir / "deep";
    Home::sh(home.dir.path.string(), "git init -q deep");
    // 20,000 commits of one file through fast-import, then 10,000 branches on them.
    std::string stream;
    for (int i = 1; i <= 20000; i++) {
      std::string text = "change " + std::to_string(i) + "\n";
      stream += "commit refs/heads/main\ncommitter A <a@b> " + std::to_string(1700000000 + i) + " +0000\ndata " +
                std::to_string(9 + std::to_string(i).size()) + "\nsubject " + std::to_string(i) + "\n";
      stream += "M 644 inline file.txt\ndata " + std::to_string(text.size()) + "\n" + text + "\n";
    }
    std::ofstream(home.dir / "stream", std::ios::binary) << stream;
    Home::sh(root,
             "git fast-import --quiet < ../stream && git checkout -q main && "
             "git rev-list main | head -n 10000 | awk '{print \"create refs/heads/b\" NR \" \" $1}' | "
             "git update-ref --stdin");
    runner = git::runner_create();
    repo = git::repo_open(root, runner);
  }
};

Deep_Repo &deep() {
  static Deep_Repo r;
  return r;
}

git::Job *run(git::Job *job) {
  while (!job->done.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  return job;
}

void git_alone(const std::vector<std::string> &args) {
  git_fixture::run_git_quietly(*deep().runner, deep().root, args);
}

void BM_History_Page_At_10000(benchmark::State &state) {
  Deep_Repo &d = deep();
  size_t rows = 0;
  for (auto _ : state) {
    git::Job *job = run(git::history_start(d.repo, false, {"HEAD"}, 10000, nullptr, nullptr));
    rows = job->history->rows.size();
    git::job_destroy(job);
  }
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_History_Page_At_10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Git_Log_Alone_At_10000_DevNull(benchmark::State &state) {
  std::vector<std::string> args = git::history_args(false, {"HEAD"}, 10000);
  for (auto _ : state) git_alone(args);
}
BENCHMARK(BM_Git_Log_Alone_At_10000_DevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_List_10000_Branches(benchmark::State &state) {
  Deep_Repo &d = deep();
  size_t rows = 0;
  for (auto _ : state) {
    git::Job *job = run(git::list_branches(d.repo, nullptr, nullptr));
    rows = job->branches->size();
    git::job_destroy(job);
  }
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_List_10000_Branches)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_For_Each_Ref_Alone_DevNull(benchmark::State &state) {
  for (auto _ : state) git_alone({"for-each-ref", std::string(git::BRANCH_FORMAT), "refs/heads", "refs/remotes"});
}
BENCHMARK(BM_For_Each_Ref_Alone_DevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

}

BENCHMARK_MAIN();
