// Command lines over large texts: ":%s/foo/bar/g" with 1,000,000 matches in a 100 MiB buffer,
// beside vim 9.0 in silent Ex mode and GNU sed on the same file, and ":m0" of the last of
// 1,000,000 lines and ":%normal Ahello" on 100,000 lines beside vim; vim's start and load (the same command line without the command)
// are timed alone and subtracted, and sed writes to /dev/null.
#include <benchmark/benchmark.h>

#include "editor/editor.h"
#include "text/buffer.h"
#include "vim/ex.h"
#include "vim_run.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Ex_File {
  std::string text, path;
};

Ex_File make_file(std::string text) {
  Ex_File f{std::move(text)};
  char name[] = "/tmp/orvex-ex-bench-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0 || write(fd, f.text.data(), f.text.size()) != ssize_t(f.text.size()))
    std::perror("writing the benchmark file");
  if (fd >= 0)
    ::close(fd);
  f.path = name;
  return f;
}

// 100 MiB of lines, one "foo" in every line of about 105 bytes: 1,000,000 matches.
Ex_File &substitute_file() {
  static Ex_File f = [] {
    std::string t;
    const std::string line =
        "alpha beta gamma delta foo epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma\n";
    while (t.size() < (size_t(100) << 20)) t += line;
    return make_file(std::move(t));
  }();
  return f;
}

Ex_File &hundred_thousand_lines() {
  static Ex_File f = [] {
    std::string t;
    for (int i = 0; i < 100'000; ++i) t += "line " + std::to_string(i) + "\n";
    return make_file(std::move(t));
  }();
  return f;
}

Ex_File &lines_file() {
  static Ex_File f = [] {
    std::string t;
    for (int i = 0; i < 1'000'000; ++i) t += "line " + std::to_string(i) + "\n";
    return make_file(std::move(t));
  }();
  return f;
}

struct Ex_Run {
  text::Buffer *buffer;
  editor::Editor ed;
  vim::State state;
  vim::Shared shared;
  vim::Ctx ctx{&state, &shared, &ed, nullptr};
  explicit Ex_Run(const std::string &text, int64_t line) : buffer(text::buffer_from_string(text)) {
    editor::editor_init(ed, {buffer, {}});
    editor::attach(ed);
    int64_t at = editor::line_start(ed, line);
    editor::set_single(ed, at, at);
  }
  ~Ex_Run() {
    vim::shared_destroy(shared);
    editor::detach(ed);
    editor::editor_destroy(ed);
    text::buffer_destroy(buffer);
  }
};

struct Ex_Case {
  const char *label;
  Ex_File &(*file)();
  int64_t line;
  const char *command;
};
const Ex_Case EX_CASES[] = {
    {":%s/foo/bar/g, 1,000,000 matches in 100 MiB", substitute_file, 0, "%s/foo/bar/g"},
    {":m0 of the last of 1,000,000 lines", lines_file, 999'999, "m0"},
    {":%normal Ahello on 100,000 lines", hundred_thousand_lines, 0, "%normal Ahello"},
};

void BM_Ex(benchmark::State &state) {
  const Ex_Case &c = EX_CASES[state.range(0)];
  Ex_File &f = c.file();
  for (auto _ : state) {
    state.PauseTiming();
    auto *run = new Ex_Run(f.text, c.line);
    state.ResumeTiming();
    vim::run_ex(run->ctx, c.command);
    state.PauseTiming();
    if (run->state.failed)
      state.SkipWithError(std::string(run->state.message).c_str());
    delete run;
    state.ResumeTiming();
  }
  state.SetLabel(c.label);
}
BENCHMARK(BM_Ex)->DenseRange(0, 2)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Vim(benchmark::State &state) {
  const Ex_Case &c = EX_CASES[state.range(0)];
  Ex_File &f = c.file();
  std::string place = "call cursor(" + std::to_string(c.line + 1) + ", 1)";
  vim_bench::time_vim(state, f.path, {place}, {place, c.command}, c.label);
}
BENCHMARK(BM_Vim)->DenseRange(0, 2)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Sed(benchmark::State &state) {
  Ex_File &f = substitute_file();
  for (auto _ : state) state.SetIterationTime(vim_bench::run_program({"sed", "s/foo/bar/g", f.path}));
  state.SetLabel(":%s/foo/bar/g as sed s/foo/bar/g, output to /dev/null");
}
BENCHMARK(BM_Sed)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  unlink(substitute_file().path.c_str());
  unlink(lines_file().path.c_str());
  unlink(hundred_thousand_lines().path.c_str());
  benchmark::Shutdown();
  return 0;
}
