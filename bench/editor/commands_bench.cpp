// The editing commands' hot paths: typing one character at 10,000 cursors in a 10 MiB text (one
// undo step), toggling line comments on 100,000 selected lines, selecting every occurrence of a
// word in 100 MiB (beside `rg --count-matches -w` on the same bytes), typing at one cursor in
// 100 MiB made of 10,000 pieces, and Return at the end of a 10 MiB line (then undone).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_doc.h"
#include "editor/editor.h"
#include "editor/indent.h"
#include "editor/line_commands.h"
#include "editor/occurrences.h"
#include "editor/selection.h"
#include "editor/typing.h"
#include "run_tool.h"
#include "text/buffer.h"

namespace {

constexpr int64_t MIB = 1 << 20;

using editor_bench::Doc;

// Lines of code-like words; "needle" is one word in about sixty, and "needles", "xneedle" and
// "needle_" are there to be refused as whole words.
std::string code_text(int64_t size) {
  static const char *const WORDS[] = {"alpha",   "beta",  "gamma(delta)", "epsilon;", "zeta.eta", "theta",
                                      "iota",    "kappa", "lambda",       "mu",       "nu",       "xi",
                                      "omicron", "pi",    "rho",          "sigma",    "needles",  "xneedle",
                                      "needle_", "tau",   "upsilon",      "phi",      "chi",      "psi"};
  std::string s;
  s.reserve(size_t(size) + 80);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  int64_t line = 0;
  while (int64_t(s.size()) < size) {
    x ^= x >> 12, x ^= x << 25, x ^= x >> 27;
    uint64_t r = x * 0x2545F4914F6CDD1Dull;
    const char *w = (r >> 40) % 60 == 0 ? "needle" : WORDS[(r >> 20) % std::size(WORDS)];
    s += w;
    line += int64_t(std::char_traits<char>::length(w)) + 1;
    if (line > 72) {
      s += '\n';
      line = 0;
    } else {
      s += ' ';
    }
  }
  s.resize(size_t(size));
  // Ends with a whole line so that the last word is not cut.
  s.back() = '\n';
  return s;
}

void BM_Type10000Cursors10MiB(benchmark::State &state) {
  Doc d(code_text(10 * MIB));
  int64_t len = text::length(d.buffer);
  std::vector<editor::Selection> cursors;
  for (int64_t i = 0; i < 10000; i++) {
    int64_t at = len / 10000 * i + 3;
    cursors.push_back({at, at});
  }
  size_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    editor::set_selections(d.ed, cursors, 0);
    size_t before = size_t(d.buffer->applied);
    state.ResumeTiming();
    editor::type_text(d.ed, "x");
    state.PauseTiming();
    steps = size_t(d.buffer->applied) - before;
    editor::undo(d.ed);
    state.ResumeTiming();
  }
  if (steps != 1 || text::length(d.buffer) != len)
    state.SkipWithError("typing was not one undo step");
  state.counters["cursors"] = double(cursors.size());
}
BENCHMARK(BM_Type10000Cursors10MiB)->Unit(benchmark::kMillisecond);

void BM_ToggleLineComment100000Lines(benchmark::State &state) {
  std::string s;
  for (int i = 0; i < 100000; i++) s += i % 7 == 0 ? "\n" : "    int value = compute(alpha, beta);\n";
  Doc d(s);
  editor::select_all(d.ed);
  for (auto _ : state) editor::toggle_line_comment(d.ed);
  state.counters["lines"] = 100000;
  // An even number of toggles gives the text back.
  if (state.iterations() % 2 == 0 && text::to_string(d.buffer->root) != s)
    state.SkipWithError("toggling twice changed the text");
}
BENCHMARK(BM_ToggleLineComment100000Lines)->Unit(benchmark::kMillisecond);

struct Corpus {
  std::string text = code_text(100 * MIB);
  std::string path;
  Corpus() {
    char name[] = "/tmp/orvex-editor-bench-XXXXXX";
    int fd = mkstemp(name);
    path = name;
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size()))
      std::perror("writing the benchmark file");
    close(fd);
  }
  ~Corpus() { unlink(path.c_str()); }
};

Corpus &corpus() {
  static Corpus c;
  return c;
}

void BM_SelectAllOccurrences100MiB(benchmark::State &state) {
  Corpus &c = corpus();
  Doc d(c.text);
  int64_t first = int64_t(c.text.find(" needle ")) + 1;
  size_t count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    editor::set_single(d.ed, first + 2, first + 2);
    state.ResumeTiming();
    editor::select_all_occurrences(d.ed);
    count = d.ed.selections.size();
  }
  state.counters["occurrences"] = double(count);
  state.SetBytesProcessed(state.iterations() * int64_t(c.text.size()));
  std::string rg = bench::run_tool("rg", {"--count-matches", "-w", "needle"}, c.path);
  if (std::strtoull(rg.c_str(), nullptr, 10) != count)
    state.SkipWithError("the occurrences differ from rg's count");
}
BENCHMARK(BM_SelectAllOccurrences100MiB)->Unit(benchmark::kMillisecond);

// The reference: ripgrep counting the same whole-word occurrences in the same bytes on disk.
void BM_RgCountMatchesWord100MiB(benchmark::State &state) {
  Corpus &c = corpus();
  bench::run_tool("rg", {"--count-matches", "-w", "needle"}, c.path);  // warm the page cache
  std::string out;
  for (auto _ : state) out = bench::run_tool("rg", {"--count-matches", "-w", "needle"}, c.path);
  state.counters["occurrences"] = std::atof(out.c_str());
  state.SetBytesProcessed(state.iterations() * int64_t(c.text.size()));
}
BENCHMARK(BM_RgCountMatchesWord100MiB)->Unit(benchmark::kMillisecond);

void BM_TypeOneCursor100MiB10000Pieces(benchmark::State &state) {
  Corpus &c = corpus();
  Doc d(c.text);
  // 5,000 insertions spread over the text, one batch: each splits a piece and adds one, so the
  // tree holds about 10,000 pieces.
  std::vector<text::Replacement> cuts;
  int64_t len = text::length(d.buffer);
  for (int64_t i = 1; i <= 5000; i++) cuts.push_back({len / 5001 * i, len / 5001 * i, "#"});
  text::replace_batch(d.buffer, cuts);
  int64_t at = len / 2 + 1;
  editor::set_single(d.ed, at, at);
  for (auto _ : state) editor::type_text(d.ed, "a");
  state.counters["pieces"] = double(text::node_count(d.buffer->root));
}
BENCHMARK(BM_TypeOneCursor100MiB10000Pieces)->Unit(benchmark::kMicrosecond);

// The new line's indentation is looked for at the line's start and before the caret, not in a
// copy of the whole line.
void BM_ReturnAtTheEndOf10MiBLine(benchmark::State &state) {
  std::string line;
  line.reserve(10 * MIB + 8);
  for (int i = 0; int64_t(line.size()) < 10 * MIB; i++) line += "word" + std::to_string(i % 10) + " ";
  Doc d(line);
  const int64_t end = int64_t(line.size());
  for (auto _ : state) {
    editor::set_single(d.ed, end, end);
    editor::newline(d.ed);
    editor::undo(d.ed);
  }
}
BENCHMARK(BM_ReturnAtTheEndOf10MiBLine)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
