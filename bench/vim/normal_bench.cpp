// The modal engine's dispatcher on long runs of keys, each beside vim 9.0 doing the same in silent
// Ex mode, whose start and load (the same command line without the work) are timed alone and
// subtracted: "." 10,000 times (each "j." after "A;<Esc>"), a macro of 100,000 keys, "dw" at
// 10,000 cursors of a 10 MiB text (one edit) beside ":%norm dw" over its 10,000 lines, and "vip"
// then "gq" over a 10 MiB paragraph; and the first three beside vim in the same iteration as
// processor time, with the ratio.
#include <benchmark/benchmark.h>

#include "vim_run.h"

#include "../thread_cpu.h"

#include "editor/editor.h"
#include "editor/selection.h"
#include "text/buffer.h"
#include "vim/normal.h"
#include "vim/register.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int64_t DOTS = 10'000;
constexpr int64_t MACRO_REPEATS = 25'000;  // "A;<Esc>j" is four keys
constexpr int64_t CURSORS = 10'000;
constexpr int64_t SIZE = int64_t(10) << 20;

std::string short_lines(int64_t n) {
  std::string t;
  for (int64_t i = 0; i < n; ++i) t += "alpha beta\n";
  return t;
}

// 10,000 lines of about 1 KiB of words each: 10 MiB.
std::string long_lines() {
  std::string line;
  while (int64_t(line.size()) < SIZE / CURSORS - 12) line += "word" + std::to_string(line.size() % 10) + " ";
  line += "\n";
  std::string t;
  t.reserve(line.size() * size_t(CURSORS));
  for (int64_t i = 0; i < CURSORS; ++i) t += line;
  return t;
}

// One paragraph of short lines: 10 MiB without a blank line.
std::string paragraph() {
  std::string t;
  t.reserve(size_t(SIZE + 64));
  while (int64_t(t.size()) < SIZE) t += "alpha beta gamma delta\n";
  return t;
}

struct Texts {
  std::string dots = short_lines(DOTS), macro = short_lines(MACRO_REPEATS), words = long_lines(), para = paragraph();
  std::string dots_path = vim_bench::write_temp("/tmp/orvex-vim-normal-bench", dots),
              macro_path = vim_bench::write_temp("/tmp/orvex-vim-normal-bench", macro),
              words_path = vim_bench::write_temp("/tmp/orvex-vim-normal-bench", words),
              para_path = vim_bench::write_temp("/tmp/orvex-vim-normal-bench", para);
  ~Texts() {
    unlink(dots_path.c_str()), unlink(macro_path.c_str()), unlink(words_path.c_str()), unlink(para_path.c_str());
  }
};

Texts &texts() {
  static Texts t;
  return t;
}

struct Doc {
  text::Buffer *buffer;
  editor::Editor ed;
  vim::State state;
  vim::Shared shared;
  vim::Host host;
  vim::Ctx ctx{&state, &shared, &ed, &host};
  explicit Doc(const std::string &text) : buffer(text::buffer_from_string(text)) {
    editor::Doc_Settings settings;
    settings.insert_spaces = false;
    settings.auto_close = false;
    editor::editor_init(ed, {buffer, settings});
    editor::attach(ed);
    editor::set_single(ed, 0, 0);
  }
  ~Doc() {
    editor::detach(ed);
    editor::editor_destroy(ed);
    text::buffer_destroy(buffer);
  }
  void keys(std::string_view notation) {
    for (vim::Key k : vim::parse_keys(notation)) vim::dispatch(ctx, k);
  }
};

// Each case's document made ready (not timed) and its work (timed).
std::unique_ptr<Doc> dot_doc() {
  auto d = std::make_unique<Doc>(texts().dots);
  d->keys("A;<Esc>");
  return d;
}
void dot_run(Doc &d) {
  const vim::Keys jdot = vim::parse_keys("j.");
  for (int64_t i = 1; i < DOTS; ++i)
    for (vim::Key k : jdot) vim::dispatch(d.ctx, k);
}

std::unique_ptr<Doc> macro_doc() {
  std::string keys;
  for (int64_t i = 0; i < MACRO_REPEATS; ++i) keys += "A;<Esc>j";
  auto d = std::make_unique<Doc>(texts().macro);
  vim::register_set(d->shared, size_t(vim::register_slot('a')), keys, vim::Range_Kind::Charwise);
  return d;
}
void macro_run(Doc &d) { d.keys("@a"); }

std::unique_ptr<Doc> dw_doc() {
  auto d = std::make_unique<Doc>(texts().words);
  std::vector<editor::Selection> cursors;
  for (int64_t line = 0; line < CURSORS; ++line) {
    int64_t at = editor::line_start(d->ed, line);
    cursors.push_back({at, at, editor::NO_GOAL});
  }
  editor::set_selections(d->ed, cursors, 0);
  return d;
}
void dw_run(Doc &d) { d.keys("dw"); }

