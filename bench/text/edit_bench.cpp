// Typing 100,000 characters, one transaction each, at the end and at random places; a batch of
// 100,000 replacements on a 100 MiB buffer, and undoing and redoing it.
#include "bench_text.h"
#include "text/test_text.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Measures single-character edits and large batches on text buffers, keeping the building and
// destroying of buffers out of the timed stretches. Fixed random seeds make each iteration repeat
// the same edits. The batch and undo benchmarks share one text and one list of replacements, built
// on first use.
constexpr int TYPED = 100000;

// Where each character goes: after the text, anywhere, or at a cursor that jumps every 50.
enum class Place { End, Random, Moving_Cursor };

void type(benchmark::State &state, Place place) {
  std::string base = text_test::make_text(1 << 20, 4);
  double nodes_added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    text::Buffer *b = text::buffer_from_string(base);
    std::mt19937_64 rng(8);
    int32_t before = text::node_count(b->root);
    state.ResumeTiming();
    int64_t cursor = 0;
    for (int i = 0; i < TYPED; i++) {
      int64_t n = text::length(b);
      // The modulus is n + 1 so that n itself, the end of the text, can be drawn. The moving
      // cursor draws a place at i = 0, 50, 100 and so on, and the 49 characters after each draw
      // follow on from it.
      int64_t at = place == Place::End      ? n
                   : place == Place::Random ? int64_t(rng() % uint64_t(n + 1))
                   : i % 50 == 0            ? int64_t(rng() % uint64_t(n + 1))
                                            : cursor;
      text::transaction_begin(b, text::Edit_Kind::Typing);
      text::replace(b, at, at, "x");
      text::transaction_end(b);
      cursor = at + 1;
    }
    state.PauseTiming();
    nodes_added = text::node_count(b->root) - before;
    text::buffer_destroy(b);
    state.ResumeTiming();
  }
  state.counters["nodes_added"] = nodes_added;
  // The rate is characters per second, and inverting it gives time per character: 100,000
  // characters in 0.05 s come out as 500 ns.
  state.counters["per_char_ns"] = benchmark::Counter(double(TYPED) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_type_end(benchmark::State &state) { type(state, Place::End); }
void BM_type_random(benchmark::State &state) { type(state, Place::Random); }
void BM_type_moving_cursor(benchmark::State &state) { type(state, Place::Moving_Cursor); }

// Every kind of batch on 100 MiB: 100,000 replacements of 3 bytes by 4 at sorted random places.
struct Batch_Case {
  std::string base = text_test::make_big_text(100 << 20, 6);
  std::vector<text::Replacement> reps;
  Batch_Case() {
    std::mt19937_64 rng(9);
    std::vector<int64_t> at(TYPED);
    // At most size - 4, so the three bytes replaced always lie inside the text.
    for (auto &x : at) x = int64_t(rng() % (base.size() - 3));
    std::sort(at.begin(), at.end());
    // Drops places that would make ranges overlap: after 10, which covers bytes 10 to 12, a 12
    // goes but a 13 may stay. The list can therefore end up shorter than TYPED.
    at.erase(std::unique(at.begin(), at.end(), [](int64_t a, int64_t b) { return b - a < 3; }), at.end());
    for (int64_t x : at) reps.push_back({x, x + 3, "abcd"});
  }
};

Batch_Case &batch_case() {
  static Batch_Case c;
  return c;
}

void BM_replace_batch(benchmark::State &state) {
  Batch_Case &c = batch_case();
  auto path = text::Batch_Path(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration needs a fresh buffer, because the batch changes the one it is applied to.
    text::Buffer *b = text::buffer_from_string(c.base);
    state.ResumeTiming();
    text::replace_batch(b, c.reps, path);
    state.PauseTiming();
    text::buffer_destroy(b);
    state.ResumeTiming();
  }
  state.counters["replacements"] = double(c.reps.size());
}

void BM_undo_redo_batch(benchmark::State &state) {
  Batch_Case &c = batch_case();
  text::Buffer *b = text::buffer_from_string(c.base);
  text::replace_batch(b, c.reps);
  bool undo = state.range(0) == 0;
  for (auto _ : state) {
    // Every iteration starts and ends with the batch applied. To time a redo, the batch is first
    // undone off the clock; a timed undo is followed by an untimed redo, so the next iteration has
    // something to undo.
    if (!undo) {
      state.PauseTiming();
      text::undo_with_markers(b);
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(undo ? text::undo_with_markers(b) : text::redo_with_markers(b));
    if (undo) {
      state.PauseTiming();
      text::redo_with_markers(b);
      state.ResumeTiming();
    }
  }
  text::buffer_destroy(b);
}

BENCHMARK(BM_type_end)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_type_random)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_type_moving_cursor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_replace_batch)
    ->Arg(int(text::Batch_Path::Auto))
    ->Arg(int(text::Batch_Path::Cut))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_undo_redo_batch)->Arg(0)->Arg(1)->ArgNames({"redo"})->Unit(benchmark::kMillisecond);

}
