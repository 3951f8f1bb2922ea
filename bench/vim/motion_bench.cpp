// The modal engine's long motions in a 100 MiB buffer: "1000000w" from the start, "100000}" from
// the start and "%" across a 10 MiB bracket span, each beside vim 9.0 doing the same on the same
// file in silent Ex mode ("vim -es FILE -c 'normal! ...'"), whose start and load (the same command
// without the motion) are timed alone and subtracted.
#include <benchmark/benchmark.h>

#include "vim_run.h"

#include "editor/editor.h"
#include "text/buffer.h"
#include "vim/motion.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr int64_t SIZE = int64_t(100) << 20;
constexpr int64_t SPAN = int64_t(10) << 20;
constexpr int64_t OPEN_LINE = 500'000;  // the line the bracket span opens on

struct Motion_Doc {
  std::string text;
  int64_t open = 0, close = 0;  // the brackets' offsets
  int64_t open_line = 0;
  std::string path;
  text::Buffer *buffer = nullptr;
  editor::Editor ed;
  vim::State state;
  vim::Shared shared;
  vim::Ctx ctx{&state, &shared, &ed, nullptr};

  Motion_Doc() {
    // Lines of words; every tenth line is empty and ends a paragraph.
    const std::string words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi";
    text.reserve(size_t(SIZE + 200));
    for (int64_t line = 0; int64_t(text.size()) < SIZE; ++line) {
      if (line % 10 == 9) {
        text += '\n';
        continue;
      }
      if (line == OPEN_LINE) {
        open = int64_t(text.size()), open_line = line;
        text += "{ ";
      } else if (open > 0 && close == 0 && int64_t(text.size()) >= open + SPAN) {
        close = int64_t(text.size());
        text += "} ";
      }
      text += words;
      text += '\n';
    }
    buffer = text::buffer_from_string(text);
    editor::editor_init(ed, {buffer, {}});
    char name[] = "/tmp/orvex-vim-motion-bench-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size()))
      std::perror("writing the benchmark file");
    if (fd >= 0)
      ::close(fd);
    path = name;
  }
  ~Motion_Doc() {
    unlink(path.c_str());
    vim::shared_destroy(shared);
    editor::editor_destroy(ed);
    text::buffer_destroy(buffer);
  }
};

Motion_Doc &doc() {
  static Motion_Doc d;
  return d;
}

struct Case {
  const char *label;
  vim::Motion motion;
  int64_t count;
  const char *vim_command;  // after the file is loaded
};

const Case CASES[] = {
    {"1000000w", vim::Motion::Word_Forward, 1'000'000, "normal! 1000000w"},
    {"100000}", vim::Motion::Paragraph_Forward, 100'000, "normal! 100000}"},
    {"% over 10 MiB", vim::Motion::Match_Pair, 0, nullptr},
};

int64_t case_start(const Case &c) { return c.motion == vim::Motion::Match_Pair ? doc().open : 0; }

void BM_Motion(benchmark::State &state) {
  const Case &c = CASES[state.range(0)];
  Motion_Doc &d = doc();
  int64_t from = case_start(c);
  for (auto _ : state) {
    vim::Motion_Result r = vim::motion(d.ctx, c.motion, {from, from}, c.count, 0, vim::Operator::None, false);
    if (!r.ok || (c.motion == vim::Motion::Match_Pair && r.pos != d.close)) {
      state.SkipWithError("the motion failed or landed elsewhere");
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(c.label);
}
BENCHMARK(BM_Motion)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_Vim(benchmark::State &state) {
  const Case &c = CASES[state.range(0)];
  Motion_Doc &d = doc();
  std::vector<std::string> commands;
  if (c.motion == vim::Motion::Match_Pair)
    commands = {"call cursor(" + std::to_string(d.open_line + 1) + ", 1)", "normal! %"};
  else
    commands = {"call cursor(1, 1)", c.vim_command};
  std::vector<std::string> load = {"call cursor(1, 1)"};
  vim_bench::time_vim(state, d.path, load, commands, c.label);
}
BENCHMARK(BM_Vim)->DenseRange(0, 2)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
