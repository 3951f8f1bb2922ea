// The find bar's search over 1,000,000 scrollback lines of 80 columns: the frames (steps of the
// view's 0.5 ms budget) until the first match is found and until the count is final, beside
// ripgrep counting the same needle (rg -c -i, one match a line) in the same text on disk.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../run_tool.h"
#include "vt/search.h"
#include "vt/terminal.h"

namespace {

constexpr int LINES = 1'000'000;
constexpr int EVERY = 1000;  // a line in a thousand holds the needle
constexpr int64_t BUDGET_NS = 500'000;

struct Corpus {
  std::string text, path;
  std::unique_ptr<vt::Terminal> t;
  Corpus() {
    text.reserve(size_t(LINES) * 72);
    for (int i = 0; i < LINES; i++) {
      text += "build step " + std::to_string(i) + ": compiling src/module_" + std::to_string(i % 977) + ".cpp";
      if (i % EVERY == 500)
        text += " Needle-Mark";
      text += " ok\n";
    }
    char name[] = "/tmp/orvex-vt-search-bench-XXXXXX";
    const int fd = mkstemp(name);
    path = name;
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size()))
      std::perror("writing the benchmark file");
    close(fd);
    t = vt::create(size_t(LINES));
    std::string chunk;
    for (size_t at = 0; at < text.size();) {
      const size_t newline = text.find('\n', std::min(text.size(), at + 32768));
      const size_t end = newline == std::string::npos ? text.size() : newline + 1;
      chunk.clear();
      for (size_t i = at; i < end; i++) {
        if (text[i] == '\n')
          chunk += '\r';
        chunk += text[i];
      }
      vt::write(*t, chunk);
      at = end;
    }
  }
  ~Corpus() { unlink(path.c_str()); }
};

Corpus &corpus() {
  static Corpus c;
  return c;
}

void BM_SearchScrollback1M(benchmark::State &state) {
  Corpus &c = corpus();
  int frames_first = 0, frames_final = 0;
  for (auto _ : state) {
    vt::search_set_needle(*c.t, "needle-mark");
    frames_first = frames_final = 0;
    for (bool done = false; !done;) {
      done = vt::search_step(*c.t, BUDGET_NS);
      frames_final++;
      if (frames_first == 0 && vt::search_total(*c.t) > 0)
        frames_first = frames_final;
    }
  }
  state.counters["frames_to_first"] = frames_first;
  state.counters["frames_to_final"] = frames_final;
  state.counters["matches"] = double(vt::search_total(*c.t));
  state.counters["scrollback_lines"] = double(vt::scrollback_size(*c.t));
  state.SetBytesProcessed(state.iterations() * int64_t(c.text.size()));
  const std::string rg = bench::run_tool("rg", {"-c", "-i", "needle-mark"}, c.path);
  if (std::strtoll(rg.c_str(), nullptr, 10) != vt::search_total(*c.t))
    state.SkipWithError("the count differs from rg's");
}
BENCHMARK(BM_SearchScrollback1M)->Unit(benchmark::kMillisecond)->Iterations(3);

// The reference: ripgrep counting the lines with the needle in the same text on disk.
void BM_RgCount1M(benchmark::State &state) {
  Corpus &c = corpus();
  bench::run_tool("rg", {"-c", "-i", "needle-mark"}, c.path);  // warm the page cache
  std::string out;
  for (auto _ : state) out = bench::run_tool("rg", {"-c", "-i", "needle-mark"}, c.path);
  state.counters["matches"] = std::atof(out.c_str());
  state.SetBytesProcessed(state.iterations() * int64_t(c.text.size()));
}
BENCHMARK(BM_RgCount1M)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