void BM_Dot(benchmark::State &state) {
  std::unique_ptr<Doc> held;  // freed while the timer stands still
  for (auto _ : state) {
    state.PauseTiming();
    held = dot_doc();
    state.ResumeTiming();
    dot_run(*held);
  }
  state.SetLabel("j. 10,000 times after A;<Esc>");
}
BENCHMARK(BM_Dot)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Macro(benchmark::State &state) {
  std::unique_ptr<Doc> held;
  for (auto _ : state) {
    state.PauseTiming();
    held = macro_doc();
    state.ResumeTiming();
    macro_run(*held);
  }
  state.SetLabel("@a of 100,000 keys");
}
BENCHMARK(BM_Macro)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Dw_Cursors(benchmark::State &state) {
  std::unique_ptr<Doc> held;
  for (auto _ : state) {
    state.PauseTiming();
    held = dw_doc();
    state.ResumeTiming();
    dw_run(*held);
    state.counters["cursors"] = double(held->ed.selections.size());
  }
  state.SetLabel("dw at 10,000 cursors, 10 MiB");
}
BENCHMARK(BM_Dw_Cursors)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Vip_Gq(benchmark::State &state) {
  std::unique_ptr<Doc> held;
  for (auto _ : state) {
    state.PauseTiming();
    held = std::make_unique<Doc>(texts().para);
    Doc &d = *held;
    state.ResumeTiming();
    d.keys("vipgq");
  }
  state.SetLabel("vipgq over a 10 MiB paragraph");
}
BENCHMARK(BM_Vip_Gq)->Unit(benchmark::kMillisecond)->Iterations(3);

struct Vim_Case {
  const char *label;
  int file;  // 0 dots, 1 macro, 2 words, 3 paragraph
  std::vector<std::string> setup, commands;
};

const std::vector<Vim_Case> &vim_cases() {
  static const std::vector<Vim_Case> cases = {
      // Silent Ex mode starts on the last line: "1" goes to the first.
      {"j. 10,000 times after A;<Esc>", 0, {"1", "normal! A;"}, {"for i in range(9999) | exe \"normal! j.\" | endfor"}},
      {"@a of 100,000 keys",
       1,
       {"1", "let @a = repeat(\"A;\\<Esc>j\", " + std::to_string(MACRO_REPEATS) + ")"},
       {"normal! @a"}},
      {":%norm dw over 10,000 lines, 10 MiB", 2, {}, {"%norm! dw"}},
      {"vipgq over a 10 MiB paragraph", 3, {"1", "set tw=80 noautoindent"}, {"normal! vipgq"}},
  };
  return cases;
}

const std::string &vim_path(const Vim_Case &c) {
  const Texts &t = texts();
  return c.file == 0 ? t.dots_path : c.file == 1 ? t.macro_path : c.file == 2 ? t.words_path : t.para_path;
}

std::vector<std::string> vim_whole(const Vim_Case &c) {
  std::vector<std::string> whole = c.setup;
  whole.insert(whole.end(), c.commands.begin(), c.commands.end());
  return whole;
}

void BM_Vim(benchmark::State &state) {
  const Vim_Case &c = vim_cases()[size_t(state.range(0))];
  vim_bench::time_vim(state, vim_path(c), c.setup, vim_whole(c), c.label);
}
BENCHMARK(BM_Vim)->DenseRange(0, 3)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The figures: the engine's work and vim's on the same text one after the other in each iteration,
// both as processor time (this thread's; vim's less its start and load), and the ratio.
void BM_Beside_Vim(benchmark::State &state) {
  struct Work {
    std::unique_ptr<Doc> (*doc)();
    void (*run)(Doc &);
  };
  const Work works[] = {{dot_doc, dot_run}, {macro_doc, macro_run}, {dw_doc, dw_run}};
  const Work &w = works[state.range(0)];
  const Vim_Case &c = vim_cases()[size_t(state.range(0))];
  double orvex = 0, vim = 0;
  for (auto _ : state) {
    std::unique_ptr<Doc> d = w.doc();
    const int64_t t0 = bench::thread_cpu_ns();
    w.run(*d);
    orvex += double(bench::thread_cpu_ns() - t0) / 1e9;
    d.reset();
    const double v = vim_bench::vim_cpu_seconds(vim_path(c), c.setup, vim_whole(c));
    if (v < 0) {
      state.SkipWithError("vim did not run");
      return;
    }
    vim += v;
  }
  const double n = double(state.iterations());
  state.counters["orvex_ms"] = orvex / n * 1e3;
  state.counters["vim_ms"] = vim / n * 1e3;
  state.counters["orvex_over_vim"] = vim > 0 ? orvex / vim : 0;
  state.SetLabel(c.label);
}
BENCHMARK(BM_Beside_Vim)->DenseRange(0, 2)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
