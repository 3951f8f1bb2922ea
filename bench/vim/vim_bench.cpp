// The modal engine's cluster stepping (vim::str_next, vim::str_prev) over a 1 MiB line of ASCII,
// of mixed scripts and of emoji sequences, beside the editor's cluster measure (editor::cluster_at)
// walking the same line. Figures are per MiB.
#include <benchmark/benchmark.h>

#include "editor/clusters.h"
#include "vim/buffer.h"

#include <string>

namespace {

constexpr int64_t MIB = 1 << 20;

std::string line_of_mib(std::string_view piece) {
  std::string s;
  s.reserve(size_t(MIB) + piece.size());
  while (int64_t(s.size()) < MIB) s += piece;
  return s;
}

const std::string &ascii_line() {
  static const std::string s = line_of_mib("for (int i = 0; i < n; i++) total += values[i] * 2; // sum\t");
  return s;
}

const std::string &mixed_line() {
  // Latin with accents, Cyrillic, Greek, CJK, Hangul, Arabic, Devanagari conjuncts, a combining
  // accent and ASCII between them.
  static const std::string s = line_of_mib(
      "Gr\xC3\xBC\xC3\x9F"
      "e \xD0\xBC\xD0\xB8\xD1\x80 \xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xBF\xCF\x82 "
      "\xE6\xBC\xA2\xE5\xAD\x97 \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 "
      "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9 "
      "\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80 e\xCC\x81 x = 1; ");
  return s;
}

const std::string &emoji_line() {
  // A family (ZWJ sequence), a flag, a thumb with a skin tone, a heart with a variation selector.
  static const std::string s = line_of_mib(
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6"
      "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xE2\x9D\xA4\xEF\xB8\x8F");
  return s;
}

const std::string &line_for(int which) { return which == 0 ? ascii_line() : which == 1 ? mixed_line() : emoji_line(); }

void label(benchmark::State &state) {
  static const char *NAMES[] = {"ascii", "mixed", "emoji"};
  state.SetLabel(NAMES[state.range(0)]);
}

void BM_StrNext(benchmark::State &state) {
  const std::string &s = line_for(int(state.range(0)));
  for (auto _ : state) {
    int64_t clusters = 0;
    for (int64_t at = 0, n = int64_t(s.size()); at < n; clusters++) at = vim::str_next(s, at);
    benchmark::DoNotOptimize(clusters);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(s.size()));
  label(state);
}
BENCHMARK(BM_StrNext)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_StrPrev(benchmark::State &state) {
  const std::string &s = line_for(int(state.range(0)));
  for (auto _ : state) {
    int64_t clusters = 0;
    for (int64_t at = int64_t(s.size()); at > 0; clusters++) at = vim::str_prev(s, at);
    benchmark::DoNotOptimize(clusters);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(s.size()));
  label(state);
}
BENCHMARK(BM_StrPrev)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The reference: the editor's cluster measure alone, stepping by each cluster's length.
void BM_ClusterAt(benchmark::State &state) {
  const std::string &s = line_for(int(state.range(0)));
  for (auto _ : state) {
    int64_t clusters = 0;
    for (int64_t at = 0, n = int64_t(s.size()); at < n; clusters++) at += editor::cluster_at(s, at).len;
    benchmark::DoNotOptimize(clusters);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(s.size()));
  label(state);
}
BENCHMARK(BM_ClusterAt)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
