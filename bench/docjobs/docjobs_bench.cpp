// The document jobs on large files, each beside sed doing the nearest job on the same bytes (warm
// page cache): opening a 1 GiB file until its tab holds the text (sed counts its lines), the find
// bar's search of a common word in a 100 MiB document until the count is there (sed prints the
// numbers of the matching lines; the word is at most once on a line, so both count the same), and
// Replace All of its 100,000 matches as one undo step (sed substitutes them all), and Replace All of
// an expression that matches everywhere. The files are made in the temporary folder and removed at
// the end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "app/documents/find.h"
#include "app/documents/open.h"
#include "app/workspace/workspace.h"
#include "editor/editor.h"
#include "run_tool.h"
#include "text/buffer.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t MIB = 1 << 20;
constexpr int64_t OCCURRENCES = 100000;
constexpr const char *WORD = "tachyon";

fs::path folder() {
  static fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "orvex-docjobs-bench-XXXXXX").string();
    return fs::path(mkdtemp(pattern.data()));
  }();
  return dir;
}

// Lines of 40 to 120 bytes of words; with `every` > 0 the word is put on every `every`-th line,
// `count` times in all.
std::string make_text(int64_t size, int64_t every, int64_t count) {
  static const char *const words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
  std::string s;
  s.reserve(size_t(size) + 256);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  int64_t line = 0, placed = 0;
  while (int64_t(s.size()) < size) {
    x ^= x >> 12, x ^= x << 25, x ^= x >> 27;
    size_t len = 40 + (x >> 40) % 80, start = s.size();
    if (every > 0 && placed < count && line % every == 0) {
      s += WORD;
      s += ' ';
      placed++;
    }
    while (s.size() - start < len) {
      x ^= x >> 12, x ^= x << 25, x ^= x >> 27;
      s += words[(x >> 33) % 8];
      s += ' ';
    }
    s += '\n';
    line++;
  }
  return s;
}

