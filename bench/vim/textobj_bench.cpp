// Text objects over large texts, each found and deleted as "d" does: "di{" on a brace block of
// 10 MiB, "dit" in a 2 MiB document whose tags lie at the edges of the tag search's window, and
// "daf" on a function in the middle of a 1 MiB C file (its tree parsed beforehand). The first two
// beside vim 9.0 doing the same on the same file in silent Ex mode, whose start and load (the same
// command without the keys) are timed alone and subtracted; vim has no function object.
#include <benchmark/benchmark.h>

#include "vim_run.h"

#include "editor/editor.h"
#include "syntax/languages.h"
#include "syntax/syntax.h"
#include "text/buffer.h"
#include "vim/ops.h"
#include "vim/textobj.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

struct Object_Case {
  const char *label;
  std::string text;
  int64_t head = 0, head_line = 0;
  uint32_t ch = 0;
  bool inner = true;
  const char *language = nullptr;
  const char *vim_keys = nullptr;  // nullptr: vim has no such object
  std::string path;
};

std::string word_lines(int64_t bytes, const char *indent) {
  std::string out;
  while (int64_t(out.size()) < bytes) out += std::string(indent) + "alpha beta gamma delta epsilon zeta eta theta;\n";
  return out;
}

std::vector<Object_Case> &cases() {
  static std::vector<Object_Case> all = [] {
    std::vector<Object_Case> v;
    Object_Case block{"di{ over 10 MiB"};
    block.text = "int f() {\n" + word_lines(int64_t(10) << 20, "  ") + "}\n";
    block.head = int64_t(block.text.size() / 2);
    block.ch = '{';
    block.vim_keys = "di{";
    v.push_back(std::move(block));

    // The opening tag 1 MiB before the head, the closing one 1 MiB after it, less the tags' size.
    Object_Case tag{"dit at the window's edges, 2 MiB"};
    std::string half = word_lines(int64_t(1) << 20, "");
    half.resize((size_t(1) << 20) - 8);
    half.back() = '\n';
    tag.text = "<a>" + half + half + "</a>\n";
    tag.head = 3 + int64_t(half.size());
    tag.ch = 't';
    tag.vim_keys = "dit";
    v.push_back(std::move(tag));

    Object_Case fn{"daf in a 1 MiB C file"};
    for (int i = 0; int64_t(fn.text.size()) < (int64_t(1) << 20); ++i)
      fn.text += "static int f" + std::to_string(i) + "(int x) {\n  int y = x * " + std::to_string(i) +
                 ";\n  return y + 1;\n}\n\n";
    fn.head = int64_t(fn.text.find("return", fn.text.size() / 2));
    fn.ch = 'f';
    fn.inner = false;
    fn.language = "c";
    v.push_back(std::move(fn));

    for (Object_Case &c : v) {
      c.head_line = std::count(c.text.begin(), c.text.begin() + c.head, '\n');
      char name[] = "/tmp/orvex-textobj-bench-XXXXXX";
      int fd = mkstemp(name);
      if (fd < 0 || write(fd, c.text.data(), c.text.size()) != ssize_t(c.text.size()))
        std::perror("writing the benchmark file");
      if (fd >= 0)
        ::close(fd);
      c.path = name;
    }
    return v;
  }();
  return all;
}

struct Object_Doc {
  text::Buffer *buffer;
  editor::Editor ed;
  vim::State state;
  vim::Shared shared;
  vim::Host host;
  vim::Ctx ctx{&state, &shared, &ed, &host};
  syntax::Syntax *syn = nullptr;
  Object_Doc(const Object_Case &c) : buffer(text::buffer_from_string(c.text)) {
    editor::editor_init(ed, {buffer, {}});
    editor::attach(ed);
    if (c.language) {
      syn = syntax::create(syntax::language_by_id(c.language), buffer, nullptr, nullptr);
      while (!(syn->layers_ready && syn->layers_version == buffer->version)) {
        syntax::update(syn);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      host.syntax = syn;
    }
  }
  ~Object_Doc() {
    if (syn)
      syntax::destroy(syn);
    vim::shared_destroy(shared);
    editor::detach(ed);
    editor::editor_destroy(ed);
    text::buffer_destroy(buffer);
  }
};

void BM_Object(benchmark::State &state) {
  const Object_Case &c = cases()[size_t(state.range(0))];
  for (auto _ : state) {
    state.PauseTiming();
    auto *d = new Object_Doc(c);
    state.ResumeTiming();
    vim::Object_Result r = vim::text_object(d->ctx, c.ch, c.inner, c.head, c.head, 0, false);
    if (!r.ok) {
      state.SkipWithError("no object found");
      delete d;
      return;
    }
    std::vector<vim::Range> ranges = {vim::to_range(d->ed, r.start, r.end, r.type, vim::Operator::Delete)};
    vim::op_delete(d->ctx, ranges, 0);
    state.PauseTiming();
    delete d;
    state.ResumeTiming();
  }
  state.SetLabel(c.label);
}
// Each iteration makes its document anew (and parses the C file): a few iterations are enough.
BENCHMARK(BM_Object)->DenseRange(0, 2)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Vim(benchmark::State &state) {
  const Object_Case &c = cases()[size_t(state.range(0))];
  std::string place = "call cursor(" + std::to_string(c.head_line + 1) + ", 1)";
  std::vector<std::string> load = {place}, keys = {place, std::string("normal! ") + c.vim_keys};
  vim_bench::time_vim(state, c.path, load, keys, c.label);
}
BENCHMARK(BM_Vim)->DenseRange(0, 1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  for (const Object_Case &c : cases()) unlink(c.path.c_str());
  benchmark::Shutdown();
  return 0;
}
