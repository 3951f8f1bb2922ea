// Counting throughput, beside the time `wc -l` takes over the same bytes in a file whose pages are
// in the page cache.
#include "bench_text.h"
#include "text/test_text.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Times the text counters over one shared gibibyte and, for comparison, an external program over a
// file holding the same bytes. The text is built on the first request and goes to each counter as
// one flat span, so repeated runs see identical input. The comparison starts a child process per
// iteration and waits for it, so its figure includes process start and exit.
extern char **environ;

namespace text_bench {

text::Buffer *gib_buffer() {
  static text::Buffer *b = [] {
    std::span<char> bytes = text::alloc_bytes(GIB, std::pmr::new_delete_resource());
    // 1 GiB is exactly 16 tiles of 64 MiB, so the last copy ends where the allocation ends; a tile
    // size that does not divide GIB would run past it.
    const int64_t tile = 64 << 20;
    std::string base = text_test::make_big_text(size_t(tile), 1);
    for (int64_t i = 0; i < GIB; i += tile) std::copy(base.begin(), base.end(), bytes.begin() + i);
    return text::buffer_make(text::source_make_memory(bytes, {}, std::pmr::new_delete_resource()));
  }();
  return b;
}

}

namespace {

using text_bench::GIB;

void count_with(benchmark::State &state, text::Metrics (*proc)(const char *, size_t)) {
  const text::Source *src = text_bench::gib_buffer()->storage->original;
  for (auto _ : state) benchmark::DoNotOptimize(proc(src->data.data(), src->data.size()));
  state.SetBytesProcessed(state.iterations() * GIB);
}

void BM_count(benchmark::State &state) { count_with(state, text::count); }
void BM_count_sse2(benchmark::State &state) { count_with(state, text::count_sse2); }
void BM_count_scalar(benchmark::State &state) { count_with(state, text::count_scalar); }
void BM_count_avx2(benchmark::State &state) {
  // Asked before the first call, since AVX2 instructions on a processor without them would kill
  // the whole run.
  if (!text::count_avx2_supported())
    return state.SkipWithError("no AVX2 on this processor");
  count_with(state, text::count_avx2);
}

// The same gibibyte written to a file, read once so its pages are cached, then `wc -l` over it.
void BM_wc_l(benchmark::State &state) {
  const text::Source *src = text_bench::gib_buffer()->storage->original;
  char path[] = "/tmp/orvex-count-bench-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0)
    return state.SkipWithError("cannot make a temporary file");
  // write may take fewer bytes than asked, so each turn goes on from where the last one stopped.
  for (size_t done = 0; done < src->data.size();) {
    ssize_t n = write(fd, src->data.data() + done, src->data.size() - done);
    if (n <= 0) {
      close(fd), unlink(path);
      return state.SkipWithError("cannot write the temporary file");
    }
    done += size_t(n);
  }
  close(fd);
  auto run_wc = [&] {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char wc[] = "wc", flag[] = "-l";
    char *argv[] = {wc, flag, path, nullptr};
    pid_t pid;
    // Stays nonzero if the spawn fails, so that case counts as a failure just like a nonzero exit.
    int status = -1;
    if (posix_spawnp(&pid, "wc", &actions, nullptr, argv, environ) == 0)
      waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status == 0;
  };
  // This untimed run also shows that wc can be started, which is why the timed loop ignores the
  // result.
  if (!run_wc()) {
    unlink(path);
    return state.SkipWithError("wc -l failed");
  }
  for (auto _ : state) run_wc();
  unlink(path);
  state.SetBytesProcessed(state.iterations() * GIB);
}

BENCHMARK(BM_count)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_count_avx2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_count_sse2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_count_scalar)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time matters here: the work happens in a child, whose processor time is not counted as this
// process's.
BENCHMARK(BM_wc_l)->Unit(benchmark::kMillisecond)->UseRealTime();

}

BENCHMARK_MAIN();