void write_file(const fs::path &p, std::string_view bytes) {
  FILE *f = fopen(p.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

void wait_for_jobs(app::App_Window &w) {
  while (w.find.jobs_running.load(std::memory_order_acquire) > 0)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  app::find_take_results(&w);
}

const fs::path &big_file() {
  static fs::path p = [] {
    fs::path file = folder() / "gib.txt";
    std::string block = make_text(64 * MIB, 0, 0);
    FILE *f = fopen(file.c_str(), "wb");
    for (int i = 0; i < 16; i++) fwrite(block.data(), 1, block.size(), f);
    fclose(f);
    return file;
  }();
  return p;
}

void BM_OpenGiBFile(benchmark::State &state) {
  const fs::path &file = big_file();
  for (auto _ : state) {
    app::App_Window w;
    app::workspace_init(w.workspace);
    app::Tab *tab = app::open_loading_in(&w, w.workspace.active, file.string(), false, {}, false);
    while (tab->loading && tab->loading->job->state.load(std::memory_order_acquire) != 1)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    app::loads_poll(&w);
    if (tab->viewer != app::Viewer::Text)
      state.SkipWithError("the file was not adopted");
    benchmark::DoNotOptimize(text::length(tab->document->buffer));
    state.PauseTiming();
    app::workspace_destroy(w.workspace);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(file)));
}
BENCHMARK(BM_OpenGiBFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_OpenGiBFile_Sed(benchmark::State &state) {
  const fs::path &file = big_file();
  for (auto _ : state) benchmark::DoNotOptimize(bench::run_tool("sed", {"-n", "$="}, file.string()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(file)));
}
BENCHMARK(BM_OpenGiBFile_Sed)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

struct Corpus {
  std::string text = make_text(100 * MIB, 10, OCCURRENCES);  // one line in ten: room for them all
  fs::path path = folder() / "hundred.txt";
  Corpus() { write_file(path, text); }
};
const Corpus &corpus() {
  static Corpus c;
  return c;
}

struct Find_Window {
  app::App_Window w;
  app::Tab *tab = nullptr;
  Find_Window() {
    app::workspace_init(w.workspace);
    tab = app::tab_new(w.workspace);
    app::tab_bind(tab, app::document_new(w.workspace, corpus().text));
    app::place_tab(w.workspace, w.workspace.active, tab, false);
    std::strcpy(w.find_bar.query, WORD);
    std::strcpy(w.find_bar.replacement, "photon");
    w.find_bar.open = true;
  }
  ~Find_Window() {
    app::find_shutdown(&w);
    app::workspace_destroy(w.workspace);
  }
};

void BM_FindCommonWord(benchmark::State &state) {
  Find_Window f;
  for (auto _ : state) {
    app::find_refresh(&f.w);
    wait_for_jobs(f.w);
    if (int64_t(f.w.find.matches.size()) != OCCURRENCES)
      state.SkipWithError("the count differs from the words put in");
  }
  state.counters["matches"] = double(f.w.find.matches.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus().text.size()));
}
BENCHMARK(BM_FindCommonWord)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindCommonWord_Sed(benchmark::State &state) {
  const Corpus &c = corpus();
  int64_t lines = 0;
  for (auto _ : state) {
    std::string out = bench::run_tool("sed", {"-n", std::string("/") + WORD + "/="}, c.path.string());
    lines = std::count(out.begin(), out.end(), '\n');
  }
  if (lines != OCCURRENCES)
    state.SkipWithError("sed counted another number of lines");
  state.counters["matches"] = double(lines);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.text.size()));
}
BENCHMARK(BM_FindCommonWord_Sed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReplaceAll(benchmark::State &state) {
  Find_Window f;
  app::find_refresh(&f.w);
  wait_for_jobs(f.w);
  for (auto _ : state) {
    app::find_replace_all(&f.w);
    wait_for_jobs(f.w);
    state.PauseTiming();
    if (f.tab->document->buffer->history.empty())
      state.SkipWithError("nothing was replaced");
    editor::undo(f.tab->editor);  // one step brings every match back
    if (text::length(f.tab->document->buffer) != int64_t(corpus().text.size()))
      state.SkipWithError("one undo did not restore the text");
    state.ResumeTiming();
  }
  state.counters["replaced"] = double(OCCURRENCES);
}
BENCHMARK(BM_ReplaceAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReplaceAll_Sed(benchmark::State &state) {
  const Corpus &c = corpus();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        bench::run_tool("sed", {"-n", std::string("s/") + WORD + "/photon/gw /dev/null"}, c.path.string()));
  state.counters["replaced"] = double(OCCURRENCES);
}
BENCHMARK(BM_ReplaceAll_Sed)->Unit(benchmark::kMillisecond)->UseRealTime();

// Replace All of an expression that matches between every two characters of 1 MiB of lines (about
// 1,050,000 empty matches), until the text is replaced in one undo step; sed substitutes the same.
struct Empty_Matches {
  std::string text;
  fs::path path = folder() / "letters.txt";
  Empty_Matches() {
    while (text.size() < size_t(MIB)) text += std::string(63, 'a') + "\n";
    write_file(path, text);
  }
};
const Empty_Matches &empty_matches() {
  static Empty_Matches e;
  return e;
}

void BM_ReplaceAllEmptyMatches(benchmark::State &state) {
  app::App_Window w;
  app::workspace_init(w.workspace);
  app::Tab *tab = app::tab_new(w.workspace);
  app::tab_bind(tab, app::document_new(w.workspace, empty_matches().text));
  app::place_tab(w.workspace, w.workspace.active, tab, false);
  std::strcpy(w.find_bar.query, "x*");
  std::strcpy(w.find_bar.replacement, "-");
  w.find_bar.regex = true;
  w.find_bar.open = true;
  app::find_refresh(&w);
  wait_for_jobs(w);
  for (auto _ : state) {
    app::find_replace_all(&w);
    wait_for_jobs(w);
    state.PauseTiming();
    if (text::length(tab->document->buffer) <= int64_t(empty_matches().text.size()))
      state.SkipWithError("nothing was replaced");
    editor::undo(tab->editor);
    state.ResumeTiming();
  }
  app::find_shutdown(&w);
  app::workspace_destroy(w.workspace);
}
BENCHMARK(BM_ReplaceAllEmptyMatches)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReplaceAllEmptyMatches_Sed(benchmark::State &state) {
  const Empty_Matches &e = empty_matches();
  for (auto _ : state) benchmark::DoNotOptimize(bench::run_tool("sed", {"-n", "s/x*/-/gw /dev/null"}, e.path.string()));
}
BENCHMARK(BM_ReplaceAllEmptyMatches_Sed)->Unit(benchmark::kMillisecond)->UseRealTime();

}

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(folder());
  return 0;
}
