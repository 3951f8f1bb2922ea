// The modal engine's search steps (vim::search_from) in a 100 MiB buffer, forward and backward,
// to a match 1 line, 1,000 lines and 1,000,000 lines away, beside ripgrep ("rg -b -m 1") reading
// the same bytes (those between the start of the search and the match) from a file; and
// translating and compiling a 200-character vi pattern (vim::compile_pattern).
#include <benchmark/benchmark.h>

#include "editor/editor.h"
#include "run_tool.h"
#include "text/buffer.h"
#include "vim/find.h"
#include "vim/pattern.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int64_t LINE = 100;  // bytes per line, the line break included
constexpr int64_t LINES = (int64_t(100) << 20) / LINE;
constexpr int64_t FORWARD_FROM = 20'000;      // the line forward searches start on
constexpr int64_t BACKWARD_FROM = 1'040'000;  // the line backward searches start on
constexpr int64_t DISTANCES[] = {1, 1'000, 1'000'000};

std::string needle(bool forward, int which) {
  return std::string(forward ? "forward" : "backward") + "_needle_" + char('a' + which);
}

int64_t match_line(bool forward, int which) {
  return forward ? FORWARD_FROM + DISTANCES[which] : BACKWARD_FROM - DISTANCES[which];
}

struct Big_Doc {
  std::string text;
  text::Buffer *buffer = nullptr;
  editor::Editor ed;
  vim::State state;
  vim::Shared shared;
  vim::Ctx ctx{&state, &shared, &ed, nullptr};

  Big_Doc() {
    const std::string filler = "    total += values[index] * weight; // accumulate the weighted sum of the values";
    text.reserve(size_t(LINES * LINE));
    for (int64_t line = 0; line < LINES; ++line) {
      std::string l = filler;
      for (bool forward : {true, false})
        for (int which = 0; which < 3; ++which)
          if (line == match_line(forward, which))
            l = "    " + needle(forward, which) + " = 1;";
      l.resize(size_t(LINE - 1), ' ');
      text += l;
      text += '\n';
    }
    buffer = text::buffer_from_string(text);
    editor::editor_init(ed, {buffer, {}});
  }
  ~Big_Doc() {
    vim::shared_destroy(shared);
    editor::editor_destroy(ed);
    text::buffer_destroy(buffer);
  }
};

Big_Doc &doc() {
  static Big_Doc d;
  return d;
}

int64_t from_offset(bool forward) { return (forward ? FORWARD_FROM : BACKWARD_FROM) * LINE + 4; }

void BM_SearchFrom(benchmark::State &state) {
  bool forward = state.range(0) == 1;
  int which = int(state.range(1));
  Big_Doc &d = doc();
  if (!vim::set_search(d.ctx, needle(forward, which), forward)) {
    state.SkipWithError("the pattern did not compile");
    return;
  }
  int64_t expect = match_line(forward, which) * LINE + 4;
  for (auto _ : state) {
    vim::Motion_Result r = vim::search_from(d.ctx, from_offset(forward), 1, forward);
    if (r.pos != expect) {
      state.SkipWithError("the search landed elsewhere");
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(std::string(forward ? "forward " : "backward ") + std::to_string(DISTANCES[which]) + " lines");
}
BENCHMARK(BM_SearchFrom)->ArgsProduct({{1, 0}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

// ripgrep over the bytes the search covers, written to a file of their own.
void BM_Ripgrep(benchmark::State &state) {
  bool forward = state.range(0) == 1;
  int which = int(state.range(1));
  Big_Doc &d = doc();
  int64_t from = from_offset(forward), match = match_line(forward, which) * LINE;
  int64_t start = forward ? from : match, end = forward ? match + LINE : from;
  char name[] = "/tmp/orvex-vim-search-bench-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0 || write(fd, d.text.data() + start, size_t(end - start)) != ssize_t(end - start))
    std::perror("writing the benchmark file");
  close(fd);
  std::vector<std::string> args = {"-b", "-m", "1", needle(forward, which)};
  std::string out = bench::run_tool("rg", args, name);  // also warms the page cache
  if (out.find(needle(forward, which)) == std::string::npos)
    state.SkipWithError("rg found nothing");
  for (auto _ : state) benchmark::DoNotOptimize(out = bench::run_tool("rg", args, name));
  unlink(name);
  state.SetLabel(std::string(forward ? "forward " : "backward ") + std::to_string(DISTANCES[which]) + " lines");
}
BENCHMARK(BM_Ripgrep)->ArgsProduct({{1, 0}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

void BM_CompilePattern(benchmark::State &state) {
  std::string pattern;
  while (pattern.size() < 200) pattern += "\\<\\(foo\\|ba[rz]\\)\\+\\s*[[:alpha:]_]\\w\\{2,}\\>";
  pattern.resize(200);
  while (pattern.back() == '\\') pattern.pop_back();
  vim::Shared shared;
  for (auto _ : state) {
    vim::Compiled_Pattern c = vim::compile_pattern(shared, pattern);
    if (!c.query) {
      state.SkipWithError(c.error.c_str());
      return;
    }
    benchmark::DoNotOptimize(c);
  }
  state.SetLabel(std::to_string(pattern.size()) + " characters");
}
BENCHMARK(BM_CompilePattern)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
