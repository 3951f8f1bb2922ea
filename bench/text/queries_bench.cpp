// Line starts and span metrics on a 1 GiB buffer cut into 10,000 pieces, per query.
#include "bench_text.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// The 1 GiB text with 4,999 one-byte insertions spread over it: 9,999 pieces.
const text::Node *pieces_root() {
  static text::Node *root = [] {
    text::Buffer *b = text::buffer_make(nullptr);
    text::Buffer *gib = text_bench::gib_buffer();
    // The insertions go to a buffer of their own, over the shared source's tree.
    text::retain(gib->root);
    b->root = gib->root;
    std::mt19937_64 rng(5);
    std::vector<int64_t> at(4999);
    for (auto &x : at) x = int64_t(rng() % uint64_t(text_bench::GIB));
    std::sort(at.begin(), at.end());
    std::vector<text::Replacement> reps;
    for (int64_t x : at) reps.push_back({x, x, "#"});
    text::replace_batch(b, reps);
    return b->root;  // kept for the whole run
  }();
  return root;
}

void BM_line_start(benchmark::State &state) {
  const text::Node *root = pieces_root();
  int64_t lines = int64_t(root->sum.newlines);
  std::mt19937_64 rng(1);
  for (auto _ : state) benchmark::DoNotOptimize(text::line_start(root, int64_t(rng() % uint64_t(lines))));
  state.counters["pieces"] = root->nodes;
}

void BM_line_of(benchmark::State &state) {
  const text::Node *root = pieces_root();
  std::mt19937_64 rng(2);
  for (auto _ : state) benchmark::DoNotOptimize(text::line_of(root, int64_t(rng() % root->sum.bytes)));
}

void BM_span_metrics(benchmark::State &state) {
  const text::Node *root = pieces_root();
  std::mt19937_64 rng(3);
  for (auto _ : state) {
    int64_t a = int64_t(rng() % root->sum.bytes), z = int64_t(rng() % root->sum.bytes);
    benchmark::DoNotOptimize(text::span_metrics(root, std::min(a, z), std::max(a, z)));
  }
}

BENCHMARK(BM_line_start);
BENCHMARK(BM_line_of);
BENCHMARK(BM_span_metrics);

}
