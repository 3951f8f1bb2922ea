// The modal engine's operators on large texts, each beside vim 9.0 doing the same on the same file
// in silent Ex mode, whose start and load (the same command line without the operator) are timed
// alone and subtracted: "gqG" over 10 MiB of short lines, ">G" over 1,000,000 lines, "3p" of a
// 1 MiB register, and "dd" at 10,000 cursors of a 10 MiB text (one edit, one undo step) beside
// ":g/PAT/d" over the same 10,000 lines.
#include <benchmark/benchmark.h>

#include "vim_run.h"

#include "editor/editor.h"
#include "text/buffer.h"
#include "vim/ops.h"
#include "vim/register.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr int64_t SIZE = int64_t(10) << 20;
constexpr int64_t SHIFT_LINES = 1'000'000;
constexpr int64_t CURSORS = 10'000;

// Short lines of words, a paragraph every ten lines; every line whose number is a multiple of
// `every` starts with "DEL" (the lines "dd" and ":g" delete).
std::string words_text(int64_t every) {
  std::string t;
  t.reserve(size_t(SIZE + 100));
  for (int64_t line = 0; int64_t(t.size()) < SIZE; ++line) {
    if (line % 10 == 9) {
      t += "\n";
      continue;
    }
    if (every > 0 && line % every == 0)
      t += "DEL ";
    t += "alpha beta gamma delta\n";
  }
  return t;
}

std::string lines_text() {
  std::string t;
  for (int64_t i = 0; i < SHIFT_LINES; ++i) t += "x = y;\n";
  return t;
}

struct Texts {
  std::string format = words_text(0), shift = lines_text(), dd;
  std::string format_path, shift_path, dd_path;
  int64_t dd_every = 0;
  Texts() {
    int64_t lines = 0;
    for (char c : format) lines += c == '\n';
    dd_every = lines / CURSORS;
    dd = words_text(dd_every);
    format_path = vim_bench::write_temp("/tmp/orvex-vim-ops-bench", format),
    shift_path = vim_bench::write_temp("/tmp/orvex-vim-ops-bench", shift),
    dd_path = vim_bench::write_temp("/tmp/orvex-vim-ops-bench", dd);
  }
  ~Texts() { unlink(format_path.c_str()), unlink(shift_path.c_str()), unlink(dd_path.c_str()); }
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
  vim::Ctx ctx{&state, &shared, &ed, nullptr};
  explicit Doc(const std::string &text) : buffer(text::buffer_from_string(text)) {
    editor::Doc_Settings settings;
    settings.insert_spaces = false;
    editor::editor_init(ed, {buffer, settings});
    editor::attach(ed);
    editor::set_single(ed, 0, 0);
  }
  ~Doc() {
    editor::detach(ed);
    editor::editor_destroy(ed);
    text::buffer_destroy(buffer);
  }
};

vim::Range all_lines(const editor::Editor &ed) {
  vim::Range r;
  r.kind = vim::Range_Kind::Linewise;
  r.first_line = 0;
  r.last_line = editor::line_count(ed) - 2;  // the empty line after the final line break is none
  return r;
}

void BM_Format(benchmark::State &state) {
  std::unique_ptr<Doc> held;  // freed while the timer stands still
  for (auto _ : state) {
    state.PauseTiming();
    held = std::make_unique<Doc>(texts().format);
    Doc &d = *held;
    std::vector<vim::Range> r = {all_lines(d.ed)};
    state.ResumeTiming();
    vim::op_format(d.ctx, r, false);
  }
  state.SetLabel("gqG, 10 MiB");
}
BENCHMARK(BM_Format)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Shift(benchmark::State &state) {
  std::unique_ptr<Doc> held;
  for (auto _ : state) {
    state.PauseTiming();
    held = std::make_unique<Doc>(texts().shift);
    Doc &d = *held;
    std::vector<vim::Range> r = {all_lines(d.ed)};
    state.ResumeTiming();
    vim::op_shift(d.ctx, r, false, 1);
  }
  state.SetLabel(">G, 1,000,000 lines");
}
BENCHMARK(BM_Shift)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Put(benchmark::State &state) {
  std::string mib(size_t(1) << 20, 'x');
  std::unique_ptr<Doc> held;
  for (auto _ : state) {
    state.PauseTiming();
    held = std::make_unique<Doc>("line\n");
    Doc &d = *held;
    vim::register_set(d.shared, size_t(vim::register_slot('a')), mib, vim::Range_Kind::Charwise);
    state.ResumeTiming();
    vim::put(d.ctx, 'a', true, false, 3);
  }
  state.SetLabel("\"a3p of 1 MiB");
}
BENCHMARK(BM_Put)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Delete_Cursors(benchmark::State &state) {
  std::unique_ptr<Doc> held;
  for (auto _ : state) {
    state.PauseTiming();
    held = std::make_unique<Doc>(texts().dd);
    Doc &d = *held;
    std::vector<vim::Range> ranges;
    for (int64_t line = 0; line < editor::line_count(d.ed) - 1; line += texts().dd_every) {
      vim::Range r;
      r.kind = vim::Range_Kind::Linewise;
      r.first_line = r.last_line = line;
      ranges.push_back(r);
    }
    state.ResumeTiming();
    vim::op_delete(d.ctx, ranges, 0);
    state.counters["cursors"] = double(ranges.size());
  }
  state.SetLabel("dd at 10,000 cursors, 10 MiB");
}
BENCHMARK(BM_Delete_Cursors)->Unit(benchmark::kMillisecond)->Iterations(3);

struct Vim_Case {
  const char *label;
  int file;  // 0 format, 1 shift, 2 a one-line file, 3 dd
  std::vector<std::string> setup, commands;
};

void BM_Vim(benchmark::State &state) {
  static const std::vector<Vim_Case> CASES = {
      {"gqG, 10 MiB", 0, {"set tw=80 noautoindent"}, {"normal! gggqG"}},
      {">G, 1,000,000 lines", 1, {"set sw=4 noexpandtab"}, {"normal! gg>G"}},
      {"\"a3p of 1 MiB", 2, {"let @a = repeat('x', 1048576)"}, {"normal! \"a3p"}},
      {":g/^DEL/d over 10,000 lines, 10 MiB", 3, {}, {"g/^DEL/d"}},
  };
  const Vim_Case &c = CASES[size_t(state.range(0))];
  const Texts &t = texts();
  static std::string one = vim_bench::write_temp("/tmp/orvex-vim-ops-bench", "line\n");
  std::string path = c.file == 0 ? t.format_path : c.file == 1 ? t.shift_path : c.file == 2 ? one : t.dd_path;
  std::vector<std::string> whole = c.setup;
  whole.insert(whole.end(), c.commands.begin(), c.commands.end());
  vim_bench::time_vim(state, path, c.setup, whole, c.label);
}
BENCHMARK(BM_Vim)->DenseRange(0, 3)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
