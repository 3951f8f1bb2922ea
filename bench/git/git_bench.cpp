// The git runner beside bare spawns of the same git command line:
// - a short run (`git rev-parse HEAD`) through git::execute beside a spawn and wait of the same
//   argv with its output on /dev/null: the pump must add no poll delay to a run that ends;
// - 256 MiB through standard output (`git cat-file blob`) and through standard input
//   (`git hash-object --stdin`) beside the same command spawned with /dev/null for output and a
//   file for input: the throughput ratio is the pump's cost;
// - app::git_log_update per frame with a full ring that did not move: no copy.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/git/git_log.h"
#include "git/git_fixture.h"
#include "git/runner.h"
#include "platform/spawn.h"

namespace {

constexpr size_t BIG = size_t(256) << 20;

struct Setup {
  git_fixture::Home home;
  std::string repo, blob, big_file;
  git::Runner *runner = nullptr;

  Setup() {
    repo = home.repo("bench");
    std::string data(BIG, '\0');
    for (size_t i = 0; i < data.size(); i++) data[i] = char('a' + (i * 7 + i / 4096) % 26);
    big_file = home.dir.write("big.bin", data);
    runner = git::runner_create();
    git::Exec hash;
    hash.args = {"-c", "core.compression=0", "hash-object", "-w", big_file};
    hash.folder = repo;
    git::Exec_Result r = git::execute(*runner, hash);
    blob = r.out.substr(0, 40);
  }
};

Setup &setup() {
  static Setup s;
  return s;
}

void spawn_and_wait(const std::vector<std::string> &args, int stdin_fd) {
  std::vector<std::string> argv = {"git", "-c", "core.quotepath=off"};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::Spawn_Options o;
  o.search_path = true;
  o.quiet_stdout = true;
  o.quiet_stderr = true;
  o.stdin_fd = stdin_fd;
  o.folder = setup().repo;
  std::vector<std::string> env = git::child_environment(*setup().runner);
  o.environment = &env;
  pid_t pid;
  if (platform::spawn(argv, o, pid) == 0)
    waitpid(pid, nullptr, 0);
}

void BM_Execute_RevParse(benchmark::State &state) {
  git::Exec exec;
  exec.args = {"rev-parse", "HEAD"};
  exec.folder = setup().repo;
  for (auto _ : state) benchmark::DoNotOptimize(git::execute(*setup().runner, exec));
}
BENCHMARK(BM_Execute_RevParse)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Spawn_Wait_RevParse(benchmark::State &state) {
  for (auto _ : state) spawn_and_wait({"rev-parse", "HEAD"}, -1);
}
BENCHMARK(BM_Spawn_Wait_RevParse)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Execute_Output_256MiB(benchmark::State &state) {
  git::Exec exec;
  exec.args = {"cat-file", "blob", setup().blob};
  exec.folder = setup().repo;
  for (auto _ : state) {
    git::Exec_Result r = git::execute(*setup().runner, exec);
    if (r.out.size() != BIG)
      state.SkipWithError("short output");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BIG));
}
BENCHMARK(BM_Execute_Output_256MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Spawn_Output_256MiB_DevNull(benchmark::State &state) {
  for (auto _ : state) spawn_and_wait({"cat-file", "blob", setup().blob}, -1);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BIG));
}
BENCHMARK(BM_Spawn_Output_256MiB_DevNull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Execute_Input_256MiB(benchmark::State &state) {
  git::Exec exec;
  exec.args = {"hash-object", "--stdin"};
  exec.folder = setup().repo;
  exec.input = std::string(BIG, '\0');
  int fd = open(setup().big_file.c_str(), O_RDONLY);
  read(fd, exec.input->data(), BIG);
  close(fd);
  for (auto _ : state) benchmark::DoNotOptimize(git::execute(*setup().runner, exec));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BIG));
}
BENCHMARK(BM_Execute_Input_256MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Spawn_Input_256MiB_FromFile(benchmark::State &state) {
  for (auto _ : state) {
    int fd = open(setup().big_file.c_str(), O_RDONLY);
    spawn_and_wait({"hash-object", "--stdin"}, fd);
    close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BIG));
}
BENCHMARK(BM_Spawn_Input_256MiB_FromFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A frame of a window whose ring is full and did not move since the last copy.
void BM_Git_Log_Update_Unmoved(benchmark::State &state) {
  app::App_Window w;
  w.git_runner = git::runner_create();
  for (int i = 0; i < 500; i++) {
    git::Exec exec;
    exec.args = {"status", "--porcelain=v2", "-z"};
    git::Exec_Result r;
    r.out = std::string(8192, 'x');
    git::log_add(w.git_runner->log, exec, r, 0);
  }
  app::git_log_update(&w);
  for (auto _ : state) {
    app::git_log_update(&w);
    benchmark::DoNotOptimize(w.git_log.total);
  }
  git::runner_destroy(w.git_runner);
}
BENCHMARK(BM_Git_Log_Update_Unmoved);

// The same window when one run came in since the last frame: one entry copied.
void BM_Git_Log_Update_One_New(benchmark::State &state) {
  app::App_Window w;
  w.git_runner = git::runner_create();
  git::Exec exec;
  exec.args = {"status"};
  git::Exec_Result r;
  r.out = std::string(8192, 'x');
  for (int i = 0; i < 500; i++) git::log_add(w.git_runner->log, exec, r, 0);
  app::git_log_update(&w);
  for (auto _ : state) {
    state.PauseTiming();
    git::log_add(w.git_runner->log, exec, r, 0);
    state.ResumeTiming();
    app::git_log_update(&w);
  }
  git::runner_destroy(w.git_runner);
}
BENCHMARK(BM_Git_Log_Update_One_New);

}

BENCHMARK_MAIN();
