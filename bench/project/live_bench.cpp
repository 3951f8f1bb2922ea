// Live changes. The latency from another process's close of a new file to the file in the index,
// beside `inotifywait -m -r` reporting the same close; the time for the tree to be back in step
// after 100,000 files appear in one burst in 100 listed folders, beside `fdfind -H -tf` listing the
// result. The other process is a writer forked before any thread, which only makes system calls.
#include <benchmark/benchmark.h>

#include "project/apply.h"
#include "project/events.h"
#include "project/project.h"
#include "project/scanner.h"
#include "run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

constexpr int BURST_FOLDERS = 100, BURST_FILES = 100'000;

// The writer: for 'L' n it makes "lat/fN" and answers the time of its close; for 'B' n it makes n
// files in burst/d0 ... d99 and answers the time it was done.
struct Writer {
  std::string base;
  int to = -1, from = -1;
  pid_t pid = -1;

  Writer() {
    char made[] = "/tmp/orvex-live-bench-XXXXXX";
    base = mkdtemp(made);
    std::filesystem::create_directories(base + "/lat/a");
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0)
      return;
    pid = fork();
    if (pid == 0) {
      close(down[1]);
      close(up[0]);
      serve(down[0], up[1]);
      _exit(0);
    }
    close(down[0]);
    close(up[1]);
    to = down[1], from = up[0];
  }
  ~Writer() {
    if (to >= 0)
      close(to);
    if (pid > 0)
      waitpid(pid, nullptr, 0);
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }

  // Async-signal-safe calls only: the parent may have threads by the time a command comes.
  void serve(int in, int out) {
    struct Command {
      char kind;
      int64_t n;
    } c;
    char path[4096];
    while (read(in, &c, sizeof c) == sizeof c) {
      int64_t answer = 0;
      if (c.kind == 'L') {
        snprintf(path, sizeof path, "%s/lat/f%lld", base.c_str(), (long long)c.n);
        close(open(path, O_WRONLY | O_CREAT | O_EXCL, 0644));
        answer = now_ns();
      } else {
        for (int64_t i = 0; i < c.n; i++) {
          snprintf(path, sizeof path, "%s/burst/d%d/f%lld", base.c_str(), int(i % BURST_FOLDERS), (long long)i);
          close(open(path, O_WRONLY | O_CREAT | O_EXCL, 0644));
        }
        answer = now_ns();
      }
      if (write(out, &answer, sizeof answer) != sizeof answer)
        break;
    }
  }
  void send(char kind, int64_t n) {
    struct {
      char kind;
      int64_t n;
    } c{kind, n};
    if (write(to, &c, sizeof c) != sizeof c)
      perror("writer");
  }
  int64_t answer() {
    int64_t a = 0;
    if (read(from, &a, sizeof a) != sizeof a)
      perror("writer");
    return a;
  }
};

Writer &writer() {
  static Writer w;  // made at the first benchmark, before any project or tool thread
  return w;
}

// The upkeep as a window runs it, polled as fast as it goes.
void upkeep(project::Project &p) {
  int64_t start = project::upkeep_clock_ns();
  bool out = project::drain_changes(p, start);
  if (project::apply_results(p, start) > 0 || out)
    project::retry_deferred(p);
  project::submit_jobs(p);
}

bool settled(project::Project &p) {
  upkeep(p);
  std::lock_guard<std::mutex> hold(p.results_lock);
  return p.in_flight.load() == 0 && p.results.empty() && p.result_next >= p.result_backlog.size() &&
         p.pending_jobs.empty();
}

void close_to_index(benchmark::State &state) {
  Writer &w = writer();
  project::Project *p = project::create({project::open_root(w.base + "/lat"), "", "", ""});
  while (!settled(*p)) {}
  int64_t n = 0;
  for (auto _ : state) {
    // One save at a time, apart from the last by more than the coalescing window: the first event
    // of a burst goes at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    std::string name = "f" + std::to_string(n);
    w.send('L', n++);
    int64_t closed = w.answer();
    project::Node_Id id = -1;
    while (id < 0 || p->nodes[size_t(id)].slot < 0) {
      upkeep(*p);
      id = project::find_rel(*p, name);
    }
    state.SetIterationTime(double(now_ns() - closed) / 1e9);
  }
  project::close(p);
}

void inotifywait_close(benchmark::State &state) {
  Writer &w = writer();
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0)
    return;
  std::vector<std::string> args = {"inotifywait", "-m", "-r", "-e", "close_write", "--format", "%f", w.base + "/lat"};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  pid_t pid;
  if (posix_spawnp(&pid, "inotifywait", &fa, nullptr, argv.data(), environ) != 0) {
    state.SkipWithError("no inotifywait (inotify-tools)");
    return;
  }
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  close(err[1]);
  std::string said;
  char buf[256];
  while (said.find("established") == std::string::npos) {
    ssize_t got = read(err[0], buf, sizeof buf);
    if (got <= 0)
      break;
    said.append(buf, size_t(got));
  }
  int64_t n = 1'000'000;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    w.send('L', n++);
    int64_t closed = w.answer();
    std::string line;
    while (line.find('\n') == std::string::npos) {
      ssize_t got = read(out[0], buf, sizeof buf);
      if (got <= 0)
        break;
      line.append(buf, size_t(got));
    }
    state.SetIterationTime(double(now_ns() - closed) / 1e9);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(out[0]);
  close(err[0]);
}

void burst_back_in_step(benchmark::State &state) {
  Writer &w = writer();
  std::string root = w.base + "/burst";
  size_t indexed = 0;
  double writer_ms = 0;  // how long the writer itself took to make the files
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    for (int i = 0; i < BURST_FOLDERS; i++) std::filesystem::create_directories(root + "/d" + std::to_string(i));
    project::Project *p = project::create({project::open_root(root), "", "", ""});
    while (!settled(*p)) {}
    state.ResumeTiming();
    int64_t start = now_ns();
    w.send('B', BURST_FILES);
    while (p->index.size() < size_t(BURST_FILES) || !settled(*p)) upkeep(*p);
    int64_t in_step = now_ns();
    writer_ms = double(w.answer() - start) / 1e6;
    state.SetIterationTime(double(in_step - start) / 1e9);
    indexed = p->index.size();
    state.PauseTiming();
    project::close(p);
    state.ResumeTiming();
  }
  state.counters["files"] = double(indexed);
  state.counters["writer_ms"] = writer_ms;
}

void fdfind_burst(benchmark::State &state) {
  Writer &w = writer();
  std::string root = w.base + "/burst";
  if (!std::filesystem::exists(root + "/d0/f0")) {
    state.SkipWithError("runs after the burst benchmark");
    return;
  }
  size_t listed = 0;
  project_test::Private_Home home("orvex-live-bench-home");
  for (auto _ : state)
    listed =
        project_test::nul_fields(project_test::run_program({"fdfind", "-H", "-tf", "-0"}, root, home.env()).out).size();
  state.counters["files"] = double(listed);
}

}

BENCHMARK(close_to_index)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(40);
BENCHMARK(inotifywait_close)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(40);
BENCHMARK(burst_back_in_step)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(fdfind_burst)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
