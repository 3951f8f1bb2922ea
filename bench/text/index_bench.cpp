// Building the checkpoints of a 1 GiB source on pools of 8 and 2 threads (the calling thread helps).
#include "bench_text.h"

#include <benchmark/benchmark.h>

namespace {

void BM_index_gib(benchmark::State &state) {
  text::Source *src = text_bench::gib_buffer()->storage->original;
  int threads = int(state.range(0));
  for (auto _ : state) text::index_source(src, threads);
  state.SetBytesProcessed(state.iterations() * text_bench::GIB);
  state.counters["pool_threads"] = text::index_pool_threads(src->len, threads);
}

BENCHMARK(BM_index_gib)->Arg(8)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}
