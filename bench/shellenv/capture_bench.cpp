// The login-shell capture (its thread, the marked command, the read within the budget and the
// parse) beside running "SHELL -l -i -c 'env -0'" directly and reading its output to the end, for
// bash, dash and zsh on an empty HOME: the difference is what the capture adds to the shell's own
// start-up.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/spawn.h"
#include "shellenv/capture.h"
#include "support/temp_dir.h"

namespace {

const char *const SHELLS[] = {"/bin/bash", "/bin/dash", "/usr/bin/zsh"};

// An empty HOME for the whole run: the shells read only the system's start-up files.
void empty_home() {
  static test_support::Temp_Dir home;
  setenv("HOME", home.path.c_str(), 1);
}

void BM_Capture(benchmark::State &state) {
  empty_home();
  const char *shell = SHELLS[state.range(0)];
  state.SetLabel(shell);
  for (auto _ : state) {
    shellenv::Job job;
    job.shell = shell;
    job.thread = std::thread([&job] { shellenv::run(job); });
    job.thread.join();
    if (!job.error.empty() || job.entries.empty())
      state.SkipWithError(job.error.c_str());
    benchmark::DoNotOptimize(job.entries.data());
  }
}
BENCHMARK(BM_Capture)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_ShellDirectly(benchmark::State &state) {
  empty_home();
  const char *shell = SHELLS[state.range(0)];
  state.SetLabel(shell);
  for (auto _ : state) {
    pid_t pid;
    platform::Spawn_Pipes pipes;
    if (platform::spawn_piped({shell, "-l", "-i", "-c", "env -0"}, {}, false, true, false, pid, pipes) != 0) {
      state.SkipWithError("cannot start the shell");
      break;
    }
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p{pipes.out, POLLIN, 0};
      poll(&p, 1, -1);
      ssize_t n = read(pipes.out, buf, sizeof buf);
      if (n > 0)
        out.append(buf, size_t(n));
      else if (n == 0 || errno != EAGAIN)
        break;
    }
    close(pipes.out);
    waitpid(pid, nullptr, 0);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ShellDirectly)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
