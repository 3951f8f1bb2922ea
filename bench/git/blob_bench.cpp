// 1,000 small blobs through one blob reader (its child's start included) beside 1,000 runs of
// `git cat-file blob` through git::execute, and a bare `git cat-file --batch` fed the same 1,000
// specs from a file with its output on /dev/null (the floor: git's own work, no exchange).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "git/blob.h"
#include "git/git_fixture.h"
#include "git/runner.h"
#include "platform/spawn.h"

namespace {

constexpr int BLOBS = 1000;

struct Setup {
  git_fixture::Home home;
  std::string repo, specs_file;
  std::vector<std::string> specs;
  git::Runner *runner = nullptr;
  git::Repo *repository = nullptr;

  Setup() {
    repo = home.repo("bench");
    std::string all;
    for (int i = 0; i < BLOBS; i++) {
      std::string text;
      // File i gets 5 + i % 50 lines, so sizes cycle from 5 lines (files 0, 50, 100) to 54 (files
      // 49, 99). The file number in each line keeps the blobs distinct.
      for (int line = 0; line < 5 + i % 50; line++)
        text += "line " + std::to_string(line) + " of file " + std::to_string(i) + "\n";
      home.dir.write("bench/f" + std::to_string(i) + ".txt", text);
      specs.push_back("HEAD:f" + std::to_string(i) + ".txt");
      all += specs.back() + "\n";
    }
    // The specs name paths under HEAD, so this commit has to exist before anything reads them. The
    // gc packs the objects, so the benchmarks read from a pack rather than loose files.
    git_fixture::Home::sh(repo, "git add . && git commit -qm blobs && git gc -q");
    specs_file = home.dir.write("specs", all);
    runner = git::runner_create();
    repository = git::repo_open(repo, runner);
  }
};

Setup &setup() {
  // Built on the first call and shared by the benchmarks. Each calls setup() before its loop,
  // which keeps the repository's creation out of the timings.
  static Setup s;
  return s;
}

void BM_Blob_Reader(benchmark::State &state) {
  Setup &s = setup();
  for (auto _ : state) {
    // Created and destroyed inside the loop, so each iteration pays for the reader's whole life,
    // not just its reads.
    git::Blob_Reader *reader = git::blob_reader_create(s.repository);
    for (const std::string &spec : s.specs)
      if (git::blob_read(reader, spec).result != git::Blob_Result::Found)
        state.SkipWithError("not found");
    git::blob_reader_destroy(reader);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * BLOBS);
}
// Wall time, because git works in child processes whose CPU time is not counted in this process's.
BENCHMARK(BM_Blob_Reader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cat_File_Runs(benchmark::State &state) {
  Setup &s = setup();
  for (auto _ : state)
    for (const std::string &spec : s.specs) {
      git::Exec exec;
      exec.args = {"cat-file", "blob", spec};
      exec.folder = s.repo;
      benchmark::DoNotOptimize(git::execute(*s.runner, exec));
    }
  state.SetItemsProcessed(int64_t(state.iterations()) * BLOBS);
}
// Two iterations already mean 2,000 git runs.
BENCHMARK(BM_Cat_File_Runs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Bare_Batch(benchmark::State &state) {
  Setup &s = setup();
  std::vector<std::string> argv = {"git", "-c", "core.quotepath=off", "cat-file", "--batch"};
  std::vector<std::string> env = git::child_environment(*s.runner);
  for (auto _ : state) {
    // Reopened for each iteration: the child's reads advance the shared file offset, so a reused
    // descriptor would be at its end and give the next git no specs.
    int in = open(s.specs_file.c_str(), O_RDONLY);
    platform::Spawn_Options o;
    o.search_path = true;
    o.quiet_stdout = true;
    o.quiet_stderr = true;
    o.stdin_fd = in;
    o.folder = s.repo;
    o.environment = &env;
    pid_t pid;
    // pid is only waited on after a successful spawn. Waiting keeps git's full run inside the
    // timing and reaps the child.
    if (platform::spawn(argv, o, pid) == 0)
      waitpid(pid, nullptr, 0);
    close(in);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * BLOBS);
}
BENCHMARK(BM_Bare_Batch)->Unit(benchmark::kMillisecond)->UseRealTime();

}

BENCHMARK_MAIN();
